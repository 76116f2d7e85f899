/*
 * Walks the configured rescue URLs in order, turns each into one or more addresses to ask, and
 * returns the first document that opens, carries a good signature and has members of the right
 * kind. The path is fetchOn, expandOn, loadOn, readDocumentOn, which in turn uses decryptOn and
 * verifyOn; the class's methods forward to these functions. They share one State behind a shared
 * pointer, and a running coroutine holds its own copy of that pointer. A document accepted by way
 * of fetch, load or readDocument also replaces lastConfig.
 */
#include "api/rescue_config_service.h"

#include "api/dns_resolver.h"
#include "api/endpoint_overrides.h"
#include "api/envelope_crypto.h"
#include "api/http_client.h"
#include "api/ip_address.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/wire_json.h"

// Lives as long as the service or the last coroutine that uses it, so destroying the service
// during a download leaves the settings and the HTTP client valid for that download. lastConfig is
// written at the end of readDocumentOn, hence a later document that fails leaves the earlier
// configuration in place.
struct RescueConfigService::State {
    Settings settings;
    std::shared_ptr<DnsResolver> resolver;
    std::unique_ptr<HttpClient> http;
    EnvelopeCrypto crypto;
    std::optional<RescueConfig> lastConfig;
};

namespace {

using State = RescueConfigService::State;

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

[[noreturn]] void malformed(const char* what) {
    throw ArgumentError(std::string("malformed rescue document: ") + what);
}

// An absent member and an explicit null both read as a null string; a member of another kind, such
// as a number, throws and names the field.
QString stringField(const WireJson& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return {};
    if (!found->is_string()) malformed(name);
    return found->get<QString>();
}

// One wrong item rejects the whole list: ["a", 5] throws instead of yielding ["a"]. Absent and
// null both read as the empty list.
QStringList optionalTexts(const WireJson& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return {};
    if (!found->is_array()) malformed(name);
    QStringList texts;
    for (const WireJson& item : *found) {
        if (!item.is_string()) malformed(name);
        texts.append(item.get<QString>());
    }
    return texts;
}

// Cuts the blob by position: nonce in front, tag at the end, ciphertext between. A 40-byte blob
// leaves 40 − 12 − 16 = 12 bytes of ciphertext. Every std::exception on the way, a wrong key or
// tag included, becomes a warning and none, so callers test the result and need no handler.
std::optional<QString> decryptOn(const State& state, const QByteArray& blob) {
    try {
        // Has to come before the cuts: at 27 bytes the length passed to mid would be −1, which mid
        // takes as "up to the end". At exactly 28 the ciphertext is empty.
        if (blob.size() < RescueConfigService::kMinimumBlobBytes) throw CryptoError("blob too short");
        const QByteArray nonce = blob.left(EnvelopeCrypto::kNonceBytes);
        const QByteArray tag = blob.right(EnvelopeCrypto::kTagBytes);
        const QByteArray ciphertext = blob.mid(EnvelopeCrypto::kNonceBytes,
                                               blob.size() - EnvelopeCrypto::kNonceBytes - EnvelopeCrypto::kTagBytes);
        const QByteArray plaintext = state.crypto.aesGcmDecrypt(state.settings.rescueKey, ciphertext, nonce, tag, {});
        std::optional<QString> text = EnvelopeCrypto::decodeUtf8Strict(plaintext);
        if (!text) throw CryptoError("plaintext is not UTF-8");
        return text;
    } catch (const std::exception& error) {
        AppLog::warn("rescue: decrypt error: " + errorText(error));
    }
    return std::nullopt;
}

// Any failure to check counts as not signed: bad base64, a key of the wrong size and an exception
// from the crypto code all end in false, with a warning.
bool verifyOn(const State& state, const QByteArray& text, const QString& sig) {
    try {
        const std::optional<QByteArray> signature = EnvelopeCrypto::decodeBase64Strict(sig);
        if (!signature) throw CryptoError("signature is not base64");
        if (state.settings.rescuePublicKey.size() != EnvelopeCrypto::kKeyBytes)
            throw CryptoError("rescue public key has the wrong size");
        return state.crypto.ed25519Verify(state.settings.rescuePublicKey, text, *signature);
    } catch (const std::exception& error) {
        AppLog::warn("rescue: verify error: " + errorText(error));
    }
    return false;
}

// Fails in two ways, none or an exception, and fetchOn moves on to the next URL after either. The
// signature is checked before any endpoint is read, and the state is touched last.
std::optional<RescueConfig> readDocumentOn(State& state, const QByteArray& body, const QString& url) {
    // Strict base64 allows no white space, so a final line break in the served file would
    // otherwise spoil the whole document.
    const QByteArray text = body.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const std::optional<QByteArray> blob = EnvelopeCrypto::decodeBase64Strict(text);
    if (!blob) throw ArgumentError("rescue document is not base64");
    // decryptOn has the same limit for its direct callers; returning here spares a short answer
    // the two decryption warnings.
    if (blob->size() < RescueConfigService::kMinimumBlobBytes) return std::nullopt;

    const std::optional<QString> plaintext = decryptOn(state, *blob);
    if (!plaintext) {
        AppLog::warn("rescue: decryption failed from " + url);
        return std::nullopt;
    }
    const std::optional<WireJson> document = tryParseWire(plaintext->toUtf8());
    if (!document || !document->is_object()) throw ArgumentError("rescue document is not a JSON object");
    const auto endpoints = document->find("endpoints");
    const auto sig = document->find("sig");
    if (endpoints == document->end() || sig == document->end()) return std::nullopt;

    // Signed are exactly these two members in this order, as received.
    WireJson signedPart = WireJson::object();
    // The insertion order fixes the bytes that are signed, so swapping the two members would make
    // good signatures fail. Further top-level members are outside the signature and are not read
    // below.
    signedPart["endpoints"] = *endpoints;
    const auto doh = document->find("doh");
    // A missing "doh" is signed as null, so a document without the member and one with "doh": null
    // are checked against the same bytes.
    signedPart["doh"] = doh == document->end() ? WireJson(nullptr) : *doh;
    bool valid = false;
    if (sig->is_string())
        valid = verifyOn(state, toWireBytes(signedPart), sig->get<QString>());
    else
        AppLog::warn("rescue: verify error: signature is not a text");
    if (!valid) {
        AppLog::warn("rescue: invalid signature from " + url);
        return std::nullopt;
    }

    // A good signature does not vouch for the kinds of the members; a wrong one throws from here
    // on, before lastConfig changes.
    if (!endpoints->is_object()) malformed("endpoints");
    RescueConfig config;
    config.relayDomain = stringField(*endpoints, "relay_domain");
    config.relayIps = optionalTexts(*endpoints, "relay_ips");
    config.cf = stringField(*endpoints, "cf");
    config.cft = stringField(*endpoints, "cft");
    config.doh = optionalTexts(*document, "doh");
    state.lastConfig = config;
    AppLog::info("rescue: loaded from " + url);
    return config;
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle across the wait.
QCoro::Task<std::optional<RescueConfig>> loadOn(std::shared_ptr<State> state, QString url) {
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.path = url;
    QCoro::Task<HttpResponse> fetch = state->http->fetch(std::move(request));
    const HttpResponse response = co_await fetch;
    co_return readDocumentOn(*state, response.bytes, url);
}

// A name that resolves to two addresses gives two URLs with the same port and path, tried one
// after the other by fetchOn. An https URL keeps its name, since the server's certificate is
// checked against it. A resolver that throws is left to the caller.
QCoro::Task<QStringList> expandOn(std::shared_ptr<State> state, QString url) {
    const QUrl parsed(url);
    const QString host = parsed.host();
    if (isIpv4Literal(host) || parsed.scheme() == u"https") co_return QStringList{url};
    QCoro::Task<QStringList> resolving = state->resolver->resolve(host);
    const QStringList addresses = co_await resolving;
    if (addresses.isEmpty()) co_return QStringList{url};
    QStringList urls;
    for (const QString& address : addresses) urls.append(RescueConfigService::urlForIp(parsed, address));
    co_return urls;
}

// Strictly one request at a time, in the order of the settings, ending at the first configuration.
// A failed name skips that rescue URL; a failed or refused document skips one expanded URL.
QCoro::Task<std::optional<RescueConfig>> fetchOn(std::shared_ptr<State> state) {
    for (const QString& rescueUrl : std::as_const(state->settings.rescueUrls)) {
        QStringList expanded;
        QString resolveFailure;
        try {
            QCoro::Task<QStringList> expanding = expandOn(state, rescueUrl);
            expanded = co_await expanding;
        } catch (const std::exception& error) {
            resolveFailure = errorText(error);
        }
        // Null, not empty, marks "no failure": an exception with an empty message gives an empty
        // but non-null text and still counts as one.
        if (!resolveFailure.isNull()) {
            AppLog::warn("rescue: resolve failed (" + rescueUrl + "): " + resolveFailure);
            continue;
        }
        for (const QString& url : std::as_const(expanded)) {
            std::optional<RescueConfig> config;
            QString failure;
            try {
                QCoro::Task<std::optional<RescueConfig>> loading = loadOn(state, url);
                config = co_await loading;
            } catch (const std::exception& error) {
                failure = errorText(error);
            }
            if (!failure.isNull()) {
                AppLog::warn("rescue: fetch failed (" + url + "): " + failure);
                continue;
            }
            if (config) co_return config;
        }
    }
    co_return std::nullopt;
}

}  // namespace

// Copies the values as they stand at the call; a service built from them does not follow later
// changes of the overrides.
RescueConfigService::Settings RescueConfigService::Settings::fromOverrides() {
    const EndpointOverrides& overrides = EndpointOverrides::current();
    Settings settings;
    settings.rescueUrls = overrides.rescueUrls;
    settings.rescueKey = overrides.rescueKey;
    settings.rescuePublicKey = overrides.rescuePublicKey;
    settings.extraCaCertificates = overrides.extraCaCertificates;
    return settings;
}

RescueConfigService::RescueConfigService(Settings settings, std::shared_ptr<DnsResolver> resolver)
    : m_state(std::make_shared<State>()) {
    HttpClient::Options options;
    options.connectTimeout = kTimeout;
    options.sendTimeout = kTimeout;
    options.receiveTimeout = kTimeout;
    // The answer is base64 text, not JSON, and readDocumentOn works on the raw bytes.
    options.decodeJson = false;
    options.extraCaCertificates = settings.extraCaCertificates;
    m_state->http = std::make_unique<HttpClient>(std::move(options));
    // Comes after the certificates were copied into the options; moving the settings earlier would
    // leave that list empty.
    m_state->settings = std::move(settings);
    m_state->resolver = std::move(resolver);
}

RescueConfigService::~RescueConfigService() = default;

QCoro::Task<std::optional<RescueConfig>> RescueConfigService::fetch() {
    return fetchOn(m_state);
}

QCoro::Task<QStringList> RescueConfigService::expandUrl(QString url) {
    return expandOn(m_state, std::move(url));
}

QCoro::Task<std::optional<RescueConfig>> RescueConfigService::load(QString url) {
    return loadOn(m_state, std::move(url));
}

std::optional<RescueConfig> RescueConfigService::readDocument(const QByteArray& body, const QString& url) {
    return readDocumentOn(*m_state, body, url);
}

std::optional<QString> RescueConfigService::decrypt(const QByteArray& blob) const {
    return decryptOn(*m_state, blob);
}

bool RescueConfigService::verify(const QByteArray& text, const QString& sig) const {
    return verifyOn(*m_state, text, sig);
}

QString RescueConfigService::urlForIp(const QUrl& url, const QString& address) {
    QString text = "http://" + address;
    if (url.port() != -1) text += u':' + QString::number(url.port());
    return text + url.path(QUrl::FullyEncoded);
}

// The reference points into the shared state, so its content changes when a later document is
// accepted; copy it to keep one configuration.
const std::optional<RescueConfig>& RescueConfigService::lastConfig() const {
    return m_state->lastConfig;
}

const RescueConfigService::Settings& RescueConfigService::settings() const {
    return m_state->settings;
}
