#pragma once

#include "api/device_identity.h"
#include "api/envelope_crypto.h"
#include "api/http_headers.h"
#include "core/wire_json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class ApiException;
class EnvelopeSessionService;
class HttpClient;
class TransportError;
struct HttpResponse;

// What a heartbeat answer says about the device's country: whether it holds
// "country_override" at all, and the override when it names one.
struct HeartbeatResult {
    bool hasOverride = false;
    std::optional<QString> countryOverride;
};

// The device client: an HTTP client of its own without interceptors (the API
// client's signing needs the very identity registered here). It seals its
// bodies by hand with the envelope session and signs them with
// signDeviceRequest where the path needs a signature.
class DeviceApi {
public:
    static constexpr std::chrono::seconds kTimeout{10};
    static constexpr char kRegisterPath[] = "/api/v1/app/device/register";
    static constexpr char kRefreshPath[] = "/api/v1/app/device/refresh";
    static constexpr char kHeartbeatPath[] = "/api/v1/app/device/heartbeat";
    static constexpr char kConnectionPath[] = "/api/v1/app/device/connection";

    struct Settings {
        QString baseUrl;
        QList<QSslCertificate> extraCaCertificates;
        std::chrono::milliseconds connectTimeout = kTimeout;
        std::chrono::milliseconds sendTimeout = kTimeout;
        std::chrono::milliseconds receiveTimeout = kTimeout;
    };

    DeviceApi(EnvelopeSessionService& sessions, const EnvelopeCrypto& crypto, Settings settings);
    ~DeviceApi();
    DeviceApi(const DeviceApi&) = delete;
    DeviceApi& operator=(const DeviceApi&) = delete;

    // Registers a new device. Fails with ApiException, or with the
    // TransportError of the second attempt after an unknown session.
    QCoro::Task<DeviceIdentity> register_(WireJson meta, std::optional<QString> appVersion,
                                          std::optional<QString> osVersion, std::optional<QString> deviceName,
                                          std::optional<QString> channel, std::optional<QString> country);
    // A new secret (and version) for the device; fails as register_.
    QCoro::Task<DeviceIdentity> refreshSecret(DeviceIdentity identity);
    // The signing headers of a device request (empty canonical query).
    HttpHeaders signHeaders(const DeviceIdentity& identity, const QString& path, const QByteArray& bodyBytes) const;
    // None when the request failed in transport or the answer was empty.
    QCoro::Task<std::optional<HeartbeatResult>> heartbeat(DeviceIdentity identity, WireJson meta,
                                                          std::optional<QString> appVersion,
                                                          std::optional<QString> osVersion,
                                                          std::optional<QString> country);

    // The connection report, signed and sealed; the answer is not read. After
    // an unknown session it handshakes again and sends once more, ignoring
    // that attempt's transport error; other transport errors end the report
    // quietly. Errors of another kind reach the caller.
    QCoro::Task<> reportConnectResult(DeviceIdentity identity, WireJson body);
    QString baseUrl() const;
    void setBaseUrl(const QString& baseUrl);

    // The registration body: the metadata, then "platform", "app_version",
    // "os_version", "country", "device_name" and "channel" where they have a value.
    static WireJson registrationBody(WireJson meta, const std::optional<QString>& appVersion,
                                     const std::optional<QString>& osVersion, const std::optional<QString>& country,
                                     const std::optional<QString>& deviceName, const std::optional<QString>& channel);

private:
    // Seals `body` for `path`, signed by `signer` when given, and POSTs it.
    QCoro::Task<HttpResponse> send(QString path, WireJson body, std::optional<DeviceIdentity> signer);

    EnvelopeSessionService& m_sessions;
    EnvelopeCrypto m_crypto;
    std::unique_ptr<HttpClient> m_client;
};

// A failed device request as an ApiException, in the service's words when its answer has them.
ApiException deviceRequestError(const TransportError& error);
// The identity in a register or refresh answer; `fallbackId` stands in for a missing "device_id".
DeviceIdentity parseDeviceIdentity(const WireJson& answer, const std::optional<QString>& fallbackId);
// The service did not know the envelope session ("APP_ENC_UNKNOWN_SID").
bool isUnknownSessionError(const TransportError& error);

// The device client as the registry creates it: AppConfig's base URL and the
// trust settings of the endpoint settings.
std::unique_ptr<DeviceApi> createDeviceApi(EnvelopeSessionService& sessions, const EnvelopeCrypto& crypto);
