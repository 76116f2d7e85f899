#include "fake_service.h"
#include "shell/deep_link_hand_over.h"
#include "shell/single_instance_lock.h"
#include "support/build_paths.h"
#include "support/event_wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace std::chrono_literals;

namespace {
constexpr auto kStartLimit = 60s;

// Real processes of the shell on one application-support folder, each
// against the fake service on loopback (an override file of its own), with
// what each writes collected.
class ShellStarts {
public:
    ShellStarts() {
        FakeEndpoint* secure = m_service.addEndpoint(FakeEndpoint::Kind::https, QHostAddress("127.0.0.1"));
        FakeEndpoint* plain = m_service.addEndpoint(FakeEndpoint::Kind::http, QHostAddress("127.0.0.1"));
        m_overrideWritten = secure && plain && m_service.writeOverrideFile(m_override, *secure, *plain);
    }
    ~ShellStarts() {
        for (const auto& process : m_processes) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    bool ready() const { return m_support.isValid() && m_overrideWritten; }
    QString support() const { return m_support.path(); }
    QString socketPath() const { return m_support.filePath(QString::fromLatin1(DeepLinkHandOver::kSocketName)); }

    QProcess& start(const QStringList& arguments = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VESK_APP_SUPPORT_DIR", m_support.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // The clients' log lines are what the tests read.
        environment.insert("VESK_LOG_CONSOLE", consoleLog ? "1" : "0");
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        QProcess* raw = process.get();
        QObject::connect(raw, &QProcess::readyRead, raw, [this, raw] { m_output[raw] += raw->readAll(); });
        raw->start(buildpaths::shell(), QStringList{"--override", m_override} + arguments);
        m_processes.push_back(std::move(process));
        return *raw;
    }
    // The console's boxed log lines joined back into one line each.
    QString output(QProcess& process) const {
        return QString::fromUtf8(m_output.value(&process)).replace(QStringLiteral("\n│ "), QStringLiteral(" "));
    }
    bool waitForOutput(QProcess& process, const QString& text) {
        return waitUntil([&] { return output(process).contains(text); }, kStartLimit);
    }
    bool waitForExit(QProcess& process) {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, kStartLimit);
    }
    // A client that runs: it has drawn its window, and listens.
    bool waitUntilRunning(QProcess& process) { return waitForOutput(process, "first frame drawn"); }

    // Whether the starts that follow write their log to the console.
    bool consoleLog = true;

private:
    FakeService m_service;
    QTemporaryDir m_support;
    QTemporaryDir m_overrideDir;
    QString m_override = m_overrideDir.filePath("override.json");
    bool m_overrideWritten = false;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QHash<const QProcess*, QByteArray> m_output;
};

// A socket file that nobody listens on any more, as a client that was
// killed leaves it.
bool leaveStaleSocket(const QString& path) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path - 1));
    const bool bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound && QFileInfo::exists(path);
}

// One stored key of the folder's settings store as its data file holds it.
QString storedText(const QString& support, const char* key) {
    QFile file(QDir(support).filePath("local_storage.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String(key)).toString();
}

bool answers(const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(path);
    const bool connected = socket.waitForConnected(1000);
    socket.abort();
    return connected;
}
}  // namespace

TEST(SingleInstanceLockTest, OneHolderAtATimeReleasedWithItsHolderAndNeverInherited) {
    QTemporaryDir dir;
    auto first = std::make_unique<SingleInstanceLock>(dir.path() + "/not/made/yet");
    ASSERT_EQ(first->acquire(), SingleInstanceLock::Result::acquired) << first->errorString().toStdString();
    EXPECT_EQ(first->holder(), qint64(::getpid()));
    QFileInfo file(first->path());
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);

    // Another holder, in this process or outside it, is kept out.
    SingleInstanceLock second(dir.path() + "/not/made/yet");
    EXPECT_EQ(second.acquire(), SingleInstanceLock::Result::heldByAnother);
    EXPECT_FALSE(second.isHeld());
    EXPECT_EQ(QProcess::execute("flock", {"-n", first->path(), "true"}), 1);

    // A program started while it is held does not keep it.
    QProcess child;
    child.start("sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted());
    first.reset();
    EXPECT_EQ(second.acquire(), SingleInstanceLock::Result::acquired);
    child.kill();
    child.waitForFinished();

    SingleInstanceLock nowhere(QString{});
    EXPECT_EQ(nowhere.acquire(), SingleInstanceLock::Result::unavailable);
}

// A second start without a link, while a client runs: it hands over to the
// running client, which brings its window forward, and ends with 0 without
// booting a client of its own. A link goes the same way.
TEST(SecondStartTest, ASecondStartRaisesTheRunningClientsWindowAndEndsWithZero) {
    ShellStarts shells;
    ASSERT_TRUE(shells.ready());
    // Started to the tray: its window hides once the first frame is drawn.
    QProcess& running = shells.start({"--minimized"});
    ASSERT_TRUE(shells.waitUntilRunning(running)) << shells.output(running).toStdString();

    // A start that comes before the window has gone finds it shown; the
    // starts go on until one finds it hidden, each ending with 0.
    const QString raised = QStringLiteral("second start: window brought forward (it was hidden, now shown)");
    QElapsedTimer elapsed;
    elapsed.start();
    int starts = 0;
    while (!shells.output(running).contains(raised) && elapsed.elapsed() < 30'000) {
        QProcess& second = shells.start();
        ++starts;
        ASSERT_TRUE(shells.waitForExit(second)) << "a second client started: " << shells.output(second).toStdString();
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_FALSE(shells.output(second).contains("boot channel=")) << "the second start booted";
        waitUntil([&] { return shells.output(running).count("second start: window brought forward") == starts; });
    }
    EXPECT_TRUE(shells.output(running).contains(raised)) << shells.output(running).toStdString();

    QProcess& withLink = shells.start({"veskvpn://invite?code=FRIEND2024"});
    ASSERT_TRUE(shells.waitForExit(withLink));
    EXPECT_EQ(withLink.exitCode(), 0);
    EXPECT_TRUE(shells.waitForOutput(running, "deep-link stream: veskvpn://invite?code=FRIEND2024"));
    EXPECT_EQ(running.state(), QProcess::Running);
}

// A socket file nobody answers on (its client died) is taken over: the start
// becomes the client, listens there, and a later start hands over to it. A
// client killed outright leaves its socket and lock file behind, and the
// next start takes over the same way.
TEST(SecondStartTest, AStartThatFindsAStaleSocketTakesOver) {
    ShellStarts shells;
    ASSERT_TRUE(shells.ready());
    ASSERT_TRUE(leaveStaleSocket(shells.socketPath()));
    ASSERT_FALSE(answers(shells.socketPath()));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QProcess& client = shells.start();
        ASSERT_TRUE(shells.waitUntilRunning(client)) << shells.output(client).toStdString();
        EXPECT_TRUE(answers(shells.socketPath()));
        QProcess& next = shells.start();
        ASSERT_TRUE(shells.waitForExit(next)) << shells.output(next).toStdString();
        EXPECT_EQ(next.exitCode(), 0);
        EXPECT_TRUE(shells.waitForOutput(client, "second start: window brought forward"));
        // Killed: the socket file stays, the kernel lets the lock go.
        client.kill();
        ASSERT_TRUE(shells.waitForExit(client));
        EXPECT_TRUE(QFileInfo::exists(shells.socketPath()));
        EXPECT_FALSE(answers(shells.socketPath()));
    }
}

