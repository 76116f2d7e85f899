#include "helper_process_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kGiB = qint64(1) << 30;

// How quickly an admitted client is answered over a stretch of pings. A
// helper that serves everything on one thread answers none of them while it
// is busy with something else; one that does not answers them as quickly as
// the machine's load lets it, so most (not every one) come back within 100 ms.
struct PingTimes {
    int pings = 0;
    int unanswered = 0;
    int within100Ms = 0;
    qint64 slowestMs = 0;

    void add(TestClient& client) {
        QElapsedTimer timer;
        timer.start();
        const bool answered = !client.request("ping", 2s).value("version").toString().isEmpty();
        ++pings;
        unanswered += answered ? 0 : 1;
        within100Ms += answered && timer.elapsed() < 100 ? 1 : 0;
        slowestMs = std::max(slowestMs, timer.elapsed());
    }
    bool mostlyWithin100Ms() const { return pings > 0 && unanswered == 0 && within100Ms * 10 >= pings * 9; }
};

std::ostream& operator<<(std::ostream& out, const PingTimes& times) {
    return out << times.within100Ms << " of " << times.pings << " pings within 100 ms, " << times.unanswered
               << " unanswered, slowest " << times.slowestMs << " ms";
}

// A copy of `program` grown to `size` bytes with a hole: it still runs, and
// reading it costs the reader as much as a real file of that size.
QString sparseCopy(const QString& program, const QString& path, qint64 size) {
    QFile::remove(path);
    if (!QFile::copy(program, path)) qFatal("cannot copy %s", qPrintable(program));
    QFile file(path);
    if (!file.resize(size)) qFatal("cannot grow %s", qPrintable(path));
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

}  // namespace

TEST_F(HelperProcessTest, AProgramThatExecsTheSignedClientUnderItsPidGetsNoCommandCarriedOut) {
    startHelper();
    for (const bool stopped : {false, true}) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const std::string trial = (stopped ? "stopped helper, try " : "try ") + std::to_string(attempt);
            // Stopped, the helper looks at the pid only after the exec and the call.
            if (stopped) {
                ASSERT_EQ(kill(m_helper.pid(), SIGSTOP), 0);
            }
            LineProcess attack;
            ASSERT_TRUE(
                attack.start(HelperTestPrograms::attackClient(), {"exec-race", m_helper.socketPath(), m_application}));
            const std::optional<QString> sent = attack.nextLine(6s);
            if (stopped) {
                ASSERT_EQ(kill(m_helper.pid(), SIGCONT), 0);
            }
            ASSERT_EQ(sent, QString("sent")) << trial;
            EXPECT_EQ(attack.nextLine(7s), QString("closed")) << trial;
        }
    }
    // Not "-setwebproxy Wi-Fi evil.example 8080", nor anything else.
    EXPECT_EQ(m_tool.commandLines(), QStringList());

    // The signed client itself is still served.
    const auto application = connectedApplication();
    EXPECT_TRUE(application->request("set 127.0.0.1 7890").value("ok").toBool());
}

