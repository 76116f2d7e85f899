/*
 * Checks how the CDN address probe splits a download URL, turns a download into Mbit/s, and times
 * TCP connects, using servers on loopback addresses. Sockets work in real time while a fake clock
 * supplies the durations, so an expected speed is plain arithmetic on bytes sent and time
 * advanced. The address to contact is passed apart from the URL, which is why the invented host
 * names need no resolving. The fixture feeds the probe a stop flag and receives its progress and
 * its cancel function through hooks, so a test can step in while a measurement is still running.
 */
#include "nodes/cdn_address_probe.h"
#include "nodes/nodes_test_support.h"
#include "paced_download_server.h"
#include "test_certificates.h"

#include <QTcpServer>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Just the length matters to the speed; the filler byte is not looked at.
QByteArray body(qint64 bytes) {
    return QByteArray(qsizetype(bytes), 'x');
}

// One step of a paced download: move fake time, then send or close.
struct Step {
    std::chrono::milliseconds advance{0};
    QByteArray send;
    bool close = false;
    bool cancel = false;
};

class CdnAddressProbeTest : public ::testing::Test {
protected:
    // The hooks capture the fixture itself, so a probe must not outlive it. The tests keep their
    // probes as locals, which are gone before the fixture's members are.
    CdnAddressProbe probe(CdnAddressProbe::Settings settings = {}) {
        CdnAddressProbe::Hooks hooks;
        hooks.stopRequested = [this] { return stop; };
        hooks.pingProgress = [this](int done, int total) {
            progress << std::make_pair(done, total);
            if (onProgress) onProgress();
        };
        hooks.setCancelSpeedTest = [this](std::function<void()> hook) {
            // Called once with a function when a download can be cancelled and again with an empty
            // one when it ends, so a test can tell from the member whether a download is still
            // open.
            cancel = std::move(hook);
            ++hookChanges;
        };
        return CdnAddressProbe(std::move(settings), std::move(hooks));
    }

    ScopedFakeTime time;
    bool stop = false;
    QList<std::pair<int, int>> progress;
    std::function<void()> onProgress;
    std::function<void()> cancel;
    // Counts both setting and clearing, so zero proves that no download got as far as offering a
    // cancel.
    int hookChanges = 0;
};

}  // namespace

TEST(CdnDownloadRequestTest, TakesHostPortAndTargetFromTheUrl) {
    struct Case {
        const char* url;
        const char* host;
        quint16 port;
        bool tls;
        const char* target;
    };
    // Without an explicit port the scheme decides, 80 or 443. A missing path becomes "/" even when
    // a query follows, percent escapes stay as written, and a bare "?" survives.
    const Case cases[] = {
        {"http://cdn.example.test", "cdn.example.test", 80, false, "/"},
        {"https://cdn.example.test", "cdn.example.test", 443, true, "/"},
        {"https://cdn.example.test?bytes=20971520", "cdn.example.test", 443, true, "/?bytes=20971520"},
        {"http://cdn.example.test:8080/files/20mb.bin", "cdn.example.test", 8080, false, "/files/20mb.bin"},
        {"https://cdn.example.test:8443/a%20b?x=1&y", "cdn.example.test", 8443, true, "/a%20b?x=1&y"},
        {"http://cdn.example.test/?", "cdn.example.test", 80, false, "/?"},
    };
    for (const Case& c : cases) {
        const std::optional<CdnDownloadRequest> request = CdnDownloadRequest::fromUrl(QString::fromLatin1(c.url));
        ASSERT_TRUE(request) << c.url;
        EXPECT_EQ(request->host, c.host) << c.url;
        EXPECT_EQ(request->port, c.port) << c.url;
        EXPECT_EQ(request->tls, c.tls) << c.url;
        EXPECT_EQ(request->target, c.target) << c.url;
    }
    // The last one has a scheme and a path but an empty host, which leaves nothing for the Host
    // line.
    for (const char* refused : {"", "not a url", "http:///20mb"})
        EXPECT_FALSE(CdnDownloadRequest::fromUrl(QString::fromLatin1(refused))) << refused;
}

