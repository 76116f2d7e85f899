/*
 * Asks the service for a handshake session and turns its JSON reply into a HandshakeAnswer, or
 * throws ApiException. A call to init builds the request, sends it through the private HTTP client
 * and passes the decoded body to readHandshakeAnswer, which checks first the shape and then the
 * signature. Transport failures take another path: they are counted for endpoint health and
 * reworded by requestError. The signing keys serve twice, as the ids offered in the request and as
 * the table the reply's signature is checked against.
 */
#include "api/handshake_api.h"

#include "api/accept_language.h"
#include "api/api_errors.h"
#include "api/api_exception.h"
#include "api/endpoint_health_interceptor.h"
#include "api/endpoint_overrides.h"
#include "api/http_client.h"
#include "api/transport_error.h"
#include "core/app_config.h"
#include "core/errors.h"

namespace {

// For replies that arrived but cannot be accepted. They are marked as not transient, unlike the
// failures in requestError, where isTransientError decides.
ApiException handshakeError(QString message, std::optional<WireJson> cause = std::nullopt) {
    ApiException::Fields fields;
    fields.message = std::move(message);
    if (cause) fields.cause = std::move(*cause);
    fields.transient = false;
    return ApiException(std::move(fields));
}

// A failed handshake request as an ApiException, in the words of the
// service when its answer has them.
ApiException requestError(const TransportError& error) {
    ApiException::Fields fields;
    const WireJson* body = error.response() ? &error.response()->body : nullptr;
    // The message is chosen in steps: the fixed text, then the transport's message if it has one,
    // then the body's "message" if that is a string. A 403 with
    // {"message":"blocked","error_code":"E1"} gives message "blocked" and code "E1".
    fields.message = error.message().isEmpty() ? QStringLiteral("handshake failed") : error.message();
    if (body && body->is_object()) {
        const auto message = body->find("message");
        if (message != body->end() && message->is_string()) fields.message = message->get<QString>();
        const auto code = body->find("error_code");
        if (code != body->end() && code->is_string()) fields.code = code->get<QString>();
    }
    if (body) fields.cause = *body;
    fields.statusCode = error.statusCode();
    if (const auto& wrapped = error.error())
        fields.details = exceptionTypeName(*wrapped) + ": " + truncateErrorDetail(QString::fromUtf8(wrapped->what()));
    fields.transient = isTransientError(error);
    return ApiException(std::move(fields));
}

bool isStringMember(const WireJson& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string();
}

// The service signs "<server_pub_b64>.<session_id>" with one of the keys the
// client named. An unsigned answer is only good enough over TLS.
void checkSignature(const WireJson& answer, const QString& serverPublicKey, const QString& sessionId, bool plaintext,
                    const HandshakeApi::SigningKeys& keys, const EnvelopeCrypto& crypto) {
    if (isStringMember(answer, "sig") && isStringMember(answer, "sig_kid")) {
        const QString kid = answer["sig_kid"].get<QString>();
        // Points into keys, so the list must outlive the check. If an id occurs twice, the last
        // entry wins.
        const QByteArray* publicKey = nullptr;
        for (const auto& [id, key] : keys)
            if (id == kid) publicKey = &key;
        if (!publicKey) throw handshakeError("unknown handshake sig_kid: " + kid);
        const std::optional<QByteArray> signature = EnvelopeCrypto::decodeBase64Strict(answer["sig"].get<QString>());
        // Undecodable base64, a false result and an exception from the verifier all end in the
        // same "signature invalid" error.
        bool valid = false;
        try {
            valid = signature &&
                    crypto.ed25519Verify(*publicKey, (serverPublicKey + u'.' + sessionId).toUtf8(), *signature);
        } catch (const std::exception&) {
            valid = false;
        }
        if (!valid) throw handshakeError(QStringLiteral("handshake signature invalid"));
        return;
    }
    if (plaintext) throw handshakeError(QStringLiteral("handshake not signed (plaintext requires signature)"));
}

}  // namespace

