#pragma once

#include "api/http_interceptor.h"
#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class DeviceIdentityService;
class EnvelopeSessionService;
class HttpClient;

// The JSON object a request body stands for: none gives an empty object, an
// object is used as it is; anything else throws ApiException "invalid request body".
WireJson requestBodyMap(const std::optional<WireJson>& body);
// The query parts without the empty ones, sorted by code units, joined by "&";
// percent-encoding is kept as sent.
QString canonicalQuery(QStringView query);
// The path component of the request's URI, as the envelope seals and signs it.
QString envelopeRequestPath(const HttpRequest& request);
// The service's error codes that concern the sign-in session.
const QStringList& authErrorCodes();

// The second link of the API client's chain. Every request to an app path is
// signed with the device secret (except registration and ping) and its body
// sealed with the envelope session; sealed answers and sealed error bodies
// are opened; an envelope or device error is repaired once (new handshake,
// fresh time and nonce, re-registration, secret rotation) and the request
// re-sent through the whole chain; what remains may end the sign-in session.
class AppEnvelope final : public HttpInterceptor {
public:
    // `client` is the client whose chain this is: re-sends go through it.
    AppEnvelope(EnvelopeSessionService& sessions, DeviceIdentityService& identity, HttpClient& client);

    QCoro::Task<RequestStep> onRequest(HttpRequest request) override;
    QCoro::Task<ResponseStep> onResponse(HttpResponse response) override;
    QCoro::Task<ErrorStep> onError(TransportError error) override;

    // Re-sends the request once, unsealed and unsigned, through the whole
    // chain. Answers its answer, or the error that replaces `failed`.
    QCoro::Task<ErrorStep> retry(HttpRequest request);

    // Ends the sign-in session for an auth error code, unless the service
    // said the error is not terminal, the request carried no session token
    // ("APP_AUTH_MISSING_TOKEN" on a bare request) or a device-management
    // token. `forced` skips the first two checks.
    static QCoro::Task<> handleAuthError(QString code, std::optional<bool> terminal, HttpRequest request, bool forced);

private:
    enum class Recovery { rehandshake, resend, reregister, rotateSecret, authError, forcedAuthError };

    QCoro::Task<ErrorStep> recover(TransportError error, QString code, std::optional<bool> terminal);

    EnvelopeSessionService& m_sessions;
    DeviceIdentityService& m_identity;
    HttpClient& m_client;
};
