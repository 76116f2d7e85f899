#include "platform/freedesktop_notifications.h"
#include "support/fake_time.h"
#include "support/local_notifications.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/event_wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

namespace {
// A bus of the test's own: dbus-daemon with the session configuration,
// ended with the test.
class PrivateBus {
public:
    bool start() {
        // Without forking, the daemon stays the process that QProcess started and can end. The
        // address goes to descriptor 1, standard output, where it is read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000)) return false;
        QElapsedTimer waited;
        waited.start();
        while (!m_daemon.canReadLine() && waited.elapsed() < 5000) m_daemon.waitForReadyRead(100);
        // The daemon prints its address as one line; if none came within the wait, the address is
        // empty and start() fails.
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~PrivateBus() {
        // Waits after the kill so that the process is gone before its QProcess is destroyed.
        m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }
    QString address;

private:
    QProcess m_daemon;
};

// A stand-in notification server: answers "Notify" with a new id per new
// notification (the replaced one keeps its id) and "GetServerInformation".
class StandInServer final : public QDBusVirtualObject {
public:
    struct Call {
        uint replacesId = 0;
        QString summary;
        QString body;
    };

    QString introspect(const QString&) const override { return {}; }
    // Runs for each call to the registered path. Returning false tells Qt that the message was not
    // handled here, so an unknown method is not answered by this object.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == u"GetServerInformation") {
            // The four strings the notification specification asks for: name, vendor, version and
            // specification version.
            connection.send(message.createReply(QVariantList{QStringLiteral("stand-in"), QStringLiteral("vesk"),
                                                             QStringLiteral("1.0"), QStringLiteral("1.2")}));
            return true;
        }
        // The exact signature is checked, so a call with one wrongly typed argument is refused. It
        // also makes sure that the indexes used below exist.
        if (message.member() != u"Notify" || message.signature() != u"susssasa{sv}i") return false;
        const QList<QVariant> args = message.arguments();
        // Arguments 1, 3 and 4 are the id to replace, the summary and the body; the others are not
        // recorded.
        Call call{args[1].toUInt(), args[3].toString(), args[4].toString()};
        calls.append(call);
        // Zero means a new notification and takes the next id; another value is answered with that
        // same id.
        const uint id = call.replacesId != 0 ? call.replacesId : ++m_lastId;
        connection.send(message.createReply(QVariant::fromValue(id)));
        return true;
    }
    QList<Call> calls;

private:
    // Counted up before use, so the first id given is 7. That differs from the app's own ids in
    // the test, and a mix-up of the two would show.
    uint m_lastId = 6;
};

template <typename Done>
bool pumpEventsUntil(Done done) {
    return waitUntil(done, std::chrono::seconds(5));
}
}  // namespace

TEST(FreedesktopNotificationsTest, TheServiceReplacesEachIdsNotificationOnAPrivateBus) {
    // Declared first, so the daemon outlives the objects that use its bus.
    PrivateBus bus;
    ASSERT_TRUE(bus.start()) << "dbus-daemon (scripts/install-deps.sh installs it) did not start";
    ScopedFakeTime time;
    LogCapture log(*time);
    // Two named connections make two separate peers, so calls really travel over the bus.
    QDBusConnection serverSide = QDBusConnection::connectToBus(bus.address, QStringLiteral("vesk-test-server"));
    QDBusConnection clientSide = QDBusConnection::connectToBus(bus.address, QStringLiteral("vesk-test-client"));
    ASSERT_TRUE(serverSide.isConnected() && clientSide.isConnected());
    StandInServer server;
    // The object is in place before the service name is taken, so that whoever finds the name also
    // finds something that answers.
    ASSERT_TRUE(serverSide.registerVirtualObject(QString::fromLatin1(FreedesktopNotifications::kPath), &server));
    ASSERT_TRUE(serverSide.registerService(QString::fromLatin1(FreedesktopNotifications::kService)));

    FreedesktopNotifications facility(clientSide);
    LocalNotifications notifications(&facility);
    runTask(notifications.requestPermission());
    EXPECT_EQ(log.everyLine().filter("notification permission"),
              QStringList{"[I] notification permission result: true"});

    notifications.show(4, "Plan expiring soon", "3 days");
    ASSERT_TRUE(pumpEventsUntil([&] { return server.calls.size() == 1; }));
    // The server having the call does not mean that the client has read the reply. Without this
    // second wait the next post for id 4 could go out before 7 is known, as a new notification.
    ASSERT_TRUE(pumpEventsUntil([&] { return facility.serverIdOf(4) == 7; }));
    notifications.show(4, "Plan expiring soon", "1 day");
    notifications.show(1, "VPN disconnected", "Reconnect");
    ASSERT_TRUE(pumpEventsUntil([&] { return server.calls.size() == 3; }));
    EXPECT_EQ(server.calls[0].replacesId, 0u);
    // The second post for id 4 carries the 7 from the first reply, while id 1 has no earlier
    // notification and sends 0.
    EXPECT_EQ(server.calls[1].replacesId, 7u);
    EXPECT_EQ(server.calls[1].body, "1 day");
    EXPECT_EQ(server.calls[2].replacesId, 0u);
    EXPECT_EQ(server.calls[2].summary, "VPN disconnected");

    // The server goes away: the permission answer is no, a post is logged.
    serverSide.unregisterService(QString::fromLatin1(FreedesktopNotifications::kService));
    // Asked again after the name is released: the answer follows the server's presence now and is
    // not remembered from the first time.
    runTask(notifications.requestPermission());
    EXPECT_EQ(log.everyLine().filter("notification permission").last(), "[I] notification permission result: false");
    notifications.show(2, "System proxy changed", "Check");
    ASSERT_TRUE(pumpEventsUntil([&] { return !log.everyLine().filter("notification show failed").isEmpty(); }));
    // Still three: the failed post reached no server.
    EXPECT_EQ(server.calls.size(), 3);

    // Qt keeps connections by name for the whole process, so they are closed by name here.
    QDBusConnection::disconnectFromBus(QStringLiteral("vesk-test-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("vesk-test-server"));
}

TEST(FreedesktopNotificationsTest, WithoutABusThereIsNoFacilityToPostTo) {
    ScopedFakeTime time;
    LogCapture log(*time);
    // No socket exists at this path, so the facility gets a connection that never connected.
    FreedesktopNotifications facility(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("vesk-test-nobus")));
    EXPECT_FALSE(facility.isAvailable());
    LocalNotifications notifications(&facility);
    runTask(notifications.requestPermission());
    // Having nothing to post to still counts as ready: the request finishes with a warning instead
    // of failing.
    EXPECT_TRUE(notifications.ready());
    EXPECT_EQ(log.everyLine().filter("notification permission"),
              QStringList{"[W] notification permission skipped: no macOS impl"});
    QDBusConnection::disconnectFromBus(QStringLiteral("vesk-test-nobus"));
}
