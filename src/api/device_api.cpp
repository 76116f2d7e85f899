/*
 * Registers the device, renews its secret and sends heartbeats over an HTTP client of its own. All
 * three go through one send step that signs the plain body when an identity is given, seals it
 * with the envelope session and posts it; the answers are opened with the same path. When the
 * service does not know the session, the caller handshakes again and sends once more. Registration
 * and renewal report failures as exceptions, whereas a heartbeat turns transport failures into an
 * empty result.
 */
#include "api/device_api.h"

#include "api/accept_language.h"
#include "api/api_errors.h"
#include "api/api_exception.h"
#include "api/device_request_signing.h"
#include "api/endpoint_overrides.h"
#include "api/envelope_session_service.h"
#include "api/http_client.h"
#include "api/transport_error.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/distribution_channel.h"

namespace {

// Total tries for one request: the first and a single repeat after a new handshake.
constexpr int kAttempts = 2;

// For answers that arrived but cannot be used. They are marked as not transient and carry no
// status code.
ApiException localError(QString message, std::optional<WireJson> cause = std::nullopt) {
    ApiException::Fields fields;
    fields.message = std::move(message);
    if (cause) fields.cause = std::move(*cause);
    fields.transient = false;
    return ApiException(std::move(fields));
}

// Without a value the body stays untouched, so a member of that name already in the metadata
// survives.
void setIfPresent(WireJson& body, const char* name, const std::optional<QString>& value) {
    if (value) body[name] = *value;
}

QString statusText(const TransportError& error) {
    const std::optional<int> status = error.statusCode();
    return status ? QString::number(*status) : QStringLiteral("null");
}

// Uses the raw bytes of the answer, so a body that is not JSON still shows up in the log.
QString bodyText(const TransportError& error) {
    if (!error.response()) return QStringLiteral("null");
    return QString::fromUtf8(error.response()->bytes);
}

}  // namespace

DeviceApi::DeviceApi(EnvelopeSessionService& sessions, const EnvelopeCrypto& crypto, Settings settings)
    : m_sessions(sessions), m_crypto(crypto) {
    m_client = std::make_unique<HttpClient>(jsonApiClientOptions(settings));
}

DeviceApi::~DeviceApi() = default;

QString DeviceApi::baseUrl() const {
    return m_client->baseUrl();
}

void DeviceApi::setBaseUrl(const QString& baseUrl) {
    m_client->setBaseUrl(baseUrl);
}

WireJson DeviceApi::registrationBody(WireJson meta, const std::optional<QString>& appVersion,
                                     const std::optional<QString>& osVersion, const std::optional<QString>& country,
                                     const std::optional<QString>& deviceName, const std::optional<QString>& channel) {
    // The metadata comes first and the named fields are written over it, so a "platform" in the
    // metadata is always replaced. Metadata that is no object is discarded.
    WireJson body = meta.is_object() ? std::move(meta) : WireJson::object();
    body["platform"] = AppConfig::activeChannel().platformName();
    setIfPresent(body, "app_version", appVersion);
    setIfPresent(body, "os_version", osVersion);
    setIfPresent(body, "country", country);
    setIfPresent(body, "device_name", deviceName);
    setIfPresent(body, "channel", channel);
    return body;
}

HttpHeaders DeviceApi::signHeaders(const DeviceIdentity& identity, const QString& path,
                                   const QByteArray& bodyBytes) const {
    return signDeviceRequest(QString(), m_crypto, identity.deviceId, identity.secret, path, bodyBytes,
                             identity.secretVersion);
}

QCoro::Task<HttpResponse> DeviceApi::send(QString path, WireJson body, std::optional<DeviceIdentity> signer) {
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = path;
    // The signature covers the JSON before sealing, so it has to be made before the body is moved
    // into seal(). This assignment also replaces the whole header set, so other headers must be
    // set after it.
    if (signer) request.headers = signHeaders(*signer, path, toWireBytes(body));
    request.headers.set(QStringLiteral("Accept-Language"), buildAcceptLanguage());

    QCoro::Task<WireJson> sealing = m_sessions.seal(QString(), path, std::move(body));
    request.data = co_await sealing;
    if (path == QLatin1String(kRegisterPath)) AppLog::debug("device register → " + m_client->baseUrl() + path);
    QCoro::Task<HttpResponse> exchange = m_client->fetch(std::move(request));
    co_return co_await exchange;
}

