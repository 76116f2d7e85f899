#include "api/auth_header_interceptor.h"

#include "api/accept_language.h"
#include "api/api_errors.h"
#include "api/api_exception.h"
#include "api/session_service_interface.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/distribution_channel.h"
#include "core/service_registry.h"

#include <QCoreApplication>

namespace {
constexpr int kTokenReadAttempts = 2;
const QString kInterceptorAppPrefix = QStringLiteral("/api/v1/app/");
const QString kAuthPrefix = QStringLiteral("/api/v1/app/auth/");

QString packageVersion() {
    return QCoreApplication::applicationVersion();
}
}  // namespace

const QStringList& publicAppPaths() {
    static const QStringList paths{
        "/api/v1/app/handshake/init", "/api/v1/app/config/bundle",     "/api/v1/app/config/version",
        "/api/v1/app/config/site",    "/api/v1/app/device/register",   "/api/v1/app/ping",
        "/api/v1/app/upgrade/check",  "/api/v1/app/rule-set/manifest", "/api/v1/app/rule-set/download",
        "/api/v1/app/invite/pv",      "/api/v1/app/invite/check",      "/api/v1/app/invite/match",
    };
    return paths;
}

bool needsAuthToken(const HttpRequest& request) {
    const SessionServiceInterface* session = ServiceRegistry::instance().find<SessionServiceInterface>();
    if (!session || !session->isSignedIn()) return false;
    const QString path = request.requestPath();
    return path.startsWith(kInterceptorAppPrefix) && !path.startsWith(kAuthPrefix) && !publicAppPaths().contains(path);
}

AuthHeaderInterceptor::AuthHeaderInterceptor(std::function<void()> onUnauthorized, StoredTokenReader readStoredToken,
                                             PackageVersionReader readPackageVersion)
    : m_onUnauthorized(std::move(onUnauthorized)),
      m_readStoredToken(std::move(readStoredToken)),
      m_readPackageVersion(readPackageVersion ? std::move(readPackageVersion) : PackageVersionReader(packageVersion)) {}

QCoro::Task<RequestStep> AuthHeaderInterceptor::onRequest(HttpRequest request) {
    if (!request.headers.contains(u"Authorization")) {
        QCoro::Task<std::optional<QString>> reading = readToken();
        const std::optional<QString> token = co_await reading;
        if (token) {
            // Sent exactly as stored: the service expects no scheme prefix.
            request.headers.set(QStringLiteral("Authorization"), *token);
        } else if (needsAuthToken(request)) {
            const QString path = request.requestPath();
            AppLog::warn("auth token unavailable, rejecting " + path);
            ApiException::Fields fields;
            fields.message = apiText("error.token_unavailable");
            fields.code = QStringLiteral("APP_LOCAL_TOKEN_UNAVAILABLE");
            fields.transient = false;
            ApiException rejection(std::move(fields));
            co_return TransportError(std::move(request), TransportErrorKind::unknown, rejection.message(), std::nullopt,
                                     wrapError(std::move(rejection)));
        }
    }
    request.headers.set(QStringLiteral("Accept-Language"), buildAcceptLanguage());
    request.headers.set(QStringLiteral("X-App-Platform"), AppConfig::activeChannel().platformName());
    request.headers.set(QStringLiteral("X-App-Version"), appVersion());
    co_return request;
}

QCoro::Task<ErrorStep> AuthHeaderInterceptor::onError(TransportError error) {
    // Errors of the app paths reach the session through the envelope instead.
    if (error.statusCode() == 401 && !error.request().requestPath().startsWith(kInterceptorAppPrefix) &&
        m_onUnauthorized)
        m_onUnauthorized();
    co_return error;
}

QCoro::Task<std::optional<QString>> AuthHeaderInterceptor::readToken() {
    if (const SessionServiceInterface* session = ServiceRegistry::instance().find<SessionServiceInterface>()) {
        const QString token = session->sessionToken();
        if (!token.isEmpty()) co_return token;
    }
    if (!m_readStoredToken) co_return std::nullopt;
    StoredTokenReader read = m_readStoredToken;
    for (int attempt = 1; attempt <= kTokenReadAttempts; ++attempt) {
        QString failure;
        try {
            QCoro::Task<std::optional<QString>> reading = read();
            const std::optional<QString> stored = co_await reading;
            if (stored && !stored->isEmpty()) co_return stored;
            co_return std::nullopt;
        } catch (...) {
            failure = exceptionText(std::current_exception());
        }
        AppLog::warn("auth token read failed (attempt " + QString::number(attempt) + "): " + failure);
    }
    co_return std::nullopt;
}

QString AuthHeaderInterceptor::appVersion() {
    if (m_appVersion) return *m_appVersion;
    QString version;
    try {
        version = m_readPackageVersion();
    } catch (...) {
        version.clear();
    }
    // An empty version means the package information had none to give.
    m_appVersion = version.isEmpty() ? QStringLiteral("0.0.0") : version;
    return *m_appVersion;
}
