#include "api/app_envelope.h"

#include "api/api_errors.h"
#include "api/api_exception.h"
#include "api/device_identity_service.h"
#include "api/envelope_session_service.h"
#include "api/http_client.h"
#include "api/session_service_interface.h"
#include "api/vpn_connection_interface.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/service_registry.h"

#include <algorithm>

namespace {

const QString kAppPrefix = QStringLiteral("/api/v1/app/");
const QString kHandshakePath = QStringLiteral("/api/v1/app/handshake/init");
const QString kRegisterPath = QStringLiteral("/api/v1/app/device/register");
const QString kPingPath = QStringLiteral("/api/v1/app/ping");
const QStringList kSigningHeaders{"X-Device-Id", "X-Device-Sig", "X-Device-Nonce", "X-Device-Timestamp",
                                  "X-Device-SecretVer"};

bool isEnvelopedPath(const QString& path) {
    return path.startsWith(kAppPrefix) && path != kHandshakePath;
}

bool looksSealed(const WireJson& body) {
    return body.is_object() && body.contains("c") && body.contains("n") && body.contains("t");
}

QString extraText(const HttpRequest& request, const char* name) {
    const auto found = request.extras.find(name);
    return found != request.extras.end() && found->is_string() ? found->get<QString>() : QString();
}

// Keeps a caught exception alive behind a plain exception pointer.
std::shared_ptr<const std::exception> keepException(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
        auto owner = std::make_shared<std::exception_ptr>(thrown);
        return std::shared_ptr<const std::exception>(owner, &error);
    } catch (...) {
        return std::make_shared<const std::runtime_error>("unknown error");
    }
}

// An ApiException stays what it is; anything else becomes `message`.
ApiException asApiException(const std::exception_ptr& thrown, const QString& message) {
    try {
        std::rethrow_exception(thrown);
    } catch (const ApiException& error) {
        return error;
    } catch (const TransportError& error) {
        ApiException::Fields fields;
        fields.message = message;
        fields.cause = keepException(thrown);
        fields.transient = isTransientError(error);
        return ApiException(std::move(fields));
    } catch (...) {
        ApiException::Fields fields;
        fields.message = message;
        fields.cause = keepException(thrown);
        fields.transient = false;
        return ApiException(std::move(fields));
    }
}

LogError redacted(const std::exception_ptr& thrown) {
    return LogError(redactForLog(exceptionText(thrown)));
}

// A plain-HTTP relay port gives no integrity of its own: there an answer to
// a sealed request must be sealed too, or anyone on the path could write it.
bool overPlainHttp(const HttpRequest& request) {
    return request.uri().scheme() == u"http";
}

// The error without the answer's body, so nothing later reads its code or message.
TransportError withoutBody(TransportError error) {
    std::optional<HttpResponse> response = error.response();
    if (response) {
        response->body = WireJson();
        response->bytes.clear();
    }
    return TransportError(error.request(), error.kind(), error.message(), std::move(response), error.error());
}

bool isSignedIn() {
    const SessionServiceInterface* session = ServiceRegistry::instance().find<SessionServiceInterface>();
    return session && session->isSignedIn();
}

}  // namespace

WireJson requestBodyMap(const std::optional<WireJson>& body) {
    if (!body || body->is_null()) return WireJson::object();
    if (body->is_object()) return *body;
    ApiException::Fields fields;
    fields.message = QStringLiteral("invalid request body");
    fields.transient = false;
    throw ApiException(std::move(fields));
}

QString canonicalQuery(QStringView query) {
    QStringList parts;
    for (QStringView part : query.split(u'&'))
        if (!part.isEmpty()) parts.append(part.toString());
    std::sort(parts.begin(), parts.end());
    return parts.join(u'&');
}

QString envelopeRequestPath(const HttpRequest& request) {
    return request.uri().path(QUrl::FullyEncoded);
}

const QStringList& authErrorCodes() {
    static const QStringList codes{"APP_AUTH_MISSING_TOKEN",   "APP_AUTH_INVALID_TOKEN", "APP_AUTH_DEVICE_MISMATCH",
                                   "APP_AUTH_SCOPE_FORBIDDEN", "APP_AUTH_USER_BANNED",   "APP_DEV_STATUS_KICKED",
                                   "APP_DEV_STATUS_BANNED"};
    return codes;
}

AppEnvelope::AppEnvelope(EnvelopeSessionService& sessions, DeviceIdentityService& identity, HttpClient& client)
    : m_sessions(sessions), m_identity(identity), m_client(client) {}