// Whatever the socket says, a second client never opens the folder: with the
// lock held by another process and nobody answering, the start ends with an
// error that names the holder and the folder, and touches none of the stores.
TEST(SecondStartTest, AClientThatHoldsTheFolderButDoesNotAnswerKeepsASecondOneOut) {
    ShellStarts shells;
    ASSERT_TRUE(shells.ready());
    SingleInstanceLock holder(shells.support());
    ASSERT_EQ(holder.acquire(), SingleInstanceLock::Result::acquired);

    // The refusal is said even with the console log switched off.
    shells.consoleLog = false;
    QProcess& second = shells.start();
    ASSERT_TRUE(shells.waitForExit(second)) << shells.output(second).toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(shells.output(second).contains(QStringLiteral("another client (process %1) uses %2 and does not answer")
                                                   .arg(::getpid())
                                                   .arg(shells.support())))
        << shells.output(second).toStdString();
    EXPECT_FALSE(shells.output(second).contains("boot channel="));
    EXPECT_FALSE(QFileInfo::exists(shells.socketPath()));
    EXPECT_FALSE(QFileInfo::exists(QDir(shells.support()).filePath("local_storage.json")));
}

// A registration link handed to the running client is stored by that client
// alone, and the next start, while it runs, leaves the folder to it: no
// second client loads the store, spends the code and has it written back by
// the first client's next change, which is what made a spent code ask again.
TEST(SecondStartTest, ALinkHandedToTheRunningClientStaysWithItAndTheNextStartLeavesTheFolderToIt) {
    ShellStarts shells;
    ASSERT_TRUE(shells.ready());
    QProcess& running = shells.start();
    ASSERT_TRUE(shells.waitUntilRunning(running)) << shells.output(running).toStdString();

    const QString link = QStringLiteral("veskvpn://register?invite=GIFT500&channel=abc");
    QProcess& withLink = shells.start({link});
    ASSERT_TRUE(shells.waitForExit(withLink)) << shells.output(withLink).toStdString();
    EXPECT_EQ(withLink.exitCode(), 0);
    EXPECT_TRUE(shells.waitForOutput(running, "deep-link stream: " + link));
    EXPECT_TRUE(
        waitUntil([&] { return storedText(shells.support(), "deep_link.invite_code") == "GIFT500"; }, kStartLimit));

    QProcess& next = shells.start();
    ASSERT_TRUE(shells.waitForExit(next)) << "a second client started: " << shells.output(next).toStdString();
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_FALSE(shells.output(next).contains("boot channel=")) << "the second start booted";
    EXPECT_TRUE(shells.waitForOutput(running, "second start: window brought forward"));
    EXPECT_EQ(running.state(), QProcess::Running);
    EXPECT_EQ(storedText(shells.support(), "deep_link.invite_code"), "GIFT500");
    EXPECT_EQ(storedText(shells.support(), "deep_link.channel"), "abc");
    SingleInstanceLock probe(shells.support());
    EXPECT_EQ(probe.acquire(), SingleInstanceLock::Result::heldByAnother);
    EXPECT_EQ(probe.holder(), std::optional<qint64>(running.processId()));
}
