/*
 * Keeps the service side of an encrypted request envelope. A handshake agrees on a session key;
 * later requests under the app prefix are checked for session, time and nonce, decrypted, and on
 * most paths checked for a device signature. A script, the device handlers or the built-in service
 * then answers, and the answer is sealed under the same key. Sessions, devices, seen nonces and
 * forced codes are shared by these steps, so a client has to shake hands first and register a
 * device before it can sign. Devices can be exported as JSON and restored; sessions cannot.
 */
#include "fake_envelope.h"

#include "fake_crypto.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace {

const QString kAppPrefix = QStringLiteral("/api/v1/app/");
const QString kHandshakePath = QStringLiteral("/api/v1/app/handshake/init");
const QString kDeviceRegisterPath = QStringLiteral("/api/v1/app/device/register");
const QString kRefreshPath = QStringLiteral("/api/v1/app/device/refresh");
const QString kHeartbeatPath = QStringLiteral("/api/v1/app/device/heartbeat");
const QString kConnectionPath = QStringLiteral("/api/v1/app/device/connection");
const QString kPingPath = QStringLiteral("/api/v1/app/ping");
const QByteArray kKeyInfo = "v2board-app-aes256-gcm";

// The two limit codes give 429 and envelope codes give 400; everything else, which includes the
// remaining device codes, gives 401.
int statusFor(const QString& code) {
    if (code.startsWith(u"APP_ENC_")) return 400;
    if (code == u"APP_HANDSHAKE_LIMIT" || code == u"APP_DEV_RATE_LIMITED") return 429;
    return 401;
}

FakeAnswer jsonAnswer(int status, const FakeJson& json) {
    const std::string text = json.dump();
    return FakeAnswer::raw(status, QByteArray(text.data(), qsizetype(text.size())), "application/json");
}

FakeAnswer plainError(const QString& code) {
    return FakeAnswer::error(statusFor(code), code, "envelope check failed: " + code);
}

std::optional<QByteArray> decodeBase64(const FakeJson& value) {
    if (!value.is_string()) return std::nullopt;
    const QByteArray text = QByteArray::fromStdString(value.get<std::string>());
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Comparing with a fresh encoding refuses other spellings of the same bytes, such as missing
    // padding.
    if (!decoded || decoded.decoded.toBase64() != text) return std::nullopt;
    return decoded.decoded;
}

std::string stdString(const QByteArray& bytes) {
    return bytes.toStdString();
}

QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

