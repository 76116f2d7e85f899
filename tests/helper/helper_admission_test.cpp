#include "helper_process_fixture.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kGiB = qint64(1) << 30;

// Pings `pinger` over and over until `other` answers `tag` or `limit`
// passes: the slowest ping and how many there were tell whether admitted
// clients were served meanwhile.
struct PingsMeanwhile {
    std::optional<QJsonObject> answer;
    qint64 slowestMs = 0;
    int pings = 0;
};

PingsMeanwhile pingUntilAnswered(TestClient& pinger, TestClient& other, const QString& tag,
                                 std::chrono::milliseconds limit = 20s) {
    PingsMeanwhile result;
    QElapsedTimer total;
    total.start();
    while (!result.answer && total.elapsed() < limit.count()) {
        QElapsedTimer ping;
        ping.start();
        const bool answered = !pinger.request("ping", 2s).value("version").toString().isEmpty();
        result.slowestMs = std::max(result.slowestMs, answered ? ping.elapsed() : qint64(2000));
        ++result.pings;
        result.answer = other.waitForTag(tag, 0ms);
    }
    return result;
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
        const auto client = startClient(program);
        QElapsedTimer timer;
        timer.start();
        const QJsonObject probe = client->request("probe", 5s);
        EXPECT_TRUE(probe.value("closed").toBool()) << c.name;
        EXPECT_EQ(probe.value("bytes").toInt(-1), 0) << c.name;
        EXPECT_LT(timer.elapsed(), 1000) << c.name;

        timer.restart();
        EXPECT_FALSE(application->request("ping", 2s).value("version").toString().isEmpty()) << c.name;
        EXPECT_LT(timer.elapsed(), 100) << c.name;
    }
}

TEST_F(HelperProcessTest, ACopiedManifestBesideAGiantSparseFileIsRefusedBeforeAnyHashing) {
    startHelper();
    const auto application = connectedApplication();
    const QString giant = sparseCopy(m_application, m_dir.path() + "/giant", 4 * kGiB);
    ASSERT_TRUE(QFile::copy(m_application + ".manifest", giant + ".manifest"));

    const auto client = startClient(giant);
    const QString probe = client->send("probe");
    const PingsMeanwhile meanwhile = pingUntilAnswered(*application, *client, probe);
    ASSERT_TRUE(meanwhile.answer);
    EXPECT_TRUE(meanwhile.answer->value("closed").toBool());
    EXPECT_EQ(meanwhile.answer->value("bytes").toInt(-1), 0);
    EXPECT_LT(meanwhile.slowestMs, 100) << "after " << meanwhile.pings << " pings";
}

TEST_F(HelperProcessTest, AdmittedClientsAreAnsweredWhileAnAdmissionHashesALargeExecutable) {
    // Genuinely signed, so the helper has to hash all of it.
    const QString large = sparseCopy(m_application, m_dir.path() + "/large", kGiB);
    ASSERT_TRUE(m_kit.sign(large, "team", "com.veskvpn.veskvpn", "Q7ZT2M9KXD"));
    startHelper();
    const auto application = connectedApplication();

    const auto client = startClient(large);
    const QString ping = client->send("ping");
    const PingsMeanwhile meanwhile = pingUntilAnswered(*application, *client, ping);
    ASSERT_TRUE(meanwhile.answer);
    EXPECT_FALSE(meanwhile.answer->value("version").toString().isEmpty()) << "the large client is admitted";
    EXPECT_GE(meanwhile.pings, 2);
    EXPECT_LT(meanwhile.slowestMs, 100) << "after " << meanwhile.pings << " pings";
}
