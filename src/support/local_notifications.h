#pragma once

#include "core/async.h"
#include "core/service_registry.h"
#include "support/local_notifications_interface.h"
#include "support/notification_permission_interface.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class DesktopNotifications;

// The client's one way to post a system notification: it initialises the
// platform's facility once per run, asks for the permission once per start
// (after the legal consent) and shows notifications by id. Nothing is shown
// before the initialisation has succeeded, nor ever after it failed. On
// Linux the facility is the freedesktop notification service; without a
// session bus there is no facility to post to.
class LocalNotifications : public QObject,
                           public RegistryLifecycle,
                           public LocalNotificationsInterface,
                           public NotificationPermissionInterface {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    // `facility` outlives the service; nullptr or one that is not available
    // is the missing platform part.
    explicit LocalNotifications(DesktopNotifications* facility, QObject* parent = nullptr);

    // Starts the one initialisation.
    void onInit() override;

    bool ready() const { return m_ready; }

    // The first call starts init(); every call answers that same run.
    QCoro::Task<> ensureInitialized();
    QCoro::Task<> init();
    QCoro::Task<> requestPermission() override;
    // Posts without waiting; a failure is logged, never thrown.
    void show(int id, const QString& title, const QString& body) override;

signals:
    void readyChanged(bool ready);

private:
    bool hasPart() const;
    static QCoro::Task<> post(DesktopNotifications* facility, int id, QString title, QString body);

    DesktopNotifications* m_facility;
    bool m_ready = false;
    std::optional<SharedTask<>> m_initialization;
};
