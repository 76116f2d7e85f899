#pragma once

#include "api/auth_header_interceptor.h"
#include "api/http_client.h"
#include "core/service_registry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DeviceIdentityService;
class EnvelopeSessionService;
class SecureStore;

// The one client of the service API. Every call goes through the chain
// AuthHeaderInterceptor → AppEnvelope → pass-through → ApiErrorInterceptor
// → EndpointHealthInterceptor; failures reach the caller as a TransportError
// that wraps an ApiException.
class ApiClient {
public:
    static constexpr std::chrono::seconds kDefaultTimeout{20};

    struct Settings {
        QString baseUrl;
        std::function<void()> onUnauthorized = &ApiClient::onUnauthorized;
        AuthHeaderInterceptor::StoredTokenReader readStoredToken;
        AuthHeaderInterceptor::PackageVersionReader readPackageVersion;
        std::chrono::milliseconds connectTimeout = kDefaultTimeout;
        std::chrono::milliseconds sendTimeout = kDefaultTimeout;
        std::chrono::milliseconds receiveTimeout = kDefaultTimeout;
        QList<QSslCertificate> extraCaCertificates;
        // The envelope's services; without both the envelope's link passes
        // everything on unsealed (tests of the chain without the envelope).
        EnvelopeSessionService* envelopeSessions = nullptr;
        DeviceIdentityService* deviceIdentity = nullptr;
    };

    explicit ApiClient(Settings settings);

    // POSTs to a path under "/api/v1/app/" with an optional JSON body, extra
    // headers and request extras. Answers the whole answer; its body is the
    // decoded JSON, an empty object when the answer had no body.
    QCoro::Task<HttpResponse> post(QString path, std::optional<WireJson> body = std::nullopt, HttpHeaders headers = {},
                                   WireJson extras = WireJson::object());

    // The underlying client with the whole chain (re-sends go through it).
    HttpClient& client() { return *m_client; }
    QString baseUrl() const { return m_client->baseUrl(); }
    void setBaseUrl(const QString& baseUrl) { m_client->setBaseUrl(baseUrl); }

    // The default unauthorised callback: clears the session, when there is a
    // session service, without a reason or path.
    static void onUnauthorized();

private:
    std::unique_ptr<HttpClient> m_client;
};

// The client as the registry creates it: AppConfig's base URL, 20 s limits,
// the session token from "auth_token" of the secure store (which outlives
// the client), the trust settings of the endpoint override and the envelope
// services of `registry` at that moment. Throws StateError when AppConfig has
// not been initialised.
std::unique_ptr<ApiClient> createApiClient(std::function<void()> onUnauthorized, SecureStore& secureStore,
                                           ServiceRegistry& registry = ServiceRegistry::instance());