// One server takes all three requests. Its port is not the default one, so a Host line that
// carried the port would show up in the comparison.
TEST_F(CdnAddressProbeTest, TheRequestGoesToTheAddressWithTheUrlsHostAndNoPortInTheHostLine) {
    PacedDownloadServer server(QStringLiteral("127.0.0.1"));
    CdnAddressProbe prober = probe();
    const std::pair<const char*, QByteArray> cases[] = {
        {"", "/"}, {"?q", "/?q"}, {"/speed/20mb?size=20", "/speed/20mb?size=20"}};
    for (const auto& [path, target] : cases) {
        const QString url = "http://cdn.example.test:" + QString::number(server.port()) + path;
        TaskProbe<double> run(prober.speedTestAddress(QStringLiteral("127.0.0.1"), url));
        // The request list grows over the cases, so the wait is for one more than it holds now
        // rather than for a fixed number.
        ASSERT_TRUE(server.waitForRequests(int(server.requests().size()) + 1)) << path;
        EXPECT_EQ(server.requests().last(),
                  "GET " + target + " HTTP/1.1\r\nHost: cdn.example.test\r\nConnection: close\r\n\r\n");
        // Ends the current connection without a single reply byte while the server goes on
        // accepting, as the next case needs it again.
        server.close();
        run.waitUntilDone();
        EXPECT_EQ(run.result(), 0.0) << "nothing came: " << path;
    }
}

