/*
 * Agrees session keys with the server and uses them to seal request bodies and open answers.
 * Sealing goes through ensureSession, which returns the current session or waits for a handshake;
 * a finished handshake makes its session current and moves the previous one to a short archive.
 * Opening never starts a handshake: it looks the session up by the id in the envelope, in the
 * current one first and then in the archive. Coroutines here may outlive the service, so after a
 * wait they use local copies or go through the weak reference to m_self.
 */
#include "api/envelope_session_service.h"

#include "api/api_exception.h"
#include "api/handshake_api.h"
#include "api/hard_limit.h"
#include "core/app_log.h"
#include "core/clock.h"
#include "core/saturating_math.h"

namespace {

// Marks the error as not transient. The cause, where given, is the envelope that was refused.
ApiException envelopeError(QString message, std::optional<WireJson> cause = std::nullopt) {
    ApiException::Fields fields;
    fields.message = std::move(message);
    if (cause) fields.cause = std::move(*cause);
    fields.transient = false;
    return ApiException(std::move(fields));
}

bool hasString(const WireJson& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string();
}

// Relies on open() having checked that the member exists and is a string. The CryptoError thrown
// here is turned into an ApiException there.
QByteArray decodeMember(const WireJson& sealed, const char* name) {
    std::optional<QByteArray> bytes = EnvelopeCrypto::decodeBase64Strict(sealed[name].get_ref<const std::string&>());
    if (!bytes) throw CryptoError(std::string("\"") + name + "\" is not base64");
    return std::move(*bytes);
}

// Wraps a session already at hand as a task, so both branches of ensureSession return the same
// type. The parameter is by value: the coroutine keeps its own copy even if m_current changes.
QCoro::Task<EnvelopeSession> readySession(EnvelopeSession session) {
    co_return session;
}

}  // namespace

// Both ends must build these bytes identically or the tag does not verify. Session "s1", ts
// 1700000000, "POST", "/a" and "x=1" give "s11700000000POST/ax=1".
QByteArray envelopeAad(const QString& sessionId, qint64 ts, const QString& direction, const QString& path,
                       const QString& canonicalQuery) {
    return (sessionId + QString::number(ts) + direction + path + canonicalQuery).toUtf8();
}

// m_self holds the lasting strong reference. Handshakes keep weak ones, so once the service is
// destroyed their lock() yields nothing.
EnvelopeSessionService::EnvelopeSessionService(HandshakeApi& handshakeApi, const EnvelopeCrypto& crypto,
                                               QObject* parent)
    : QObject(parent),
      m_handshakeApi(handshakeApi),
      m_crypto(crypto),
      m_self(std::make_shared<EnvelopeSessionService*>(this)) {}

EnvelopeSessionService::~EnvelopeSessionService() = default;

QCoro::Task<EnvelopeSession> EnvelopeSessionService::ensureSession() {
    // With expiresAt 1000 the session serves up to second 969; from 970 on a handshake is made.
    // The saturating subtraction keeps an extremely low expiry from wrapping round to a large one.
    if (m_current && Clock::instance().epochSeconds() < saturatingSub(m_current->expiresAt, kExpiryMarginSeconds))
        return readySession(*m_current);
    return handshake();
}

// Concurrent callers share one task. The join window is measured on the monotonic clock, so
// setting the wall clock does not stretch or shrink it. After 15 s a new handshake starts although
// the old one may run on until its 45 s limit.
QCoro::Task<EnvelopeSession> EnvelopeSessionService::handshake() {
    const std::chrono::milliseconds now = Clock::instance().monotonic();
    if (m_handshakeInFlight && now - m_handshakeStartedAt < kJoinWindow) return m_handshakeInFlight->task.wait();

    const quint64 id = ++m_nextHandshakeId;
    SharedTask<EnvelopeSession> task(withHardLimit(performHandshake(), kHardLimit,
                                                   QStringLiteral("handshake wedged, hard timeout after 45s"),
                                                   "handshake wedged"));
    // Stored before onDone is attached: the callback has to find this entry, or a finished task
    // would be left here to be joined.
    m_handshakeInFlight.emplace(InFlight{task, id});
    m_handshakeStartedAt = now;
    // Only the handshake that is still the one in flight clears the reference:
    // a newer one may have replaced it meanwhile.
    const std::weak_ptr<EnvelopeSessionService*> self = m_self;
    task.onDone([self, id] {
        const auto alive = self.lock();
        if (!alive) return;
        EnvelopeSessionService* service = *alive;
        // If handshake 1 is still running when a caller at 16 s starts handshake 2, the end of 1
        // finds id 2 here and leaves it in place.
        if (service->m_handshakeInFlight && service->m_handshakeInFlight->id == id)
            service->m_handshakeInFlight.reset();
    });
    return task.wait();
}

