#pragma once

#include "account/device_info.h"
#include "core/loadable_controller.h"
#include "core/service_registry.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QList>
#include <QString>

#include <optional>

class AccountDevicesApi;
class DeviceIdentityService;
class LocalStorage;
class RouteScope;

// The devices page's state: the account's signed-in devices, this client's
// own device id, and the nicknames given to devices on this client. The
// nicknames live in the local store under "device.nicknames" (a JSON object
// from device id to name); they are never sent to the service and survive
// logouts. Made by the devices route and released with it.
class DevicesController : public LoadableController, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(QList<DeviceInfo> devices READ devices NOTIFY devicesChanged)

public:
    static constexpr char kNicknamesKey[] = "device.nicknames";

    DevicesController(AccountDevicesApi& api, DeviceIdentityService* identity, LocalStorage& storage,
                      QObject* parent = nullptr);

    const QList<DeviceInfo>& devices() const { return m_devices; }

    // Loads the list once the route has made the controller.
    void onInit() override;
    // Replaces the list with the service's (LoadableController::runLoad).
    QCoro::Task<> load();

    // The registered identity's device id; none before registration.
    std::optional<QString> currentDeviceId() const;
    // The stored nicknames; an absent or unreadable value is none.
    QHash<QString, QString> nicknames() const;
    std::optional<QString> nicknameOf(const QString& deviceId) const;

    // Signs another device out. Only a removal the service confirms takes
    // the device's rows off the list: an answer other than true throws
    // StateError and the list stays as it was.
    QCoro::Task<> kick(QString deviceId);

    // Writes the whole nickname map with `name` for the id, then redraws the
    // rows (also when the write failed: the store keeps the change in memory).
    QCoro::Task<> storeNickname(QString deviceId, QString name);

signals:
    void devicesChanged(const QList<DeviceInfo>& devices);

private:
    static QCoro::Task<> fetch(QPointer<DevicesController> self);

    AccountDevicesApi& m_api;
    QPointer<DeviceIdentityService> m_identity;
    LocalStorage& m_storage;
    QList<DeviceInfo> m_devices;
};

// Sets the device's nickname: true once it is on disk; false when the
// write failed (logged; the name shows until the next start).
QCoro::Task<bool> saveDeviceNickname(DevicesController& controller, QString deviceId, QString name);

// The devices route's controller over the registered device API, identity
// and local store.
void addDevicesRouteDependencies(RouteScope& scope);
