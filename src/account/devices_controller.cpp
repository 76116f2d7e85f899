/*
 * Keeps the account's devices in m_devices and the nicknames in the local store. A load replaces
 * the rows, a confirmed kick drops rows, and a nickname write announces the unchanged rows again
 * so that their titles can be read afresh. The controller may go while a coroutine waits, so
 * members are touched after an await only once a QPointer has been checked.
 */
#include "account/devices_controller.h"

#include "account/account_devices_api.h"
#include "api/device_identity_service.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/local_storage.h"
#include "core/route_scope.h"

DevicesController::DevicesController(AccountDevicesApi& api, DeviceIdentityService* identity, LocalStorage& storage,
                                     QObject* parent)
    : LoadableController(parent), m_api(api), m_identity(identity), m_storage(storage) {}

void DevicesController::onInit() {
    fireAndForget(load());
}

QCoro::Task<> DevicesController::load() {
    QPointer<DevicesController> self(this);
    // The function captures the guarded pointer instead of this, so a run that starts after the
    // controller is gone ends at the first check in fetch.
    std::function<QCoro::Task<>()> run = [self] { return fetch(self); };
    QCoro::Task<> loading = runLoad(std::move(run));
    co_await loading;
}

QCoro::Task<> DevicesController::fetch(QPointer<DevicesController> self) {
    if (!self) co_return;
    QCoro::Task<QList<DeviceInfo>> listing = self->m_api.list();
    QList<DeviceInfo> devices = co_await listing;
    if (!self) co_return;
    // Assigned only after the listing has succeeded: a failed load throws at the await above and
    // leaves the old rows in place.
    self->m_devices = std::move(devices);
    emit self->devicesChanged(self->m_devices);
}

std::optional<QString> DevicesController::currentDeviceId() const {
    // The service pointer is null when none was given or when it has been destroyed since.
    if (!m_identity || !m_identity->identity()) return std::nullopt;
    return m_identity->identity()->deviceId;
}

QHash<QString, QString> DevicesController::nicknames() const {
    QHash<QString, QString> names;
    const QString stored = m_storage.getString(QString::fromLatin1(kNicknamesKey));
    if (stored.isEmpty()) return names;
    // With exceptions turned off, broken text parses to a discarded value, which is not an object
    // and so ends as no nicknames.
    const WireJson map = WireJson::parse(stored.toStdString(), nullptr, false);
    if (!map.is_object()) return names;
    for (const auto& [id, name] : map.items()) {
        // A map with anything but texts was not written by this client.
        if (!name.is_string()) return {};
        names.insert(QString::fromStdString(id), QString::fromStdString(name.get<std::string>()));
    }
    return names;
}

std::optional<QString> DevicesController::nicknameOf(const QString& deviceId) const {
    const QHash<QString, QString> names = nicknames();
    const auto found = names.constFind(deviceId);
    if (found == names.constEnd()) return std::nullopt;
    return *found;
}

QCoro::Task<> DevicesController::kick(QString deviceId) {
    QPointer<DevicesController> self(this);
    QCoro::Task<bool> kicking = m_api.kick(deviceId);
    const bool removed = co_await kicking;
    // The service answers false when it removed nothing: the row stays and
    // the confirmation shows the failure.
    if (!removed) throw StateError("the device was not removed");
    if (!self) co_return;
    // The list may have been replaced during the await, so the rows are searched now, and the
    // signal is sent only if one went.
    const qsizetype before = m_devices.size();
    m_devices.removeIf([&deviceId](const DeviceInfo& device) { return device.deviceId == deviceId; });
    if (m_devices.size() != before) emit devicesChanged(m_devices);
}

QCoro::Task<> DevicesController::storeNickname(QString deviceId, QString name) {
    QPointer<DevicesController> self(this);
    // The stored order is kept; an unreadable value starts a new map.
    WireJson map = WireJson::object();
    // nicknames() serves as the check: it is empty for an absent, broken or mixed value, so the
    // second parse only meets an object of texts. Its QHash has no order and could not be written
    // back in its place.
    if (!nicknames().isEmpty())
        map = WireJson::parse(m_storage.getString(QString::fromLatin1(kNicknamesKey)).toStdString(), nullptr, false);
    map[deviceId.toStdString()] = name.toStdString();
    // The failure is held until the rows have been announced, then passed on to the caller.
    std::exception_ptr failure;
    try {
        QCoro::Task<> writing = m_storage.write(QString::fromLatin1(kNicknamesKey), QString::fromStdString(map.dump()));
        co_await writing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) emit self->devicesChanged(self->m_devices);
    if (failure) std::rethrow_exception(failure);
}

// Turns a failed write into a logged warning and false, so that the caller needs no handler of its
// own.
QCoro::Task<bool> saveDeviceNickname(DevicesController& controller, QString deviceId, QString name) {
    try {
        QCoro::Task<> storing = controller.storeNickname(std::move(deviceId), std::move(name));
        co_await storing;
    } catch (const std::exception& error) {
        AppLog::warn(QStringLiteral("device nickname not stored"), error);
        co_return false;
    }
    co_return true;
}

void addDevicesRouteDependencies(RouteScope& scope) {
    scope.addLazy<DevicesController>([] {
        ServiceRegistry& registry = ServiceRegistry::instance();
        // The identity service is looked up with find because the controller works without one:
        // currentDeviceId then gives none.
        return std::make_shared<DevicesController>(
            registry.get<AccountDevicesApi>(), registry.find<DeviceIdentityService>(), registry.get<LocalStorage>());
    });
}
