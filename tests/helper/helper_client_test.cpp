/*
 * Drives HelperClient against a helper that the test plays itself, over a local socket within one
 * process. A test starts a call, takes its frame with nextCall(), answers with reply() and then
 * waits for the task's result or error. Both ends depend on events being pumped, and reply() needs
 * the connection that an earlier nextCall() has accepted.
 */
#include "helper_client/helper_client.h"
#include "helper_frame.h"
#include "helper_message.h"
#include "support/task_runner.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A scripted helper on a socket in this process: the test reads the calls
// the client sends and writes whatever replies it likes.
class ScriptedHelper : public ::testing::Test {
protected:
    // The client member already exists by now, built with a path nobody listened on yet; calls may
    // start only after this.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_server.listen(socketPath()));
    }

    QString socketPath() const { return m_dir.path() + "/helper.sock"; }

    // Pumps the event loop until the client's next call arrives.
    QJsonObject nextCall() {
        // One deadline for the whole wait, however many partial reads it takes.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            // The first connection is kept for the rest of the test; a later one would stay
            // pending.
            if (!m_peer && m_server.hasPendingConnections()) m_peer = m_server.nextPendingConnection();
            if (m_peer) {
                // The reader outlives this call, so a frame split over two reads is completed by
                // the second.
                m_reader.append(m_peer->readAll());
                QJsonObject message;
                if (m_reader.next(&message) == FrameReader::Result::message) return message;
            }
            pumpEvents(1);
        }
        // An empty object after five seconds, which then fails the caller's comparison of its
        // fields.
        return {};
    }

    void reply(const QJsonObject& message) {
        m_peer->write(HelperFrame::encode(message));
        m_peer->flush();
    }

    QTemporaryDir m_dir;
    QLocalServer m_server;
    QLocalSocket* m_peer = nullptr;
    FrameReader m_reader;
    // Last, because its path comes from m_dir; it is also destroyed first, while the server still
    // exists.
    HelperClient m_client{socketPath()};
};

// Turns the outcome into text that can be compared. Exceptions of other types pass through and
// fail the test.
QString failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const HelperClientError& error) {
        return QString::fromStdString(error.what());
    }
    return "no error";
}

}  // namespace

TEST_F(ScriptedHelper, CallsCarryTheirArgumentsAndRepliesAreReadByCall) {
    TaskProbe<HelperStatus> set(m_client.setProxy("127.0.0.1", 7890));
    const QJsonObject call = nextCall();
    EXPECT_EQ(call.value("call").toString(), "setProxy");
    EXPECT_EQ(call.value("host").toString(), "127.0.0.1");
    EXPECT_EQ(call.value("port").toInt(), 7890);
    reply(HelperMessage::statusReply(call.value("id").toInteger(), false, QString("boom")));
    set.waitUntilDone();
    // A refusal by the helper is an ordinary result; exceptions are kept for a broken connection
    // or reply.
    EXPECT_FALSE(set.result().ok);
    EXPECT_EQ(set.result().error, "boom");

    TaskProbe<HelperProxy> current(m_client.currentProxy());
    const QJsonObject second = nextCall();
    EXPECT_GT(second.value("id").toInteger(), call.value("id").toInteger());
    reply(HelperMessage::proxyReply(second.value("id").toInteger(), QString("127.0.0.1"), 7890));
    current.waitUntilDone();
    EXPECT_EQ(current.result().host, "127.0.0.1");
    EXPECT_EQ(current.result().port, 7890);
}

TEST_F(ScriptedHelper, TheTamperCallbackIsASignalAndIsAnswered) {
    // This round trip comes first because the helper can send a callback only over an accepted
    // connection.
    TaskProbe<QString> ping(m_client.ping());
    reply(HelperMessage::pingReply(nextCall().value("id").toInteger(), "1.0.0"));
    ping.waitUntilDone();
    int tampered = 0;
    QObject listening;
    QObject::connect(&m_client, &HelperClient::proxyTampered, &listening, [&] { ++tampered; });
    reply(HelperMessage::proxyTampered(7));
    // The whole object is compared: the answer echoes the id 7 and carries nothing else.
    EXPECT_EQ(nextCall(), (QJsonObject{{"reply", 7}}));
    EXPECT_EQ(tampered, 1);
}

TEST_F(ScriptedHelper, AReplyOfTheWrongShapeEndsTheConnection) {
    int lost = 0;
    QObject listening;
    QObject::connect(&m_client, &HelperClient::connectionLost, &listening, [&] { ++lost; });
    TaskProbe<HelperStatus> clear(m_client.clearProxy());
    // A ping's reply for a clear.
    reply(HelperMessage::pingReply(nextCall().value("id").toInteger(), "1.0.0"));
    clear.waitUntilDone();
    // The reply has the right id, so it reaches the waiting clear, and fails there for its shape.
    EXPECT_EQ(failureOf([&] { clear.result(); }), "malformed reply from the helper");
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(m_client.isConnected());
}

TEST_F(ScriptedHelper, WaitingCallsFailWhenTheHelperGoesAway) {
    TaskProbe<bool> restart(m_client.prepareForRestart());
    // The call itself does not matter, but taking it accepts the connection that is aborted next.
    nextCall();
    m_peer->abort();
    restart.waitUntilDone();
    EXPECT_EQ(failureOf([&] { restart.result(); }), "helper connection lost");
}

TEST(HelperClient, NoHelperIsAnErrorAndTooLargeACallIsNotSent) {
    QTemporaryDir dir;
    HelperClient missing(dir.path() + "/none.sock");
    EXPECT_TRUE(failureOf([&] { runTask(missing.ping()); }).startsWith("helper not reachable"));

    QLocalServer server;
    ASSERT_TRUE(server.listen(dir.path() + "/helper.sock"));
    HelperClient client(dir.path() + "/helper.sock");
    // The host alone is 71680 characters, more than a 64 KiB frame holds. The server is listening,
    // so the error cannot be about reaching it.
    EXPECT_EQ(failureOf([&] { runTask(client.setProxy(QString(70 * 1024, 'a'), 80)); }),
              "call too large for the helper");
}