QCoro::Task<DeviceIdentity> DeviceApi::register_(WireJson meta, std::optional<QString> appVersion,
                                                 std::optional<QString> osVersion, std::optional<QString> deviceName,
                                                 std::optional<QString> channel, std::optional<QString> country) {
    const QString path = QString::fromLatin1(kRegisterPath);
    // Kept constant and copied into each attempt, because send() consumes its body; a repeat seals
    // the same content again under the new session.
    const WireJson body = registrationBody(std::move(meta), appVersion, osVersion, country, deviceName, channel);

    for (int attempt = 1;; ++attempt) {
        std::optional<HttpResponse> response;
        // The error is carried out of the handler because C++ allows no co_await inside a catch
        // block, and the new handshake below needs one.
        std::optional<TransportError> failure;
        try {
            QCoro::Task<HttpResponse> sending = send(path, body, std::nullopt);
            response.emplace(co_await sending);
        } catch (TransportError& error) {
            failure.emplace(std::move(error));
        }
        if (failure) {
            AppLog::error(redactForLog("device register FAILED: " + statusText(*failure) +
                                       " body=" + bodyText(*failure) + " url=" + failure->request().uri().toString()),
                          LogError(redactForLog(QString::fromUtf8(failure->what()))));
            // The order of these two checks decides the error type. A failure on the second
            // attempt leaves as the TransportError itself, whatever its cause; on the first,
            // anything but an unknown session becomes an ApiException.
            if (attempt == kAttempts) throw std::move(*failure);
            if (!isUnknownSessionError(*failure)) throw deviceRequestError(*failure);
            QCoro::Task<EnvelopeSession> rehandshake = m_sessions.rehandshake();
            co_await rehandshake;
            continue;
        }
        AppLog::debug("device register ← " + QString::number(response->statusCode));
        if (response->body.is_null()) throw localError(QStringLiteral("empty register response"));
        // Opening happens outside the try block, so an answer that cannot be opened fails the
        // registration without a repeat.
        const WireJson opened = m_sessions.open(QString(), response->body, path);
        // A new device has no earlier id to fall back on, so an answer without "device_id" is
        // rejected.
        co_return parseDeviceIdentity(opened, std::nullopt);
    }
}

// Signed with the secret that is about to be replaced. The identity passed in is not changed; the
// caller receives the new one and has to keep it.
QCoro::Task<DeviceIdentity> DeviceApi::refreshSecret(DeviceIdentity identity) {
    const QString path = QString::fromLatin1(kRefreshPath);
    for (int attempt = 1;; ++attempt) {
        std::optional<HttpResponse> response;
        std::optional<TransportError> failure;
        try {
            // The identity is passed again on each attempt, so the repeat gets freshly made
            // signing headers.
            QCoro::Task<HttpResponse> sending = send(path, WireJson::object(), identity);
            response.emplace(co_await sending);
        } catch (TransportError& error) {
            failure.emplace(std::move(error));
        }
        if (failure) {
            if (attempt == kAttempts) throw std::move(*failure);
            if (!isUnknownSessionError(*failure)) throw deviceRequestError(*failure);
            QCoro::Task<EnvelopeSession> rehandshake = m_sessions.rehandshake();
            co_await rehandshake;
            continue;
        }
        if (response->body.is_null()) throw localError(QStringLiteral("empty refresh response"));
        const WireJson opened = m_sessions.open(QString(), response->body, path);
        // The answer may leave out "device_id", as the device stays the same; the known id is then
        // used.
        co_return parseDeviceIdentity(opened, identity.deviceId);
    }
}

