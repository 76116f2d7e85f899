#pragma once

#include "platform/desktop_notifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <chrono>
#include <optional>

// Local notifications on a Linux desktop: the freedesktop notification
// service ("org.freedesktop.Notifications" on the session bus). "Notify"
// posts; the server's id of each local id is kept and passed as replaces_id,
// so a later notification of the same id replaces the one on screen.
class FreedesktopNotifications : public QObject, public DesktopNotifications {
    Q_OBJECT

public:
    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";
    static constexpr char kInterface[] = "org.freedesktop.Notifications";
    // A server that does not answer within this is taken as absent.
    static constexpr std::chrono::milliseconds kCallLimit{5000};

    // On the session bus, reached at the first use (connecting waits for the
    // bus, which the start's first frame need not do).
    explicit FreedesktopNotifications(QString appName = QStringLiteral("VeskVPN"), QObject* parent = nullptr);
    // On the given connection (tests: a private bus).
    explicit FreedesktopNotifications(QDBusConnection connection, QString appName = QStringLiteral("VeskVPN"),
                                      QObject* parent = nullptr);

    bool isAvailable() const override;
    QCoro::Task<> initialize() override;
    // Asks the server for its information; true when it answers.
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<> show(int id, QString title, QString body) override;

    // The server's id of the notification last shown for `id`; 0 for none.
    uint serverIdOf(int id) const { return m_serverIds.value(id, 0); }

private:
    QDBusConnection& connection() const;

    mutable std::optional<QDBusConnection> m_connection;
    QString m_appName;
    QHash<int, uint> m_serverIds;
};