// The old session is archived before it is dropped, so answers still under way for it can be
// opened. The handshake may be one already running that this caller joins.
QCoro::Task<EnvelopeSession> EnvelopeSessionService::rehandshake() {
    archiveSession(m_current);
    m_current.reset();
    return handshake();
}

// Does not stop a running handshake; when that one succeeds, its session becomes current.
void EnvelopeSessionService::invalidate() {
    archiveSession(m_current);
    m_current.reset();
}

QByteArray EnvelopeSessionService::sessionKey(const EnvelopeCrypto& crypto, const X25519KeyPair& clientKeys,
                                              const QByteArray& serverPublicKey, const QString& sessionId) {
    // The raw X25519 secret is not used as a key itself. Salting with the session id ties the
    // derived key to this one session.
    const QByteArray secret = crypto.sharedSecret(clientKeys, serverPublicKey);
    return crypto.deriveKey(secret, sessionId.toUtf8(), QByteArray(kKeyInfo));
}

QCoro::Task<EnvelopeSession> EnvelopeSessionService::performHandshake() {
    // Copied before the wait because the service may be gone when the coroutine resumes; from
    // there on only locals and the weak reference are used.
    const EnvelopeCrypto crypto = m_crypto;
    const std::weak_ptr<EnvelopeSessionService*> self = m_self;
    // Each handshake gets its own key pair, which is kept nowhere but in this coroutine.
    const X25519KeyPair pair = crypto.newKeyPair();

    QCoro::Task<HandshakeAnswer> init = m_handshakeApi.init(QString::fromLatin1(pair.publicKey.toBase64()));
    const HandshakeAnswer answer = co_await init;

    const std::optional<QByteArray> serverKey = EnvelopeCrypto::decodeBase64Strict(answer.serverPublicKey);
    // Checked outside the try block below, so a malformed server key gets its own message instead
    // of a key agreement failure.
    if (!serverKey || serverKey->size() != EnvelopeCrypto::kKeyBytes)
        throw envelopeError(QStringLiteral("handshake server key invalid"));
    EnvelopeSession session;
    session.sessionId = answer.sessionId;
    try {
        session.key = sessionKey(crypto, pair, *serverKey, answer.sessionId);
    } catch (const CryptoError& error) {
        throw envelopeError("handshake key agreement failed: " + QString::fromUtf8(error.what()));
    }
    session.expiresAt = answer.expiresAt;

    // Locked only after the wait, since the service may have been destroyed during it. In that
    // case the waiters get an error instead of a session that nobody holds.
    const auto alive = self.lock();
    if (!alive) throw envelopeError(QStringLiteral("handshake outlived its session service"));
    (*alive)->adopt(session);
    AppLog::debug("handshake ok sid=" + answer.sessionId + " kid=" + answer.kid);
    co_return session;
}

void EnvelopeSessionService::adopt(EnvelopeSession session) {
    // The displaced session is archived before it is overwritten. After invalidate() or
    // rehandshake() there is usually none left, and archiving does nothing.
    archiveSession(m_current);
    m_current = std::move(session);
}

void EnvelopeSessionService::archiveSession(const std::optional<EnvelopeSession>& session) {
    if (!session) return;
    const QString id = session->sessionId;
    // An id already present is removed and appended again as the newest, so no id takes two
    // places. With A and B archived, adding C leaves B and C; adding A instead leaves B and A.
    m_archive.removeIf([&id](const EnvelopeSession& archived) { return archived.sessionId == id; });
    m_archive.append(*session);
    while (m_archive.size() > kArchiveSize) m_archive.removeFirst();
}

