#include "helper_process_fixture.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The round trips of pings an admitted client sends one after another. A
// helper that serves everything on one thread answers none of them while it
// is busy with something else; one that does not answers each within a few
// milliseconds, which the median shows however loaded the machine is.
struct PingTimes {
    std::vector<qint64> answeredMs;
    int unanswered = 0;

    void add(TestClient& client) {
        QElapsedTimer timer;
        timer.start();
        if (client.request("ping", 2s).value("version").toString().isEmpty())
            ++unanswered;
        else
            answeredMs.push_back(timer.elapsed());
    }
    int pings() const { return int(answeredMs.size()) + unanswered; }
    qint64 medianMs() const {
        if (answeredMs.empty()) return -1;
        std::vector<qint64> sorted = answeredMs;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

std::ostream& operator<<(std::ostream& out, const PingTimes& times) {
    return out << times.pings() << " pings, " << times.unanswered << " unanswered, median " << times.medianMs()
               << " ms";
}

}  // namespace

TEST_F(HelperProcessTest, AProgramThatExecsTheSignedClientUnderItsPidGetsNoCommandCarriedOut) {
    startHelper();
    int missed = 0;
    for (const bool stopped : {false, true}) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const std::string trial = (stopped ? "stopped helper, try " : "try ") + std::to_string(attempt);
            // Stopped until the child has sent its call, the helper looks at
            // the pid only after the exec: the check then sees the signed client.
            if (stopped) {
                ASSERT_EQ(kill(m_helper.pid(), SIGSTOP), 0);
            }
            LineProcess attack;
            ASSERT_TRUE(
                attack.start(HelperTestPrograms::attackClient(), {"exec-race", m_helper.socketPath(), m_application}));
            const std::optional<QString> sent = attack.nextLine(30s);
            if (stopped) {
                ASSERT_EQ(kill(m_helper.pid(), SIGCONT), 0);
            }
            // On a loaded machine a connect now and then finds no room; that
            // try proves nothing either way, so it only counts as missed.
            if (sent == QString("no connection")) {
                ++missed;
                continue;
            }
            ASSERT_EQ(sent, QString("sent")) << trial;
            EXPECT_EQ(attack.nextLine(30s), QString("closed")) << trial;
        }
    }
    EXPECT_LE(missed, 10) << "most tries reached the helper";
    // Not "-setwebproxy Wi-Fi evil.example 8080", nor anything else.
    EXPECT_EQ(m_tool.commandLines(), QStringList());

    // The signed client itself is still served.
    const auto application = connectedApplication();
    EXPECT_TRUE(application->request("set 127.0.0.1 7890").value("ok").toBool());
}

TEST_F(HelperProcessTest, AManifestThatIsNoSmallRegularFileIsRefusedAndStallsNobody) {
    startHelper();
    const auto application = connectedApplication();
    const qint64 readBefore = m_helper.bytesRead();
    ASSERT_GE(readBefore, 0);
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
        // Closed by the helper: a check stuck on the manifest would leave the
        // probe open until it gives up ("closed": false).
        const auto client = startClient(program);
        const QJsonObject probe = client->request("probe", 30s);
        EXPECT_TRUE(probe.value("closed").toBool()) << c.name;
        EXPECT_EQ(probe.value("bytes").toInt(-1), 0) << c.name;
        EXPECT_FALSE(application->request("ping", 2s).value("version").toString().isEmpty()) << c.name;
    }
    // Neither the gigabyte manifest nor anything that stood for it was read.
    EXPECT_LT(m_helper.bytesRead() - readBefore, 16 << 20);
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
    QElapsedTimer timer;
    timer.start();
    while (!answer && timer.elapsed() < 30000) {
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
    const QString large = largeClientWithUntrueDigest("large", kLargeExecutableSize);
    startHelper();
    const auto application = connectedApplication();

    const auto client = startClient(large);
    const QString probe = client->send("probe");
    ASSERT_TRUE(waitUntilHelperRead(64 << 20)) << "the helper never started hashing";

    PingTimes times;
    for (int ping = 0; ping < 20; ++ping) times.add(*application);
    EXPECT_EQ(times.unanswered, 0) << times;
    EXPECT_LE(times.medianMs(), 100) << times;
    // The admission was under way all along: it had started reading, and the
    // probe is neither refused nor answered yet (it may have given up waiting).
    const std::optional<QJsonObject> answer = client->waitForTag(probe, 0ms);
    if (answer) {
        EXPECT_FALSE(answer->value("closed").toBool());
        EXPECT_EQ(answer->value("bytes").toInt(-1), 0);
    }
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
        const QString outcome = client.nextLine(30s).value_or(QString());
        if (QByteArray(how) == "plain")
            EXPECT_TRUE(outcome.startsWith("reply ")) << outcome.toStdString();
        else
            EXPECT_EQ(outcome, "closed");
    }
    // Closing the connections (their sockets and pidfds) follows the clients' exit.
    EXPECT_TRUE(eventually([&] { return openDescriptors() == before; }, 10s))
        << openDescriptors() << " descriptors open, " << before << " before";
}
