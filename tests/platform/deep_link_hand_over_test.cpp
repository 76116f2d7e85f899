/*
 * Checks how a link given to a second start of the app reaches the one already running. The second
 * start writes one line, a link or a request to show the window, to a local socket; the running
 * side checks the line and emits a signal or pushes the link to its event channel. The first test
 * goes through the link rules and the socket within one process, the second starts the real shell
 * as a separate process.
 */
#include "shell/deep_link_hand_over.h"
#include "core/app_paths.h"
#include "platform/event_channel.h"
#include "platform/method_channel.h"
#include "support/build_paths.h"
#include "support/event_wait.h"
#include "support/fake_native_host.h"
#include "support/task_runner.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {
template <typename Done>
bool pumpUntil(Done done, int limitMs = 5000) {
    // Runs the event loop while it waits, since the receiving side lives in this same thread and
    // reads its socket from that loop.
    return waitUntil(done, std::chrono::milliseconds(limitMs));
}

// Writes `bytes` to the socket at `path` and closes.
void sendRaw(const QString& path, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write(bytes);
    // Sends the bytes out before closing, so that the receiver gets all that a case means to send.
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
}
}  // namespace

TEST(DeepLinkHandOverTest, TakesOnlyOneLineHoldingALinkOfTheScheme) {
    EXPECT_TRUE(DeepLinkHandOver::isLinkOfScheme("veskvpn://invite?code=AB12", "veskvpn"));
    // The scheme is compared without regard to case.
    EXPECT_TRUE(DeepLinkHandOver::isLinkOfScheme("VeskVPN:///open?code=AB12", "veskvpn"));
    EXPECT_FALSE(DeepLinkHandOver::isLinkOfScheme("https://veskvpn.example/invite", "veskvpn"));
    // A line end inside the link would split it in two on the socket, where one line is one
    // request.
    EXPECT_FALSE(DeepLinkHandOver::isLinkOfScheme("veskvpn://invite?code=AB\n12", "veskvpn"));
    // 14 characters and 4096 more make 4110, which is over the length allowed.
    EXPECT_FALSE(DeepLinkHandOver::isLinkOfScheme("veskvpn://x?c=" + QString(4096, u'a'), "veskvpn"));
    EXPECT_EQ(DeepLinkHandOver::linkFromArguments({"veskvpn", "--minimized", "veskvpn://invite?code=AB12"}, "veskvpn"),
              "veskvpn://invite?code=AB12");
    // The first argument is the program's own name and is skipped even when it looks like a link.
    EXPECT_EQ(DeepLinkHandOver::linkFromArguments({"veskvpn://invite?code=AB12"}, "veskvpn"), std::nullopt);

    QTemporaryDir dir;
    const QString path = dir.filePath("deep-link.sock");
    FakeNativeHost host;
    DeepLinkHandOver handOver("veskvpn", QStringLiteral("veskvpn://invite?code=FIRST1"));
    ASSERT_TRUE(handOver.listen(path)) << qPrintable(handOver.errorString());
    handOver.registerOn(host);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask covers the group's and the others' bits; all of them must be clear.
    EXPECT_EQ(info.st_mode & 077, 0u) << "only this user may connect";

    // The initial link answers the method; later links wait for a listener.
    EXPECT_EQ(runTask(host.methodChannel("vesk/deep_links").invoke("getInitialLink")).toString(),
              "veskvpn://invite?code=FIRST1");
    QStringList received;
    QObject listening;
    QObject::connect(&handOver, &DeepLinkHandOver::linkReceived, &listening,
                     [&](const QString& link) { received << link; });
    // Three inputs that must be dropped without a signal: a link of another scheme, a long run
    // without a line end, and a proper link whose line was never finished.
    sendRaw(path, "https://elsewhere.example/\n");
    sendRaw(path, QByteArray(5000, 'a'));
    sendRaw(path, "veskvpn://invite?code=AB12");  // no line end
    // A start without a link asks for the window; the request is a whole line too.
    int showRequests = 0;
    QObject::connect(&handOver, &DeepLinkHandOver::showRequested, &listening, [&] { ++showRequests; });
    // Without its line end this does not count, so the one show request expected below comes from
    // handOver().
    sendRaw(path, "show");
    ASSERT_TRUE(DeepLinkHandOver::handOver(path, std::nullopt));
    ASSERT_TRUE(DeepLinkHandOver::handOver(path, QStringLiteral("veskvpn://invite?code=NEXT2")));
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1 && showRequests == 1; }));
    // The condition is never met, so this simply runs the loop for another 200 ms. An unwanted
    // link or request that arrives late would then show in the counts.
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(showRequests, 1);
    EXPECT_EQ(received.first(), "veskvpn://invite?code=NEXT2");

    EventChannel& events = host.eventChannel("vesk/deep_links/events");
    QStringList pushed;
    QObject listeningToPushes;
    QObject::connect(&events, &EventChannel::received, &listeningToPushes,
                     [&](const QVariant& link) { pushed << link.toString(); });
    events.listen();
    // NEXT2 came before anyone listened and was kept until now. FIRST1 is not pushed, as it was
    // the answer to getInitialLink.
    EXPECT_EQ(pushed, QStringList{"veskvpn://invite?code=NEXT2"});

    // A second hand-over refuses to take a live socket.
    DeepLinkHandOver second("veskvpn", std::nullopt);
    EXPECT_FALSE(second.listen(path));
    // The refused attempt must leave the first socket working.
    EXPECT_TRUE(handOver.isListening());
}

TEST(DeepLinkHandOverTest, ASecondStartOfTheShellHandsItsLinkOverAndExitsWithZero) {
    QTemporaryDir support;
    // The name the shell itself looks for in its support directory, which the environment below
    // points here.
    const QString path = support.filePath(QString::fromLatin1(DeepLinkHandOver::kSocketName));
    DeepLinkHandOver running("veskvpn", std::nullopt);
    ASSERT_TRUE(running.listen(path));
    QStringList received;
    QObject listening;
    QObject::connect(&running, &DeepLinkHandOver::linkReceived, &listening,
                     [&](const QString& link) { received << link; });

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VESK_APP_SUPPORT_DIR", support.path());
    // Lets the shell start on a machine without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    second.start(buildpaths::shell(), {QStringLiteral("veskvpn://invite?code=FRIEND2024")});
    // Pumps instead of blocking on the process: the running side has to handle the socket in this
    // thread while the second start is still alive.
    ASSERT_TRUE(pumpUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The process may be gone before its line has been read here, so the link gets a wait of its
    // own.
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.first(), "veskvpn://invite?code=FRIEND2024");
}