// The expiry is not looked at: a session too old for sealing still opens answers. The result is a
// copy, so later changes to the archive do not affect it.
std::optional<EnvelopeSession> EnvelopeSessionService::findSession(const QString& sessionId) const {
    if (m_current && m_current->sessionId == sessionId) return m_current;
    for (const EnvelopeSession& archived : m_archive)
        if (archived.sessionId == sessionId) return archived;
    return std::nullopt;
}

QCoro::Task<WireJson> EnvelopeSessionService::seal(QString canonicalQuery, QString path, const WireJson& body) {
    // Not a coroutine itself: the body is serialised before this returns, so the caller's
    // reference is not held across a wait.
    return sealText(std::move(canonicalQuery), std::move(path), toWireBytes(body));
}

QCoro::Task<WireJson> EnvelopeSessionService::sealText(QString canonicalQuery, QString path, QByteArray plaintext) {
    const EnvelopeCrypto crypto = m_crypto;
    QCoro::Task<EnvelopeSession> ensuring = ensureSession();
    const EnvelopeSession session = co_await ensuring;

    // Read after the wait, so the time a handshake took does not make the stamp older.
    const qint64 ts = Clock::instance().epochSeconds();
    // Path and query are covered by the tag but do not travel in the envelope; whoever opens it
    // must supply the same ones.
    const QByteArray aad = envelopeAad(session.sessionId, ts, QStringLiteral("POST"), path, canonicalQuery);
    const AesGcmSealed sealed = crypto.aesGcmEncrypt(session.key, plaintext, aad);

    // Base64 is ASCII: straight into the JSON strings, without a detour through UTF-16.
    WireJson envelope = WireJson::object();
    envelope["sid"] = session.sessionId;
    envelope["n"] = sealed.nonce.toBase64().toStdString();
    envelope["c"] = sealed.ciphertext.toBase64().toStdString();
    envelope["t"] = sealed.tag.toBase64().toStdString();
    // Must be the very value used in the additional data, as the receiver rebuilds that data from
    // it.
    envelope["ts"] = ts;
    co_return envelope;
}

WireJson EnvelopeSessionService::open(const QString& query, const WireJson& sealed, const QString& path) const {
    // The order matters: is_object() guards the lookups, and contains() guards the read of "ts". A
    // "ts" of 1.5 or one in quotes is refused.
    const bool wellFormed = sealed.is_object() && hasString(sealed, "sid") && hasString(sealed, "n") &&
                            hasString(sealed, "c") && hasString(sealed, "t") && sealed.contains("ts") &&
                            sealed["ts"].is_number_integer();
    if (!wellFormed) throw envelopeError(QStringLiteral("malformed response envelope"), sealed);

    const std::optional<EnvelopeSession> session = findSession(sealed["sid"].get<QString>());
    if (!session) {
        // Tells an answer for an unknown session apart from having no session at all.
        if (m_current || !m_archive.isEmpty()) throw envelopeError(QStringLiteral("session_id mismatch"), sealed);
        throw envelopeError(QStringLiteral("no active session for decrypt"));
    }

    try {
        const QByteArray aad =
            envelopeAad(session->sessionId, sealed["ts"].get<qint64>(), QStringLiteral("RESP"), path, query);
        const QByteArray plaintext = m_crypto.aesGcmDecrypt(session->key, decodeMember(sealed, "c"),
                                                            decodeMember(sealed, "n"), decodeMember(sealed, "t"), aad);
        // The decoded text is thrown away; this is only a check, and the parser below gets the
        // original bytes.
        if (!EnvelopeCrypto::decodeUtf8Strict(plaintext)) throw CryptoError("plaintext is not UTF-8");
        WireJson opened = parseWire(plaintext);
        if (!opened.is_object()) throw envelopeError(QStringLiteral("decrypted response is not a JSON object"));
        return opened;
    } catch (const ApiException&) {
        // Lets the object check's own error through unchanged; the broader handler below would
        // otherwise be free to word it as a decryption failure.
        throw;
    } catch (const std::exception& error) {
        // Gathers bad base64, a failed tag, invalid UTF-8 and other standard exceptions into the
        // one error type that callers handle.
        throw envelopeError("decrypt failed: " + QString::fromUtf8(error.what()));
    }
}

#include "moc_envelope_session_service.cpp"
