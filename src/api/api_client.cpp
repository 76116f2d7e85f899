/*
 * Sets up the HTTP client for the service API and sends POST requests through it. The constructor
 * installs the interceptors in a fixed order, post() packs its arguments into a request for that
 * chain, and createApiClient() fills the settings from the configuration, the secure store and the
 * registry. The envelope services are borrowed through plain pointers, so they must stay alive as
 * long as the client uses them.
 */
#include "api/api_client.h"

#include "api/api_error_interceptor.h"
#include "api/app_envelope.h"
#include "api/device_identity_service.h"
#include "api/endpoint_health_interceptor.h"
#include "api/endpoint_overrides.h"
#include "api/endpoint_selector.h"
#include "api/envelope_session_service.h"
#include "api/pass_through_interceptor.h"
#include "api/session_service_interface.h"
#include "core/app_config.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/log_redaction.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "platform/error_reporter.h"

#include <QPointer>
#include <QUrl>

#include <optional>

namespace {
// Takes the task by value so that the coroutine owns it while suspended. A null body becomes an
// empty object, which lets callers look up members without a null test; a failed exchange throws
// at the await and passes through unchanged.
QCoro::Task<HttpResponse> withObjectBody(QCoro::Task<HttpResponse> exchange) {
    HttpResponse response = co_await exchange;
    if (response.body.is_null()) response.body = WireJson::object();
    co_return response;
}

// The error-reporting back-end's HTTP integration: one breadcrumb per
// exchange, with the address masked and no query.
void reportExchange(const HttpRequest& request, const HttpResponse* response, const TransportError* failure) {
    std::optional<int> status;
    if (response) status = response->statusCode;
    // A failure has the last word: if it carries no status, the breadcrumb has none either, even
    // when a response was given.
    if (failure) status = failure->statusCode();
    const QString url = redactForLog(request.uri().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    ErrorReporter::instance().recordHttpRequest(request.method, url, status,
                                                failure ? classifyTransportError(*failure) : QString());
}

QCoro::Task<std::optional<QString>> readAuthToken(QPointer<SecureStore> store) {
    // The pointer becomes null when the store is destroyed. As this is a coroutine, the exception
    // surfaces where the task is awaited.
    if (!store) throw StateError("the secure store is gone");
    QCoro::Task<std::optional<QString>> reading = store->read(QString::fromLatin1(SecureStore::kAuthToken));
    co_return co_await reading;
}
}  // namespace

ApiClient::ApiClient(Settings settings) {
    // The options must be taken from the settings before the lines below move the callbacks out of
    // them.
    m_client = std::make_unique<HttpClient>(jsonApiClientOptions(settings));

    m_client->addInterceptor(std::make_shared<AuthHeaderInterceptor>(std::move(settings.onUnauthorized),
                                                                     std::move(settings.readStoredToken),
                                                                     std::move(settings.readPackageVersion)));
    // The envelope needs both services. Otherwise a pass-through takes its place, so the later
    // links keep their positions in the chain.
    if (settings.envelopeSessions && settings.deviceIdentity)
        m_client->addInterceptor(
            std::make_shared<AppEnvelope>(*settings.envelopeSessions, *settings.deviceIdentity, *m_client));
    else
        m_client->addInterceptor(std::make_shared<PassThroughInterceptor>());
    m_client->addInterceptor(std::make_shared<PassThroughInterceptor>());
    // The mapping to ApiException sits ahead of the health link; swapping the two would change the
    // order in which failures pass through them.
    m_client->addInterceptor(std::make_shared<ApiErrorInterceptor>());
    m_client->addInterceptor(std::make_shared<EndpointHealthInterceptor>());
    m_client->setTransportObserver(reportExchange);
}

QCoro::Task<HttpResponse> ApiClient::post(QString path, std::optional<WireJson> body, HttpHeaders headers,
                                          WireJson extras) {
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = std::move(path);
    request.headers = std::move(headers);
    request.data = std::move(body);
    // Extras that are not an object are dropped for an empty one, so the request carries an object
    // in any case.
    request.extras = extras.is_object() ? std::move(extras) : WireJson::object();
    return withObjectBody(m_client->fetch(std::move(request)));
}

void ApiClient::onUnauthorized() {
    // This callback returns nothing and cannot await, so the clearing is started and left to
    // finish by itself.
    if (auto* session = ServiceRegistry::instance().find<SessionServiceInterface>())
        fireAndForget(session->clearSession(std::nullopt, std::nullopt));
}

std::unique_ptr<ApiClient> createApiClient(std::function<void()> onUnauthorized, SecureStore& secureStore,
                                           ServiceRegistry& registry) {
    ApiClient::Settings settings;
    settings.baseUrl = AppConfig::baseUrl();
    settings.onUnauthorized = std::move(onUnauthorized);
    // The lambda holds a QPointer instead of a reference, so a token read after the store is gone
    // ends in a StateError, not in a dangling access.
    settings.readStoredToken = [store = QPointer<SecureStore>(&secureStore)] { return readAuthToken(store); };
    settings.extraCaCertificates = EndpointOverrides::current().extraCaCertificates;
    settings.envelopeSessions = registry.find<EnvelopeSessionService>();
    settings.deviceIdentity = registry.find<DeviceIdentityService>();
    return std::make_unique<ApiClient>(std::move(settings));
}