// The first 2 MiB are warm-up: once more than that arrives, bytes and time count from the moment
// it was reached. A download that stays at or below it is measured whole, from the start.
TEST_F(CdnAddressProbeTest, TheSpeedFollowsTheWarmUpTheLimitsAndTheEndOfTheStream) {
    struct Case {
        const char* name;
        QList<Step> steps;
        // The step after which the test has ended.
        int endsAfter;
        double mbps;
    };
    // Announces 20 MiB even in the cases that send far less, so those runs must end by a time
    // limit or a cancel and not by a finished body.
    const QByteArray header = PacedDownloadServer::header(20 * kMiB);
    // Worked through: 18 MiB after the warm-up in 3.5 s is 43.14 Mbit/s, and 1 MiB in 2 s is 4.19.
    // The second case has its full Content-Length after step 2, yet must run on until the close in
    // step 3. At 3 s, 0.5 MiB ends the run while 1.5 MiB lets it continue to 8 s.
    const QList<Case> cases{
        {"20 MiB in 4 s with the warm-up at 0.5 s",
         {{500ms, header + body(2 * kMiB)}, {3500ms, body(18 * kMiB)}},
         1,
         18'874'368.0 * 8 / 1e6 / 3.5},
        {"a header over three chunks, then 1 MiB and a close at 2 s",
         {{0ms, "HTTP/1.1 200 OK\r\nConte"},
          {0ms, "nt-Length: 1048576\r\n\r"},
          {0ms, "\n" + body(kMiB)},
          {2000ms, {}, true}},
         3,
         1'048'576.0 * 8 / 1e6 / 2},
        {"1.5 MiB by 3 s runs on to the 8 s limit",
         {{0ms, header + body(3 * kMiB / 2)}, {3000ms, {}}, {5000ms, {}}},
         2,
         1'572'864.0 * 8 / 1e6 / 8},
        {"0.5 MiB by 3 s ends there", {{0ms, header + body(kMiB / 2)}, {3000ms, {}}}, 1, 524'288.0 * 8 / 1e6 / 3},
        {"exactly the warm-up counts all of it",
         {{0ms, header + body(2 * kMiB)}, {8000ms, {}}},
         1,
         2'097'152.0 * 8 / 1e6 / 8},
        {"a stop ends at once with the speed so far",
         {{0ms, header + body(kMiB)}, {1000ms, {}, false, true}},
         1,
         1'048'576.0 * 8 / 1e6 / 1},
        {"nothing by 3 s", {{3000ms, {}}}, 0, 0.0},
    };
    for (const Case& c : cases) {
        PacedDownloadServer server(QStringLiteral("127.0.0.1"));
        CdnAddressProbe prober = probe();
        const QString url = "http://cdn.example.test:" + QString::number(server.port()) + "/20mb";
        TaskProbe<double> run(prober.speedTestAddress(QStringLiteral("127.0.0.1"), url));
        ASSERT_TRUE(server.waitForRequests()) << c.name;
        for (int i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // Time moves before the bytes go out, so they count as arriving at the end of the
            // step. In the other order the first case would reach its warm-up at 0 s instead of
            // 0.5 s.
            time->advance(step.advance);
            if (!step.send.isEmpty()) server.send(step.send);
            if (step.close) server.close();
            if (step.cancel) {
                // An empty std::function throws when called, so the hook is checked first.
                ASSERT_TRUE(cancel) << c.name;
                cancel();
            }
            // Checked after every step, which catches a run that ends too early as well as one
            // that ends too late.
            EXPECT_EQ(run.isDone(), i >= c.endsAfter) << c.name << " after step " << i;
        }
        run.waitUntilDone(1s);
        ASSERT_TRUE(run.isDone()) << c.name;
        EXPECT_NEAR(run.result(), c.mbps, 1e-6) << c.name;
        EXPECT_FALSE(cancel) << "the stop hook is cleared: " << c.name;
    }
    // Ties the formula used in the table to a figure worked out by hand, so a slip in the units
    // would show.
    EXPECT_NEAR(18'874'368.0 * 8 / 1e6 / 3.5, 43.14, 0.005);
}

TEST_F(CdnAddressProbeTest, AStopBeforeTheRequestOrAnEmptyUrlMeasuresNothing) {
    PacedDownloadServer server(QStringLiteral("127.0.0.1"));
    CdnAddressProbe prober = probe();
    const QString url = "http://cdn.example.test:" + QString::number(server.port()) + "/20mb";
    EXPECT_EQ(runTask(prober.speedTestAddress(QStringLiteral("127.0.0.1"), QString())), 0.0);
    stop = true;
    EXPECT_EQ(runTask(prober.speedTestAddress(QStringLiteral("127.0.0.1"), url)), 0.0);
    // The server saw no connection at all, so both refusals happen before the probe opens a
    // socket.
    EXPECT_EQ(server.connections(), 0);
    // A refused address measures nothing either.
    stop = false;
    EXPECT_EQ(runTask(prober.speedTestAddress(QStringLiteral("127.0.0.1"), "http://cdn.example.test:9/20mb")), 0.0);
    // Even the refused connect above left the hook alone: the cancel function is handed over after
    // a connection stands, not before.
    EXPECT_EQ(hookChanges, 0);
}

TEST_F(CdnAddressProbeTest, TlsDownloadsVerifyTheCertificateAgainstTheUrlsHost) {
    TestCertificates certificates;
    PacedDownloadServer server(QStringLiteral("127.0.0.1"),
                               certificates.issueHostCertificate({QStringLiteral("cdn-a.veskvpn.test")}));
    const QString port = QString::number(server.port());
    CdnAddressProbe::Settings trusting;
    // The test authority is unknown to the system, so the handshake can succeed just for a probe
    // that is given this certificate.
    trusting.extraCaCertificates = {certificates.caCertificate()};

    CdnAddressProbe prober = probe(trusting);
    TaskProbe<double> matching(
        prober.speedTestAddress(QStringLiteral("127.0.0.1"), "https://cdn-a.veskvpn.test:" + port + "/20mb"));
    ASSERT_TRUE(server.waitForRequests());
    EXPECT_EQ(server.requests().last(), "GET /20mb HTTP/1.1\r\nHost: cdn-a.veskvpn.test\r\nConnection: close\r\n\r\n");
    // Half a MiB is too little to go on past 3 s, so the run ends there with 524,288 bytes over 3
    // s, about 1.4 Mbit/s.
    server.send(PacedDownloadServer::header(20 * kMiB) + body(kMiB / 2));
    time->advance(3000ms);
    matching.waitUntilDone(1s);
    EXPECT_NEAR(matching.result(), 524'288.0 * 8 / 1e6 / 3, 1e-6);

    // Another host's name, or a certificate nobody trusts: no request, no speed.
    EXPECT_EQ(
        runTask(prober.speedTestAddress(QStringLiteral("127.0.0.1"), "https://cdn-b.veskvpn.test:" + port + "/x")),
        0.0);
    CdnAddressProbe untrusting = probe();
    EXPECT_EQ(runTask(untrusting.speedTestAddress(QStringLiteral("127.0.0.1"),
                                                  "https://cdn-a.veskvpn.test:" + port + "/20mb")),
              0.0);
    // Still the one request from the matching host: the two failed handshakes sent no HTTP over
    // the connection.
    EXPECT_EQ(server.requests().size(), 1);
}

// The listener accepts TCP but does not speak TLS, so the client's greeting stays unanswered and a
// time limit has to end the attempt.
TEST_F(CdnAddressProbeTest, AHandshakeThatNeverEndsFailsAfterFourSeconds) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    CdnAddressProbe prober = probe();
    TaskProbe<double> run(prober.speedTestAddress(
        QStringLiteral("127.0.0.1"), "https://cdn-a.veskvpn.test:" + QString::number(silent.serverPort()) + "/x"));
    ASSERT_TRUE(pumpUntil([&] { return silent.hasPendingConnections(); }));
    // Gives the client real time to notice its connection before the fake clock jumps; otherwise
    // the 3.9 s might pass while it is still connecting.
    pumpFor(20ms);
    time->advance(3900ms);
    EXPECT_FALSE(run.isDone());
    time->advance(100ms);
    run.waitUntilDone(1s);
    ASSERT_TRUE(run.isDone());
    EXPECT_EQ(run.result(), 0.0);
}

// Even candidates reach the listener and odd ones are refused, so 120 candidates give 60 answers,
// counted in groups of 50, 50 and 20.
TEST_F(CdnAddressProbeTest, PingsGoInGroupsOf50AndLeaveOutRefusedCandidates) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress(QStringLiteral("127.0.3.1")), 0));
    int accepted = 0;
    // Context object for the connection below. It is destroyed before the counter and the
    // listener, which cuts the lambda off while what it refers to still exists.
    QObject listening;
    QObject::connect(&listener, &QTcpServer::newConnection, &listening, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            ++accepted;
            socket->deleteLater();
        }
    });
    CdnAddressProbe::Settings settings;
    settings.pingPort = listener.serverPort();
    CdnAddressProbe prober = probe(settings);
    QList<int> acceptedAtProgress;
    onProgress = [&] {
        // Lets the listener accept what the group has just connected, so the count read next
        // includes the whole group.
        pumpFor(10ms);
        acceptedAtProgress << accepted;
    };
    QList<CdnCandidate> candidates;
    // Every other candidate is refused: nothing listens on 127.0.3.2.
    for (int i = 0; i < 120; ++i)
        candidates << CdnCandidate{i % 2 ? QStringLiteral("127.0.3.2") : QStringLiteral("127.0.3.1"),
                                   QStringLiteral("p%1").arg(i), false};
    const QList<CdnPingResult> answers = runTask(prober.tcpPingAll(candidates));
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{50, 120}, {100, 120}, {120, 120}}));
    // Half of each group connects: 25 of the first 50, 25 more of the next, 10 of the last 20. A
    // later group starting early would raise the first numbers.
    EXPECT_EQ(acceptedAtProgress, (QList<int>{25, 50, 60}));
    ASSERT_EQ(answers.size(), 60);
    for (int i = 0; i < answers.size(); ++i) {
        // Answers keep the order of the candidates and skip the refused ones, so answer 3 belongs
        // to p6.
        EXPECT_EQ(answers[i].candidate.providerKey, QStringLiteral("p%1").arg(2 * i));
        EXPECT_GE(answers[i].latencyMs, 0);
    }

    // A stop is seen between groups.
    progress.clear();
    onProgress = [&] { stop = true; };
    // The flag is raised from the first progress call. The 25 answers of that group are kept and
    // the second group does not start.
    EXPECT_EQ(runTask(prober.tcpPingAll(candidates)).size(), 25);
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{50, 120}}));
}

TEST_F(CdnAddressProbeTest, APingMeasuresTheConnectOnTheMonotonicClock) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress(QStringLiteral("127.0.3.1")), 0));
    CdnAddressProbe::Settings settings;
    settings.pingPort = listener.serverPort();
    CdnAddressProbe prober = probe(settings);
    const std::optional<CdnPingResult> answer =
        runTask(prober.tcpPing(CdnCandidate{QStringLiteral("127.0.3.1"), QStringLiteral("edge"), false}));
    ASSERT_TRUE(answer);
    // The connect took real time, so a latency read from the real clock could be above zero; on
    // the fake one it is exactly zero.
    EXPECT_EQ(answer->latencyMs, 0) << "fake time did not move";
    EXPECT_FALSE(runTask(prober.tcpPing(CdnCandidate{QStringLiteral("127.0.3.2"), QStringLiteral("edge"), false})));
    // A host name in place of an address gives no answer.
    EXPECT_FALSE(
        runTask(prober.tcpPing(CdnCandidate{QStringLiteral("cdn.example.test"), QStringLiteral("edge"), false})));
}