QCoro::Task<std::optional<HeartbeatResult>> DeviceApi::heartbeat(DeviceIdentity identity, WireJson meta,
                                                                 std::optional<QString> appVersion,
                                                                 std::optional<QString> osVersion,
                                                                 std::optional<QString> country) {
    const QString path = QString::fromLatin1(kHeartbeatPath);
    WireJson body = meta.is_object() ? std::move(meta) : WireJson::object();
    setIfPresent(body, "app_version", appVersion);
    setIfPresent(body, "os_version", osVersion);
    setIfPresent(body, "country", country);

    for (int attempt = 1;; ++attempt) {
        std::optional<HttpResponse> response;
        // Three states: empty when an answer came, true when the service did not know the session,
        // false for any other transport error.
        std::optional<bool> unknownSession;
        try {
            QCoro::Task<HttpResponse> sending = send(path, body, identity);
            response.emplace(co_await sending);
        } catch (const TransportError& error) {
            unknownSession = isUnknownSessionError(error);
        }
        if (unknownSession) {
            // An unknown session is worth one repeat; every other transport error, and any on the
            // second attempt, ends the heartbeat without a result.
            if (attempt == kAttempts || !*unknownSession) co_return std::nullopt;
            QCoro::Task<EnvelopeSession> rehandshake = m_sessions.rehandshake();
            co_await rehandshake;
            continue;
        }
        if (response->body.is_null()) co_return std::nullopt;

        HeartbeatResult result;
        try {
            const WireJson opened = m_sessions.open(QString(), response->body, path);
            const auto member = opened.find("country_override");
            // Presence and value are kept apart: {"country_override": null} sets hasOverride with
            // no country, while an answer lacking the member leaves both unset. A caller can thus
            // tell a cleared override from one that was not mentioned.
            if (member != opened.end()) {
                result.hasOverride = true;
                // Trimming only serves the test for blank text; the stored override keeps its
                // spaces.
                if (member->is_string() && !member->get<QString>().trimmed().isEmpty())
                    result.countryOverride = member->get<QString>();
            }
        } catch (const std::exception&) {
            // An answer that does not open says nothing about the region.
            result = HeartbeatResult{};
        }
        co_return result;
    }
}

ApiException deviceRequestError(const TransportError& error) {
    ApiException::Fields fields;
    const WireJson* body = error.response() ? &error.response()->body : nullptr;
    // The message is chosen in three steps: the "message" text of the answer, else the transport
    // error's own text, else the fixed phrase.
    fields.message = error.message().isEmpty() ? QStringLiteral("device request failed") : error.message();
    if (body && body->is_object()) {
        const auto message = body->find("message");
        if (message != body->end() && message->is_string()) fields.message = message->get<QString>();
    }
    // The whole answer is attached as the cause, also when it is no object and gave no message.
    if (body) fields.cause = *body;
    fields.statusCode = error.statusCode();
    fields.transient = isTransientError(error);
    return ApiException(std::move(fields));
}

DeviceIdentity parseDeviceIdentity(const WireJson& answer, const std::optional<QString>& fallbackId) {
    std::optional<QString> id;
    bool valid = answer.is_object();
    if (valid) {
        const auto member = answer.find("device_id");
        // The fallback covers only an absent member. A "device_id" of another type, null included,
        // leaves the id empty and the answer is refused.
        if (member == answer.end())
            id = fallbackId;
        else if (member->is_string())
            id = member->get<QString>();
        // The type checks come before the reads below, so these cannot fail on a wrong type. A
        // version sent as "3" or 3.0 is refused, as it must be a JSON integer.
        valid = id.has_value() && answer.contains("device_secret") && answer["device_secret"].is_string() &&
                answer.contains("secret_ver") && answer["secret_ver"].is_number_integer();
    }
    if (!valid) throw localError(QStringLiteral("malformed device payload"), answer);
    DeviceIdentity identity;
    identity.deviceId = *id;
    identity.secret = answer["device_secret"].get<QString>();
    identity.secretVersion = answer["secret_ver"].get<int>();
    return identity;
}

bool isUnknownSessionError(const TransportError& error) {
    // Errors without an answer, such as a failed connection, never count as an unknown session and
    // so cause no new handshake.
    if (!error.response()) return false;
    const WireJson& body = error.response()->body;
    if (!body.is_object()) return false;
    const auto code = body.find("error_code");
    return code != body.end() && code->is_string() && code->get<QString>() == u"APP_ENC_UNKNOWN_SID";
}

std::unique_ptr<DeviceApi> createDeviceApi(EnvelopeSessionService& sessions, const EnvelopeCrypto& crypto) {
    // The three timeouts keep their defaults of ten seconds each.
    DeviceApi::Settings settings;
    settings.baseUrl = AppConfig::baseUrl();
    settings.extraCaCertificates = EndpointOverrides::current().extraCaCertificates;
    return std::make_unique<DeviceApi>(sessions, crypto, std::move(settings));
}
