#pragma once

#include "api/device_identity.h"
#include "api/envelope_crypto.h"
#include "api/http_headers.h"
#include "core/async.h"
#include "core/wire_json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class DeviceApi;
class SecureStore;

// What the device tells the service about itself at registration and with
// every heartbeat. Empty texts are none.
struct DeviceMeta {
    QString platform;
    std::optional<QString> appVersion;
    std::optional<QString> appBuild;
    // At most 64 characters.
    std::optional<QString> osVersion;
    // The computer name, else the model identifier; at most 64 characters.
    std::optional<QString> deviceName;
    // At most 96 characters.
    std::optional<QString> deviceModel;
};

// The registered device: loads it from the secure store, registers it when
// there is none (concurrent callers join one registration), rotates its
// secret when the service asks, signs requests with it and sends the heartbeat.
class DeviceIdentityService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kJoinWindow{15};
    static constexpr std::chrono::seconds kHardLimit{45};
    static constexpr qsizetype kOsVersionLimit = 64;
    static constexpr qsizetype kDeviceNameLimit = 64;
    static constexpr qsizetype kDeviceModelLimit = 96;

    DeviceIdentityService(SecureStore& secureStore, DeviceApi& deviceApi, const EnvelopeCrypto& crypto,
                          QObject* parent = nullptr);
    ~DeviceIdentityService() override;

    // Loads the stored identity when all three parts are there and the
    // version is a number; store errors reach the caller.
    QCoro::Task<> loadStored();
    QCoro::Task<DeviceIdentity> ensureRegistered();
    // A new secret from the service; registers when there is no identity.
    QCoro::Task<DeviceIdentity> rotateSecret();
    // Drops the identity here and in the store.
    QCoro::Task<> forget();
    QCoro::Task<> persist(DeviceIdentity identity);

    DeviceMeta collectMeta() const;
    // The metadata members of the registration and heartbeat bodies.
    QCoro::Task<WireJson> metaMap(DeviceMeta meta) const;

    // The five signing headers, once the device is registered.
    QCoro::Task<HttpHeaders> signRequest(QString canonicalQuery, QString path, QByteArray bodyBytes);
    QCoro::Task<> sendHeartbeat(std::optional<QString> country);

    const std::optional<DeviceIdentity>& identity() const { return m_identity; }
    // Monotonic time of the last signed request; none before the first.
    std::optional<std::chrono::milliseconds> lastSignedRequestAt() const { return m_lastSignedRequestAt; }

private:
    struct InFlight {
        SharedTask<DeviceIdentity> task;
        quint64 id;
    };

    QCoro::Task<DeviceIdentity> registerDevice();

    SecureStore& m_secureStore;
    DeviceApi& m_deviceApi;
    EnvelopeCrypto m_crypto;
    std::optional<DeviceIdentity> m_identity;
    std::optional<InFlight> m_registrationInFlight;
    std::chrono::milliseconds m_registrationStartedAt{0};
    quint64 m_nextRegistrationId = 0;
    // The newest secret a rotation is writing to the store, so that an
    // older rotation finishing later cannot replace it.
    std::optional<DeviceIdentity> m_rotationInProgress;
    std::optional<std::chrono::milliseconds> m_lastSignedRequestAt;
};