TEST_F(HelperProcessTest, AManifestThatIsNoSmallRegularFileIsRefusedAndStallsNobody) {
    startHelper();
    const auto application = connectedApplication();
    struct Case {
        const char* name;
        std::function<bool(const QByteArray& manifest)> make;
    };
    const Case cases[] = {
        {"a FIFO nobody writes to", [](const QByteArray& manifest) { return mkfifo(manifest.constData(), 0600) == 0; }},
        {"a link to a FIFO",
         [](const QByteArray& manifest) {
             return mkfifo((manifest + ".fifo").constData(), 0600) == 0 &&
                    symlink((manifest + ".fifo").constData(), manifest.constData()) == 0;
         }},
        {"a directory", [](const QByteArray& manifest) { return mkdir(manifest.constData(), 0700) == 0; }},
        {"a sparse file of a gigabyte",
         [](const QByteArray& manifest) {
             QFile file(QString::fromUtf8(manifest));
             return file.open(QIODevice::WriteOnly) && file.resize(kGiB);
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString program = m_kit.clientCopy("odd-manifest-" + QString::number(++index));
        ASSERT_TRUE(c.make(QFile::encodeName(program + ".manifest"))) << c.name;
        // Closed by the helper, not given up by the probe after its 3 s.
        const auto client = startClient(program);
        const QJsonObject probe = client->request("probe", 5s);
        EXPECT_TRUE(probe.value("closed").toBool()) << c.name;
        EXPECT_EQ(probe.value("bytes").toInt(-1), 0) << c.name;
        EXPECT_FALSE(application->request("ping", 2s).value("version").toString().isEmpty()) << c.name;
    }
}

TEST_F(HelperProcessTest, ACopiedManifestBesideAGiantSparseFileIsRefusedBeforeAnyHashing) {
    startHelper();
    const auto application = connectedApplication();
    const QString giant = sparseCopy(m_application, m_dir.path() + "/giant", 4 * kGiB);
    ASSERT_TRUE(QFile::copy(m_application + ".manifest", giant + ".manifest"));

    const qint64 readBefore = m_helper.bytesRead();
    ASSERT_GE(readBefore, 0);
    const auto client = startClient(giant);
    const QString probe = client->send("probe");
    PingTimes times;
    std::optional<QJsonObject> answer;
    while (!answer && times.pings < 200) {
        times.add(*application);
        answer = client->waitForTag(probe, 0ms);
    }
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->value("closed").toBool());
    EXPECT_EQ(answer->value("bytes").toInt(-1), 0);
    // The manifest, a few /proc files and the pings, not gigabytes of executable.
    EXPECT_LT(m_helper.bytesRead() - readBefore, 16 << 20);
    EXPECT_EQ(times.unanswered, 0) << times;
}

TEST_F(HelperProcessTest, AdmittedClientsAreAnsweredWhileAnAdmissionHashesALargeExecutable) {
    // A manifest under the team's key for a 64 GiB executable, with a digest
    // that will not match: the helper has to hash all of it to find out.
    const QString large = sparseCopy(m_application, m_dir.path() + "/large", 64 * kGiB);
    CodeManifest manifest;
    manifest.identifier = "com.veskvpn.veskvpn";
    manifest.team = "Q7ZT2M9KXD";
    manifest.size = 64 * kGiB;
    manifest.sha256 = QString(64, '0');
    ASSERT_TRUE(m_kit.writeManifest(large, "team", manifest));
    startHelper();
    const auto application = connectedApplication();

    const qint64 readBefore = m_helper.bytesRead();
    const auto client = startClient(large);
    const QString probe = client->send("probe");
    ASSERT_TRUE(
        m_tool.waitUntil([&](const NetworksetupState&) { return m_helper.bytesRead() - readBefore > 64 << 20; }, 10s))
        << "the helper never started hashing";

    PingTimes times;
    const qint64 readAtStart = m_helper.bytesRead();
    QElapsedTimer window;
    window.start();
    while (window.elapsed() < 1000) times.add(*application);
    // Still hashing all along: it kept reading and has not answered the probe.
    EXPECT_GT(m_helper.bytesRead() - readAtStart, 64 << 20);
    EXPECT_FALSE(client->waitForTag(probe, 0ms));
    EXPECT_GE(times.pings, 5) << times;
    EXPECT_TRUE(times.mostlyWithin100Ms()) << times;
    // The hashing would go on for a while; it is nothing the test needs to wait for.
    m_helper.process().kill();
}

TEST_F(HelperProcessTest, ACallThatPassesADescriptorClosesTheConnectionAndLeavesNoneOpenInTheHelper) {
    startHelper();
    const QString signedAttacker = m_kit.clientCopy("attacker", QString("team"), "com.veskvpn.veskvpn", "Q7ZT2M9KXD",
                                                    HelperTestPrograms::attackClient());
    const auto openDescriptors = [this] {
        return QDir("/proc/" + QString::number(m_helper.pid()) + "/fd")
            .entryList(QDir::NoDotAndDotDot | QDir::System)
            .size();
    };
    const qsizetype before = openDescriptors();
    for (const char* how : {"plain", "pass-fd"}) {
        LineProcess client;
        ASSERT_TRUE(client.start(signedAttacker, {"ping", m_helper.socketPath(), how}));
        const QString outcome = client.nextLine(7s).value_or(QString());
        if (QByteArray(how) == "plain")
            EXPECT_TRUE(outcome.startsWith("reply ")) << outcome.toStdString();
        else
            EXPECT_EQ(outcome, "closed");
    }
    // Closing the connections (their sockets and pidfds) follows the clients' exit.
    QElapsedTimer timer;
    timer.start();
    while (openDescriptors() != before && timer.elapsed() < 2000) QThread::msleep(10);
    EXPECT_EQ(openDescriptors(), before);
}
