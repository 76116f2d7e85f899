/*
 * Exercises the fake service's event queue and the control commands that fill it. A command line,
 * handed to run or written to a Unix socket, is checked and, if accepted, becomes a queued event
 * of an account; the tests then read the queue directly, or poll and acknowledge it with requests
 * as a client sends them. Control and events share one FakeService, so what one side queues the
 * other sees at once. Refused input goes in first, so that ids and queue positions checked later
 * also show that it left nothing behind.
 */
#include "fake_control.h"
#include "fake_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// An empty token leaves the Authorization header out altogether, which is how the 401 case is
// made. The default token reads the demo account's queue: the event pushed for that account comes
// back in the poll below.
FakeRequest pollRequest(const char* path, const FakeJson& body, const char* token = "sess_forged") {
    FakeRequest request;
    request.method = QStringLiteral("POST");
    request.path = QString::fromLatin1(path);
    if (*token) request.headers.append({QByteArray("Authorization"), QByteArray(token)});
    const std::string text = body.dump();
    request.body = QByteArray(text.data(), qsizetype(text.size()));
    return request;
}

// What `printf '<line>\n' | socat - UNIX-CONNECT:<path>` does: one line,
// the end of its input at once (the write side shut), then it reads until
// the service closes. Answers what came back; the service runs on this
// thread, so its events are pumped while waiting.
QByteArray sendAsSocatDoes(const QString& path, const QByteArray& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return "socket failed";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // Copies at most one byte less than sun_path holds, so the zeroed last byte still ends the
    // string.
    std::memcpy(address.sun_path, encoded.constData(), std::min<size_t>(encoded.size(), sizeof address.sun_path - 1));
    QByteArray received;
    // The kernel completes the connect and holds the short line by itself, so no event has to be
    // pumped before the wait. If one of the steps fails, the wait is skipped and the result stays
    // empty, which the caller's check for a closing newline reports.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, line.constData(), size_t(line.size())) == line.size() && ::shutdown(fd, SHUT_WR) == 0) {
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // The read below would block this thread, and with it the service that has to answer,
            // so it runs after poll has seen something to read.
            pollfd readable{fd, POLLIN, 0};
            // A timeout (0) and an error (-1) both go round again; the deadline ends the loop.
            if (::poll(&readable, 1, 10) <= 0) continue;
            char buffer[512];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A read of 0 means that the service closed the connection, the normal end. The reply
            // may arrive in several pieces until then.
            if (got <= 0) break;
            received.append(buffer, got);
        }
    }
    ::close(fd);
    return received;
}
}  // namespace

// The README's socat lines: the reply arrives although the client ended its
// input before the service read the line.
TEST(FakeControlTest, AClientThatEndsItsInputAtOnceStillGetsItsReply) {
    FakeService service;
    FakeControl control(service);
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString path = QDir(directory.path()).filePath("control.sock");
    ASSERT_TRUE(control.listen(path));
    // Each round opens a new connection to the same listener, so a finished client must not keep
    // the next one from being served.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // The newline stands in an ordinary literal of its own, since a raw string would send a
        // backslash and an n.
        const QByteArray reply = sendAsSocatDoes(path, R"({"command":"log_upload_request"})"
                                                       "\n");
        ASSERT_TRUE(reply.endsWith('\n')) << reply.toStdString();
        EXPECT_EQ(FakeJson::parse(reply.toStdString())["ok"], true);
    }
    // One event for each of the ten rounds: no line was lost and none was run twice.
    EXPECT_EQ(service.events().queued(service.accounts().demoAccount().email).size(), 10);
}