QCoro::Task<RequestStep> AppEnvelope::onRequest(HttpRequest request) {
    // The path and the query come from one parse of the URI.
    const QUrl uri = request.uri();
    const QString path = uri.path(QUrl::FullyEncoded);
    if (!isEnvelopedPath(path)) co_return request;

    EnvelopeSessionService& sessions = m_sessions;
    DeviceIdentityService& identity = m_identity;
    std::exception_ptr failure;
    try {
        WireJson body = requestBodyMap(request.data);
        const QString query = canonicalQuery(uri.query(QUrl::FullyEncoded));
        // Serialised once: the signature covers exactly the bytes that are sealed.
        const QByteArray bytes = toWireBytes(body);
        if (path != kRegisterPath && path != kPingPath) {
            QCoro::Task<HttpHeaders> signing = identity.signRequest(query, path, bytes);
            const HttpHeaders headers = co_await signing;
            for (const auto& [name, value] : headers.entries()) request.headers.set(name, value);
        }
        QCoro::Task<WireJson> sealing = sessions.sealText(query, path, bytes);
        request.data = co_await sealing;
        request.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        request.extras["app_path"] = path;
        request.extras["app_query"] = query;
        request.extras["app_plain_body"] = std::move(body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return request;

    AppLog::error(QStringLiteral("AppEnvelope onRequest failed"), redacted(failure));
    ApiException rejection = asApiException(failure, QStringLiteral("app envelope failed"));
    const QString message = rejection.message();
    co_return TransportError(std::move(request), TransportErrorKind::unknown, message, std::nullopt,
                             wrapError(std::move(rejection)));
}

QCoro::Task<ResponseStep> AppEnvelope::onResponse(HttpResponse response) {
    const auto sealedFor = response.request.extras.find("app_path");
    if (sealedFor == response.request.extras.end() || !sealedFor->is_string()) co_return response;

    std::exception_ptr failure;
    if (looksSealed(response.body)) {
        try {
            response.body =
                m_sessions.open(extraText(response.request, "app_query"), response.body, sealedFor->get<QString>());
        } catch (...) {
            failure = std::current_exception();
        }
    } else if (overPlainHttp(response.request) && !response.bytes.isEmpty()) {
        failure = std::make_exception_ptr(std::runtime_error("unsealed answer over plain HTTP"));
    }
    if (!failure) co_return response;

    AppLog::error(QStringLiteral("AppEnvelope decrypt failed"), redacted(failure));
    ApiException rejection = asApiException(failure, QStringLiteral("app decrypt failed"));
    const QString message = rejection.message();
    HttpRequest request = response.request;
    co_return TransportError(std::move(request), TransportErrorKind::unknown, message, std::move(response),
                             wrapError(std::move(rejection)));
}

QCoro::Task<ErrorStep> AppEnvelope::onError(TransportError error) {
    const QString path = envelopeRequestPath(error.request());
    if (!isEnvelopedPath(path)) co_return error;

    bool opened = false;
    if (error.response() && looksSealed(error.response()->body)) {
        HttpResponse response = *error.response();
        try {
            response.body = m_sessions.open(extraText(error.request(), "app_query"), response.body, path);
            error = TransportError(error.request(), error.kind(), error.message(), std::move(response), error.error());
            opened = true;
        } catch (const std::exception& failure) {
            AppLog::warn("AppEnvelope onError decrypt failed: " + redactForLog(QString::fromUtf8(failure.what())));
        }
    }

    std::optional<QString> code;
    std::optional<bool> terminal;
    if (error.response() && error.response()->body.is_object()) {
        const WireJson& body = error.response()->body;
        if (const auto found = body.find("error_code"); found != body.end() && found->is_string())
            code = found->get<QString>();
        if (const auto found = body.find("terminal"); found != body.end() && found->is_boolean())
            terminal = found->get<bool>();
    }
    if (!code) co_return error;

    // Over plain http anyone on the path can write an unsealed error body.
    // It may only start a new handshake (the service cannot seal for a
    // session it does not know); it never ends the session or touches the
    // device, and its code does not reach the caller.
    if (overPlainHttp(error.request()) && !opened &&
        (*code != u"APP_ENC_UNKNOWN_SID" || error.request().extraFlag("app_retry_done"))) {
        AppLog::warn("AppEnvelope: unsealed error answer over plain HTTP ignored (" + redactForLog(code->left(64)) +
                     ")");
        co_return withoutBody(std::move(error));
    }

    QCoro::Task<ErrorStep> recovering = recover(std::move(error), *code, terminal);
    co_return co_await recovering;
}

QCoro::Task<ErrorStep> AppEnvelope::recover(TransportError error, QString code, std::optional<bool> terminal) {
    Recovery recovery = Recovery::authError;
    if (!error.request().extraFlag("app_retry_done")) {
        if (code == u"APP_ENC_UNKNOWN_SID" || code == u"APP_ENC_DECRYPT_FAIL")
            recovery = Recovery::rehandshake;
        else if (code == u"APP_ENC_TIMESTAMP_SKEW" || code == u"APP_ENC_NONCE_REPLAY" ||
                 code == u"APP_DEV_TIMESTAMP_SKEW" || code == u"APP_DEV_NONCE_REPLAY")
            recovery = Recovery::resend;
        else if (code == u"APP_DEV_UNKNOWN")
            recovery = isSignedIn() ? Recovery::forcedAuthError : Recovery::reregister;
        else if (code == u"APP_DEV_SIG_INVALID")
            recovery = Recovery::rotateSecret;
    }

    if (recovery == Recovery::authError || recovery == Recovery::forcedAuthError) {
        QCoro::Task<> handling =
            handleAuthError(code, terminal, error.request(), recovery == Recovery::forcedAuthError);
        co_await handling;
        co_return error;
    }

    EnvelopeSessionService& sessions = m_sessions;
    DeviceIdentityService& identity = m_identity;
    std::exception_ptr failure;
    try {
        if (recovery == Recovery::rehandshake) {
            QCoro::Task<EnvelopeSession> rehandshake = sessions.rehandshake();
            co_await rehandshake;
        } else if (recovery == Recovery::reregister) {
            QCoro::Task<> forgetting = identity.forget();
            co_await forgetting;
            QCoro::Task<DeviceIdentity> registering = identity.ensureRegistered();
            co_await registering;
        } else if (recovery == Recovery::rotateSecret) {
            QCoro::Task<DeviceIdentity> rotating = identity.rotateSecret();
            co_await rotating;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLog::error("AppEnvelope recovery failed for " + code, redacted(failure));
        QCoro::Task<> handling = handleAuthError(code, terminal, error.request(), false);
        co_await handling;
        co_return error;
    }

    QCoro::Task<ErrorStep> resending = retry(error.request());
    co_return co_await resending;
}

QCoro::Task<ErrorStep> AppEnvelope::retry(HttpRequest request) {
    request.extras["app_retry_done"] = true;
    if (const auto plain = request.extras.find("app_plain_body"); plain != request.extras.end()) request.data = *plain;
    for (const char* name : {"app_path", "app_query", "app_plain_body"}) request.extras.erase(name);
    for (const QString& header : kSigningHeaders) request.headers.remove(header);

    std::optional<HttpResponse> answer;
    std::optional<TransportError> replaced;
    std::exception_ptr thrown;
    try {
        QCoro::Task<HttpResponse> resend = m_client.fetch(request);
        answer.emplace(co_await resend);
    } catch (TransportError& error) {
        replaced.emplace(std::move(error));
    } catch (...) {
        thrown = std::current_exception();
    }
    if (answer) co_return std::move(*answer);
    if (replaced) co_return std::move(*replaced);
    AppLog::error(QStringLiteral("AppEnvelope retry threw"), redacted(thrown));
    co_return TransportError(std::move(request), TransportErrorKind::unknown, exceptionText(thrown), std::nullopt,
                             keepException(thrown));
}

QCoro::Task<> AppEnvelope::handleAuthError(QString code, std::optional<bool> terminal, HttpRequest request,
                                           bool forced) {
    if (!forced) {
        if (!authErrorCodes().contains(code) || terminal == false) co_return;
        if (code == u"APP_AUTH_MISSING_TOKEN" && !request.headers.contains(u"Authorization")) {
            AppLog::warn("bare request rejected (" + code + QStringLiteral(") — session left intact: ") +
                         request.requestPath());
            co_return;
        }
    }
    if (request.extraFlag("app_mgmt_token")) {
        AppLog::warn("mgmt token rejected (" + code + QStringLiteral(") — leaving session intact"));
        co_return;
    }
    SessionServiceInterface* session = ServiceRegistry::instance().find<SessionServiceInterface>();
    if (!session) co_return;
    if (code == u"APP_DEV_STATUS_KICKED" || code == u"APP_DEV_STATUS_BANNED") {
        if (auto* vpn = ServiceRegistry::instance().find<VpnConnectionInterface>()) {
            const VpnStatus status = vpn->status();
            if (status == VpnStatus::connected || status == VpnStatus::connecting)
                fireAndForget(vpn->disconnectTunnel());
        }
    }
    QCoro::Task<> clearing = session->clearSession(code, request.requestPath());
    co_await clearing;
}