// Only the keys are moved out of settings, so the base URL, certificates and timeouts are still
// there for jsonApiClientOptions.
HandshakeApi::HandshakeApi(Settings settings) : m_signingKeys(std::move(settings.signingKeys)) {
    m_client = std::make_unique<HttpClient>(jsonApiClientOptions(settings));
}

// Defined here because the header only forward-declares HttpClient, and unique_ptr needs the
// complete type to delete it.
HandshakeApi::~HandshakeApi() = default;

QString HandshakeApi::baseUrl() const {
    return m_client->baseUrl();
}

void HandshakeApi::setBaseUrl(const QString& baseUrl) {
    m_client->setBaseUrl(baseUrl);
}

QCoro::Task<HandshakeAnswer> HandshakeApi::init(QString clientPublicKeyBase64) {
    // Local copies, so nothing after the co_await reads a member: the reply is judged by the keys
    // that were offered, even if this object has changed or gone meanwhile.
    const SigningKeys keys = m_signingKeys;
    const EnvelopeCrypto crypto = m_crypto;

    WireJson kids = WireJson::array();
    for (const auto& entry : keys) kids.push_back(entry.first);
    WireJson body = WireJson::object();
    body["client_pub_b64"] = clientPublicKeyBase64;
    body["sig_kids"] = std::move(kids);

    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = QString::fromLatin1(kPath);
    request.headers.set(QStringLiteral("Accept-Language"), buildAcceptLanguage());
    request.data = std::move(body);
    // The base URL this handshake goes to decides whether a signature is required
    // (a scheme is the same in any case).
    const bool plaintext = m_client->baseUrl().startsWith(u"http://", Qt::CaseInsensitive);

    std::optional<HttpResponse> response;
    std::optional<TransportError> failure;
    try {
        QCoro::Task<HttpResponse> exchange = m_client->fetch(std::move(request));
        response.emplace(co_await exchange);
    } catch (TransportError& error) {
        failure.emplace(std::move(error));
    }
    if (failure) {
        // The counter is optional. This client has no interceptors that could count the failure,
        // so it is done here.
        if (EndpointHealthCounter* counter = EndpointHealthCounter::instance()) counter->countFailure(*failure);
        throw requestError(*failure);
    }

    co_return readHandshakeAnswer(response->body, plaintext, keys, crypto);
}

HandshakeAnswer readHandshakeAnswer(const WireJson& answer, bool plaintext, const HandshakeApi::SigningKeys& keys,
                                    const EnvelopeCrypto& crypto) {
    if (answer.is_null()) throw handshakeError(QStringLiteral("empty handshake response"));
    // Each member is looked up before it is read. An "expires_at" of 1700000000 passes, while
    // "1700000000" as a string or 1.5 is refused as malformed.
    const bool complete = answer.is_object() && isStringMember(answer, "session_id") &&
                          isStringMember(answer, "server_pub_b64") && isStringMember(answer, "kid") &&
                          answer.contains("expires_at") && answer["expires_at"].is_number_integer();
    if (!complete) throw handshakeError(QStringLiteral("malformed handshake response"), answer);

    HandshakeAnswer result;
    result.sessionId = answer["session_id"].get<QString>();
    result.serverPublicKey = answer["server_pub_b64"].get<QString>();
    result.kid = answer["kid"].get<QString>();
    result.expiresAt = jsonInt(answer["expires_at"]);
    // Must come before the return, so that callers never receive an answer that failed the check.
    checkSignature(answer, result.serverPublicKey, result.sessionId, plaintext, keys, crypto);
    return result;
}

std::unique_ptr<HandshakeApi> createHandshakeApi() {
    const EndpointOverrides& endpoints = EndpointOverrides::current();
    // The three timeouts are not set here and keep the default of kTimeout, 10 seconds.
    HandshakeApi::Settings settings;
    settings.baseUrl = AppConfig::baseUrl();
    settings.signingKeys = endpoints.handshakeSigningKeys;
    settings.extraCaCertificates = endpoints.extraCaCertificates;
    return std::make_unique<HandshakeApi>(std::move(settings));
}