// Exactly `length` lower-case hex digits.
bool isLowerHex(const QByteArray& value, qsizetype length) {
    return value.size() == length && std::all_of(value.begin(), value.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// One to `maxLength` decimal digits.
bool isDigits(const QByteArray& value, qsizetype maxLength) {
    return !value.isEmpty() && value.size() <= maxLength &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

FakeEnvelope::FakeEnvelope(QByteArray signingPrivateKey, QString signingKeyId)
    : m_signingPrivateKey(std::move(signingPrivateKey)), m_signingKeyId(std::move(signingKeyId)) {}

// A clock set by the test replaces the system time, and expiry, skew and time stamps all read it
// here.
qint64 FakeEnvelope::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

// Both sides must build the same text whatever the order of the parameters: "b=2&&a=1" becomes
// "a=1&b=2". Parts are sorted as they are encoded, without decoding them.
QString FakeEnvelope::canonicalQuery(const QString& query) {
    QStringList parts = query.split(u'&', Qt::SkipEmptyParts);
    std::sort(parts.begin(), parts.end());
    return parts.join(u'&');
}

// The next sealed request under an old session id is answered with APP_ENC_UNKNOWN_SID, until the
// client shakes hands again.
void FakeEnvelope::forgetSessions() {
    m_sessions.clear();
}

// The counter for new ids goes on, so a device registered afterwards does not get the id of a
// forgotten one.
void FakeEnvelope::forgetDevices() {
    m_devices.clear();
}

// The old secret moves to the previous ones, so the client's ordinary requests now fail with
// APP_DEV_SIG_INVALID while a refresh signed with the old secret still passes.
void FakeEnvelope::changeExpectedSecret(const QString& deviceId) {
    auto found = m_devices.find(deviceId);
    if (found == m_devices.end()) return;
    found->previous.append({found->secret, found->version});
    found->secret = hex(FakeCrypto::randomBytes(32));
    found->version += 1;
}

// An empty path applies to every path. A count of zero or less is never used up, because
// takeForced only counts down positive ones.
void FakeEnvelope::forceCode(QString code, int times, QString path) {
    m_forced.append(Forced{std::move(code), times, std::move(path)});
}

std::optional<QByteArray> FakeEnvelope::sessionKey(const QString& sessionId) const {
    const auto found = m_sessions.constFind(sessionId);
    if (found == m_sessions.constEnd()) return std::nullopt;
    return found->key;
}

std::optional<FakeEnvelope::Device> FakeEnvelope::device(const QString& deviceId) const {
    const auto found = m_devices.constFind(deviceId);
    if (found == m_devices.constEnd()) return std::nullopt;
    return *found;
}

// The oldest entry that fits the path wins. With a count of 2 it serves two requests and is
// removed on the second.
std::optional<QString> FakeEnvelope::takeForced(const QString& path) {
    for (qsizetype i = 0; i < m_forced.size(); ++i) {
        Forced& forced = m_forced[i];
        if (!forced.path.isEmpty() && forced.path != path) continue;
        // Copied, because removeAt below ends the life of the entry the reference points to.
        const QString code = forced.code;
        if (forced.remaining > 0 && --forced.remaining == 0) m_forced.removeAt(i);
        return code;
    }
    return std::nullopt;
}

// Creates a fresh key pair and session for each accepted call. The mode switches spoil one aspect
// at a time: the expiry, the kid member, or the signature and its key id.
FakeAnswer FakeEnvelope::handshake(FakeRequest& request) {
    // Counts refused handshakes as well, so the number in "kid" may skip values.
    ++m_handshakes;
    if (m_mode == HandshakeMode::limit) return FakeAnswer::error(429, "APP_HANDSHAKE_LIMIT", "too many handshakes");
    if (m_mode == HandshakeMode::hang) {
        FakeAnswer never = FakeAnswer::error(504, "HANG", "never sent");
        // The delay stands in for silence: the endpoint holds the answer back for a day, longer
        // than a client would wait.
        never.delay = std::chrono::hours(24);
        return never;
    }
    const FakeJson body = request.json();
    const std::optional<QByteArray> clientKey =
        body.is_object() && body.contains("client_pub_b64") ? decodeBase64(body["client_pub_b64"]) : std::nullopt;
    // An X25519 public key is 32 bytes long, so any other length is refused before OpenSSL sees
    // it.
    if (!clientKey || clientKey->size() != 32) return plainError("APP_ENC_MALFORMED");
    const FakeCrypto::KeyPair pair = FakeCrypto::x25519KeyPair();
    const std::optional<QByteArray> secret = FakeCrypto::x25519(pair.privateKey, *clientKey);
    if (!secret) return plainError("APP_ENC_MALFORMED");

    // Twelve random bytes give 24 hex digits, so an id has 25 characters. seal writes it into JSON
    // without escaping and relies on this alphabet.
    const QString sessionId = "s" + hex(FakeCrypto::randomBytes(12));
    const qint64 expiresAt = now() + (m_mode == HandshakeMode::shortExpiry ? kShortExpirySeconds : m_lifetime.count());
    // The session id is the HKDF salt, so the client can derive the same key only after it has
    // read the id from the answer.
    m_sessions.insert(sessionId, Session{FakeCrypto::hkdfSha256(*secret, sessionId.toUtf8(), kKeyInfo, 32), expiresAt});

    const QByteArray serverKey = pair.publicKey.toBase64();
    FakeJson answer = FakeJson::object();
    answer["session_id"] = sessionId.toStdString();
    answer["server_pub_b64"] = stdString(serverKey);
    if (m_mode != HandshakeMode::missingMember) answer["kid"] = "k" + std::to_string(m_handshakes);
    answer["expires_at"] = expiresAt;
    if (m_mode != HandshakeMode::unsignedAnswer) {
        // The signature covers the base64 text of the server key, a dot and the session id, not
        // the raw key bytes.
        QByteArray message = serverKey + '.' + sessionId.toUtf8();
        // The signature is then a genuine one over a different message, so only verifying it
        // reveals the fault.
        if (m_mode == HandshakeMode::badSignature) message += '!';
        answer["sig"] = stdString(FakeCrypto::ed25519Sign(m_signingPrivateKey, message).toBase64());
        answer["sig_kid"] = m_mode == HandshakeMode::unknownKeyId ? "sig_unknown" : m_signingKeyId.toStdString();
    }
    return jsonAnswer(200, answer);
}

// Request checks run from the envelope inwards, and the first failure decides the code. Handshakes
// and paths outside the app prefix bypass the envelope altogether.
FakeAnswer FakeEnvelope::answer(FakeRequest& request, const Scripted& scripted, const BuiltIn& builtIn) {
    const QString path = request.path;
    if (path == kHandshakePath) return handshake(request);
    if (!path.startsWith(kAppPrefix)) return scripted(request).value_or(builtIn(request));

    const FakeJson body = request.json();
    // One of these four members is enough to treat the body as an envelope; "ts" alone is not.
    const bool envelopeShaped =
        body.is_object() && (body.contains("sid") || body.contains("n") || body.contains("c") || body.contains("t"));
    if (!envelopeShaped) {
        if (!m_required) return scripted(request).value_or(builtIn(request));
        return plainError(request.body.trimmed().isEmpty() ? "APP_ENC_EMPTY_BODY" : "APP_ENC_MALFORMED");
    }
    const bool wellFormed = body["sid"].is_string() && body["n"].is_string() && body["c"].is_string() &&
                            body["t"].is_string() && body.contains("ts") && body["ts"].is_number_integer();
    if (!wellFormed) return plainError("APP_ENC_MALFORMED");

    const QString sessionId = QString::fromStdString(body["sid"].get<std::string>());
    const auto session = m_sessions.constFind(sessionId);
    // A session is already over in the second it expires: with an expiry of 1000 it works at 999
    // and is unknown at 1000.
    if (session == m_sessions.constEnd() || now() >= session->expiresAt) return plainError("APP_ENC_UNKNOWN_SID");
    const qint64 ts = body["ts"].get<qint64>();
    // The difference counts in both directions, and one of exactly kSkewSeconds still passes.
    if (std::llabs(now() - ts) > kSkewSeconds) return plainError("APP_ENC_TIMESTAMP_SKEW");
    const QString nonceKey = sessionId + u'|' + QString::fromStdString(body["n"].get<std::string>());
    if (m_seenEnvelopeNonces.contains(nonceKey)) return plainError("APP_ENC_NONCE_REPLAY");
    // The nonce is spent before decryption, so a request that fails further down cannot be
    // repeated with the same one. The session id in the key lets different sessions use equal
    // nonces.
    m_seenEnvelopeNonces.insert(nonceKey);

    const std::optional<QByteArray> nonce = decodeBase64(body["n"]);
    const std::optional<QByteArray> ciphertext = decodeBase64(body["c"]);
    const std::optional<QByteArray> tag = decodeBase64(body["t"]);
    if (!nonce || !ciphertext || !tag) return plainError("APP_ENC_MALFORMED");
    const QString query = canonicalQuery(request.query);
    // The parts are joined without separators and without a question mark. With a shortened id
    // "s1f", time 1700000000, path "/api/v1/app/ping" and query "b=2&a=1" the text is
    // "s1f1700000000POST/api/v1/app/pinga=1&b=2". The client must build the same bytes or the tag
    // does not verify.
    const QByteArray aad = (sessionId + QString::number(ts) + "POST" + path + query).toUtf8();
    const std::optional<QByteArray> plaintext = FakeCrypto::aesGcmOpen(session->key, *nonce, *ciphertext, *tag, aad);
    if (!plaintext) return plainError("APP_ENC_DECRYPT_FAIL");
    // With exceptions switched off, invalid JSON yields a discarded value, which is not an object
    // and is refused on the next line.
    const FakeJson opened = FakeJson::parse(plaintext->begin(), plaintext->end(), nullptr, false);
    if (!opened.is_object()) return plainError("APP_ENC_MALFORMED");

    // Set only after decryption has succeeded, so a script or handler that sees the sealed flag
    // can rely on the opened body.
    request.sealed = true;
    request.sessionId = sessionId;
    request.opened = opened;
    request.plaintext = *plaintext;

    // A forced code comes before the device check, so it needs no device headers and leaves the
    // device nonce unused; the envelope nonce is spent by now.
    if (const std::optional<QString> code = takeForced(path)) return errorAnswer(*code, sessionId, path, request.query);
    // A device that registers has no secret to sign with yet, and ping needs none. Refresh also
    // accepts earlier secrets, so a client that lost the last answer can recover.
    if (path != kDeviceRegisterPath && path != kPingPath) {
        if (const std::optional<QString> code = deviceCheck(request, *plaintext, path == kRefreshPath))
            return errorAnswer(*code, sessionId, path, request.query);
    }
    // A script goes before the device handlers, so a scripted register or refresh answer leaves
    // the stored devices unchanged.
    const std::optional<FakeAnswer> script = scripted(request);
    if (script) return seal(*script, sessionId, path, request.query);
    if (path == kDeviceRegisterPath || path == kRefreshPath || path == kHeartbeatPath || path == kConnectionPath)
        return seal(deviceAnswer(path, request), sessionId, path, request.query);
    return seal(builtIn(request), sessionId, path, request.query);
}

// Returns the code of the first failed check, or none on success; in that case it also marks the
// request as verified and notes the time the device was seen.
std::optional<QString> FakeEnvelope::deviceCheck(FakeRequest& request, const QByteArray& plaintext,
                                                 bool acceptPrevious) {
    const QByteArray id = request.header("X-Device-Id");
    const QByteArray signature = request.header("X-Device-Sig");
    const QByteArray nonce = request.header("X-Device-Nonce");
    const QByteArray timestamp = request.header("X-Device-Timestamp");
    const QByteArray version = request.header("X-Device-SecretVer");
    if (id.isEmpty() || signature.isEmpty() || nonce.isEmpty() || timestamp.isEmpty() || version.isEmpty())
        return QStringLiteral("APP_DEV_MISSING_HEADER");
    // Lower case matters because the signature is compared as text below. The digit limits keep
    // the conversions in range: nine digits fit an int and twelve a 64-bit integer.
    if (!isLowerHex(signature, 64) || !isLowerHex(nonce, 32) || !isDigits(timestamp, 12) || !isDigits(version, 9))
        return QStringLiteral("APP_DEV_MALFORMED");
    const auto device = m_devices.constFind(QString::fromUtf8(id));
    if (device == m_devices.constEnd()) return QStringLiteral("APP_DEV_UNKNOWN");
    if (std::llabs(now() - timestamp.toLongLong()) > kSkewSeconds) return QStringLiteral("APP_DEV_TIMESTAMP_SKEW");
    const QString nonceKey = QString::fromUtf8(id + '|' + nonce);
    if (m_seenDeviceNonces.contains(nonceKey)) return QStringLiteral("APP_DEV_NONCE_REPLAY");
    // Spent before the signature is checked, so even a request with a wrong signature uses up its
    // nonce.
    m_seenDeviceNonces.insert(nonceKey);

    // Seven lines joined by newlines: method, path, sorted query, hash of the body, time, nonce
    // and secret version. The hash is over the decrypted body, not the envelope, and an empty
    // query leaves its line empty.
    const QByteArray canonical = "POST\n" + request.path.toUtf8() + '\n' + canonicalQuery(request.query).toUtf8() +
                                 '\n' + FakeCrypto::sha256(plaintext).toHex() + '\n' + timestamp + '\n' + nonce + '\n' +
                                 version;
    QList<std::pair<QString, int>> candidates{{device->secret, device->version}};
    if (acceptPrevious) candidates += device->previous;
    for (const auto& [secret, secretVersion] : candidates) {
        // The version header picks the secret, so an old secret sent under the current version
        // does not pass.
        if (version.toInt() != secretVersion) continue;
        // The HMAC key is the secret's hex text as the client received it, not the bytes it stands
        // for.
        if (FakeCrypto::hmacSha256(secret.toUtf8(), canonical).toHex() == signature) {
            request.deviceId = device->id;
            request.signatureVerified = true;
            m_devices[device->id].lastSeenAt = now();
            return std::nullopt;
        }
    }
    return QStringLiteral("APP_DEV_SIG_INVALID");
}

namespace {
// The facts a device tells of itself that its row in the device list shows.
void takeFacts(FakeJson& facts, const FakeJson& body, std::initializer_list<const char*> keys) {
    // Members that are absent, empty or not text are passed over, so a heartbeat without "country"
    // keeps the value known before.
    for (const char* key : keys)
        if (body.contains(key) && body[key].is_string() && !body[key].get<std::string>().empty())
            facts[key] = body[key];
}
}  // namespace

// Heartbeat and connection return early; register and refresh share the rest, which sets a new
// secret and stores the device.
FakeAnswer FakeEnvelope::deviceAnswer(const QString& path, const FakeRequest& request) {
    if (path == kHeartbeatPath) {
        // The check matters because operator[] would otherwise add an empty device under a missing
        // id.
        if (m_devices.contains(request.deviceId))
            takeFacts(m_devices[request.deviceId].facts, request.opened, {"app_version", "os_version", "country"});
        return jsonAnswer(200, m_heartbeatAnswer);
    }
    if (path == kConnectionPath) return jsonAnswer(200, FakeJson::object());
    Device device;
    if (path == kDeviceRegisterPath) {
        device.id = "dev-" + QString::number(m_nextDevice++);
        takeFacts(device.facts, request.opened,
                  {"device_name", "platform", "app_version", "os_version", "country", "device_model"});
        device.registeredAt = now();
        device.lastSeenAt = device.registeredAt;
    } else {
        // deviceCheck has already set this id. A device at version 3 with secret A gets (A, 3)
        // added to its previous ones and goes on at version 4 with a new secret.
        device = m_devices.value(request.deviceId);
        device.previous.append({device.secret, device.version});
        device.version += 1;
    }
    device.secret = hex(FakeCrypto::randomBytes(32));
    m_devices.insert(device.id, device);
    FakeJson answer = FakeJson::object();
    answer["device_id"] = device.id.toStdString();
    answer["device_secret"] = device.secret.toStdString();
    answer["secret_ver"] = device.version;
    return jsonAnswer(200, answer);
}

// Envelope codes go out in plain even when errors are sealed, while the others follow the switch.
FakeAnswer FakeEnvelope::errorAnswer(const QString& code, const QString& sessionId, const QString& path,
                                     const QString& query) {
    const FakeAnswer plain = plainError(code);
    if (!m_sealErrors || code.startsWith(u"APP_ENC_")) return plain;
    return seal(plain, sessionId, path, query);
}

FakeAnswer FakeEnvelope::seal(const FakeAnswer& answer, const QString& sessionId, const QString& path,
                              const QString& query) {
    // Redirects and errors, from status 300 up, are sealed only when the switch says so; lower
    // ones go on to be sealed.
    if (answer.status >= 300 && !m_sealErrors) return answer;
    const QByteArray bytes = answer.body();
    const auto session = m_sessions.constFind(sessionId);
    // The session may have been forgotten while the answer was made; without a key the answer goes
    // out as it is.
    if (session == m_sessions.constEnd()) return answer;
    // The service's own JSON form is always an object; raw bytes may be anything.
    if (answer.rawBody && !FakeJson::parse(bytes.begin(), bytes.end(), nullptr, false).is_object()) return answer;

    const qint64 ts = now();
    const QByteArray nonce = FakeCrypto::randomBytes(12);
    // Mirrors the request's text with "RESP" in place of "POST", so a request envelope cannot pass
    // as an answer. The time is that of the answer, which the client reads from "ts".
    const QByteArray aad = (sessionId + QString::number(ts) + "RESP" + path + canonicalQuery(query)).toUtf8();
    const auto [ciphertext, tag] = FakeCrypto::aesGcmSeal(session->key, nonce, bytes, aad);
    // The compact JSON text of {"sid", "n", "c", "t", "ts"}, written out: the
    // session id is the service's own "s" and hex digits and base64 needs no
    // escaping, so these are the bytes a JSON writer gives, without its pass
    // over every character of the ciphertext.
    const QByteArray envelope = "{\"sid\":\"" + sessionId.toLatin1() + "\",\"n\":\"" + nonce.toBase64() +
                                "\",\"c\":\"" + ciphertext.toBase64() + "\",\"t\":\"" + tag.toBase64() +
                                "\",\"ts\":" + QByteArray::number(ts) + '}';
    FakeAnswer sealed = FakeAnswer::raw(answer.status, envelope, "application/json");
    // raw builds a new answer, so headers, delay and cut-off have to be carried over or a scripted
    // one would lose them when sealed.
    sealed.headers = answer.headers;
    sealed.delay = answer.delay;
    sealed.cutOffHalfWay = answer.cutOffHalfWay;
    return sealed;
}

std::optional<FakeJson> FakeEnvelope::deviceFacts(const QString& deviceId) const {
    const auto found = m_devices.constFind(deviceId);
    if (found == m_devices.constEnd()) return std::nullopt;
    // A copy, so the two times are added to the result without entering the stored facts.
    FakeJson facts = found->facts;
    facts["created_at"] = found->registeredAt;
    facts["last_seen_at"] = found->lastSeenAt;
    return facts;
}

// Holds devices and the id counter only. After a restore a client keeps its device but needs a new
// handshake.
FakeJson FakeEnvelope::memory() const {
    FakeJson devices = FakeJson::array();
    for (const Device& device : std::as_const(m_devices)) {
        FakeJson previous = FakeJson::array();
        // Each earlier secret becomes a two-element array, secret first and version second, which
        // remember reads by position.
        for (const auto& [secret, version] : device.previous) previous.push_back({secret.toStdString(), version});
        devices.push_back({{"id", device.id.toStdString()},
                           {"secret", device.secret.toStdString()},
                           {"version", device.version},
                           {"previous", std::move(previous)},
                           {"facts", device.facts},
                           {"registered_at", device.registeredAt},
                           {"last_seen_at", device.lastSeenAt}});
    }
    return {{"devices", std::move(devices)}, {"next_device", m_nextDevice}};
}

// Reads everything into local values first and replaces the members at the end, so a missing or
// mistyped member returns false and leaves the current devices untouched.
bool FakeEnvelope::remember(const FakeJson& memory) {
    auto text = [](const FakeJson& value) { return QString::fromStdString(value.get<std::string>()); };
    try {
        QHash<QString, Device> devices;
        for (const FakeJson& entry : memory.at("devices")) {
            Device device;
            device.id = text(entry.at("id"));
            device.secret = text(entry.at("secret"));
            device.version = entry.at("version").get<int>();
            for (const FakeJson& previous : entry.at("previous"))
                device.previous.append({text(previous.at(0)), previous.at(1).get<int>()});
            // Memories written before the devices' facts were kept have none.
            if (entry.contains("facts") && entry.at("facts").is_object()) device.facts = entry.at("facts");
            if (entry.contains("registered_at")) device.registeredAt = entry.at("registered_at").get<qint64>();
            if (entry.contains("last_seen_at")) device.lastSeenAt = entry.at("last_seen_at").get<qint64>();
            devices.insert(device.id, device);
        }
        // Read before the devices are replaced, because at() throws when the member is missing.
        const int nextDevice = memory.at("next_device").get<int>();
        m_devices = std::move(devices);
        m_nextDevice = nextDevice;
        return true;
    } catch (const FakeJson::exception&) {
        return false;
    }
}
