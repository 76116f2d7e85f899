#pragma once

#include "api/http_interceptor.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The paths that never need the session token.
const QStringList& publicAppPaths();

// Whether a request must carry the session token: only while signed in, and
// then for app paths outside "/api/v1/app/auth/" and the public ones.
bool needsAuthToken(const HttpRequest& request);

// The first link of the API client's chain: the session token as
// Authorization (or the rejection of a request that needs one and cannot
// have it), the client's language, platform and version headers, and the
// HTTP 401 rule for paths outside the app API.
class AuthHeaderInterceptor final : public HttpInterceptor {
public:
    // Reads "auth_token" from the secure store: none when absent, throws when the store fails.
    using StoredTokenReader = std::function<QCoro::Task<std::optional<QString>>()>;
    // The application's version from the package information; throws when unreadable.
    using PackageVersionReader = std::function<QString()>;

    AuthHeaderInterceptor(std::function<void()> onUnauthorized, StoredTokenReader readStoredToken,
                          PackageVersionReader readPackageVersion = {});

    QCoro::Task<RequestStep> onRequest(HttpRequest request) override;
    QCoro::Task<ErrorStep> onError(TransportError error) override;

    // The session's in-memory token, else the stored one (two attempts); none
    // when neither is there or the store keeps failing.
    QCoro::Task<std::optional<QString>> readToken();
    // The version text, read once ("0.0.0" when unreadable).
    QString appVersion();

private:
    std::function<void()> m_onUnauthorized;
    StoredTokenReader m_readStoredToken;
    PackageVersionReader m_readPackageVersion;
    std::optional<QString> m_appVersion;
};
