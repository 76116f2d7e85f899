/*
 * Posts notifications as asynchronous D-Bus calls and awaits each reply without blocking the event
 * loop. A map from local id to server id joins successive calls of show(): the reply of one fills
 * in what the next one sends. Failures reach the caller as PlatformException, except in the
 * permission request, which answers false.
 */
#include "platform/freedesktop_notifications.h"

#include "platform/platform_exception.h"

#include <QCoroDBusPendingCall>
#include <QDBusError>
#include <QDBusMessage>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace {
QDBusMessage methodCall(const QString& method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(FreedesktopNotifications::kService),
                                          QString::fromLatin1(FreedesktopNotifications::kPath),
                                          QString::fromLatin1(FreedesktopNotifications::kInterface), method);
}
}  // namespace

FreedesktopNotifications::FreedesktopNotifications(QString appName, QObject* parent)
    : QObject(parent), m_appName(std::move(appName)) {}

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection connection, QString appName, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)), m_appName(std::move(appName)) {}

QDBusConnection& FreedesktopNotifications::connection() const {
    // Connecting is put off until a method needs the bus; a connection given to the constructor is
    // already in place and is kept.
    if (!m_connection) m_connection = QDBusConnection::sessionBus();
    return *m_connection;
}

bool FreedesktopNotifications::isAvailable() const {
    return connection().isConnected();
}

QCoro::Task<> FreedesktopNotifications::initialize() {
    if (!connection().isConnected())
        throw PlatformException(QStringLiteral("NO_SESSION_BUS"), connection().lastError().message());
    co_return;
}

QCoro::Task<bool> FreedesktopNotifications::requestPermission() {
    if (!connection().isConnected()) co_return false;
    QDBusPendingCall call =
        connection().asyncCall(methodCall(QStringLiteral("GetServerInformation")), int(kCallLimit.count()));
    const QDBusMessage reply = co_await call;
    // An error reply, which is also what Qt delivers when the time limit passes, counts as no
    // permission.
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<> FreedesktopNotifications::show(int id, QString title, QString body) {
    // The object may be destroyed while the reply is awaited, so the code after co_await reaches
    // members through this guard alone.
    QPointer<FreedesktopNotifications> self(this);
    QDBusMessage message = methodCall(QStringLiteral("Notify"));
    // The order and types must match Notify's signature: the empty string is the icon, the list
    // the actions, the map the hints, and -1 leaves the expiry to the server. If the server
    // answered 42 for id 7, the next show of 7 sends 42 here; the first one sends 0, which asks
    // for a new notification.
    message << m_appName << serverIdOf(id) << QString() << title << body << QStringList() << QVariantMap()
            << qint32(-1);
    QDBusPendingCall call = connection().asyncCall(message, int(kCallLimit.count()));
    const QDBusMessage reply = co_await call;
    if (reply.type() != QDBusMessage::ReplyMessage) throw PlatformException(reply.errorName(), reply.errorMessage());
    const QList<QVariant> arguments = reply.arguments();
    // The type is checked because toUInt() would turn an unsuitable value into 0, the mark for
    // "none shown".
    if (arguments.isEmpty() || arguments.first().metaType() != QMetaType::fromType<uint>())
        throw PlatformException(QStringLiteral("INVALID_REPLY"), QStringLiteral("Notify answered no id"));
    if (self) self->m_serverIds.insert(id, arguments.first().toUInt());
}

#include "moc_freedesktop_notifications.cpp"