TEST(FakeEventsTest, PollsAndAcknowledgementsOfAnotherFormAreRefused) {
    FakeAccounts accounts;
    FakeEvents events(accounts);
    const QString demo = accounts.demoAccount().email;
    events.push(demo, QStringLiteral("notice_pushed"), FakeJson::object(), 100);
    // In order: an array instead of an object, text for a number, a negative id, a wait of 30, no
    // wait, and a member the form does not have. All are sent with a good token, so the 422 comes
    // from the body.
    const FakeJson refused[] = {
        FakeJson::array(),
        {{"since_id", "0"}, {"wait", 0}},
        {{"since_id", -1}, {"wait", 0}},
        {{"since_id", 0}, {"wait", 30}},
        {{"since_id", 0}},
        {{"since_id", 0}, {"wait", 0}, {"limit", 5}},
    };
    for (const FakeJson& body : refused)
        EXPECT_EQ(events.answer(pollRequest("/api/v1/app/event/poll", body))->status, 422) << body.dump();
    EXPECT_EQ(events.answer(pollRequest("/api/v1/app/event/poll", {{"since_id", 0}, {"wait", 0}}, ""))->status, 401);
    const FakeAnswer answer = *events.answer(pollRequest("/api/v1/app/event/poll", {{"since_id", 0}, {"wait", 0}}));
    // next_id is the id of the last event returned (1), not one past it. The ts of 100 is the
    // value given to push, which keeps the whole text fixed.
    EXPECT_EQ(answer.data->dump(), R"({"events":[{"id":1,"type":"notice_pushed","payload":{},"ts":100}],"next_id":1})");
    EXPECT_EQ(events.answer(pollRequest("/api/v1/app/event/ack", {{"up_to_id", "1"}}))->status, 422);
    EXPECT_EQ(events.answer(pollRequest("/api/v1/app/event/ack", {{"up_to_id", 1}}))->status, 200);
    // The list holds a single 1: the refused acknowledgement with the text "1" was not recorded.
    EXPECT_EQ(events.acknowledged(demo), QList<qint64>{1});
}

TEST(FakeControlTest, ForgedCommandLinesAreRefusedAndGoodOnesQueueAnEvent) {
    FakeService service;
    FakeControl control(service);
    const char* refused[] = {
        "not json",
        "[1]",
        R"({"cmd":"device_kicked"})",
        R"({"command":"format_disk"})",
        R"({"command":"force_switch_server"})",
        R"({"command":"force_switch_server","server_id":"3"})",
        // No node of the list has id 3 (they start at 101): the client would ignore the switch.
        R"({"command":"force_switch_server","server_id":3})",
        R"({"command":"log_capture_set","hours":1.5})",
        R"({"command":"device_kicked","email":"nobody@example.com"})",
    };
    // Even a line that is not JSON gets a JSON reply, so each reply can be parsed and asked for
    // ok.
    for (const char* line : refused) EXPECT_EQ(FakeJson::parse(control.run(line).toStdString())["ok"], false) << line;
    EXPECT_TRUE(service.events().queued(service.accounts().demoAccount().email).isEmpty());

    // Neither of the two good commands names an email, so both events land in the demo account's
    // queue.
    const FakeJson done =
        FakeJson::parse(control.run(R"({"command":"force_switch_server","server_id":103})").toStdString());
    EXPECT_EQ(done["ok"], true);
    EXPECT_EQ(FakeJson::parse(control.run(R"({"command":"log_upload_request","req_id":"op-7"})").toStdString())["ok"],
              true);
    const QList<FakeEvents::Event> queued = service.events().queued(service.accounts().demoAccount().email);
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[0].type, "force_switch_server");
    // The command word becomes the event's type, and the payload keeps just the argument.
    EXPECT_EQ(queued[0].payload.dump(), R"({"server_id":103})");
    EXPECT_EQ(queued[1].payload.dump(), R"({"req_id":"op-7"})");
}

TEST(FakeControlTest, AnActivityRewardAddsAGrantedGrantAndQueuesItsEvent) {
    FakeService service;
    FakeControl control(service);
    const QString demo = service.accounts().demoAccount().email;
    // The newest grant stands at the front. Its id is copied out before the commands run, because
    // each accepted one puts another grant there.
    const qint64 newest = service.activities().grants(demo).front()["id"].get<qint64>();
    EXPECT_EQ(FakeJson::parse(control.run(R"({"command":"activity_reward","cents":"x"})").toStdString())["ok"], false);
    EXPECT_EQ(FakeJson::parse(control.run(R"({"command":"activity_reward"})").toStdString())["ok"], true)
        << "without an amount: 15.00";
    const FakeJson done = FakeJson::parse(control.run(R"({"command":"activity_reward","cents":900})").toStdString());
    EXPECT_EQ(done["ok"], true);
    // The refused command used no id, the one without an amount took newest + 1, and this one gets
    // newest + 2.
    EXPECT_EQ(done["grant_id"], newest + 2);
    const FakeJson& top = service.activities().grants(demo).front();
    EXPECT_EQ(top["status"], 1);
    EXPECT_EQ(top["reward_type"], "balance");
    EXPECT_EQ(top["reward_value"], 900);
    const QList<FakeEvents::Event> queued = service.events().queued(demo);
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[1].type, "activity_reward");
    EXPECT_EQ(queued[1].payload.dump(), "{\"grant_id\":" + std::to_string(newest + 2) + "}");
}
