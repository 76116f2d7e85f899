#pragma once

#include "api/envelope_crypto.h"
#include "core/async.h"
#include "core/wire_json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class HandshakeApi;

// One agreed envelope session.
struct EnvelopeSession {
    QString sessionId;
    QByteArray key;
    // Epoch seconds.
    qint64 expiresAt = 0;
};

// The additional data of a sealed body: session id, "ts" in decimal, the
// direction ("POST" or "RESP"), the path and the canonical query, joined
// without separators.
QByteArray envelopeAad(const QString& sessionId, qint64 ts, const QString& direction, const QString& path,
                       const QString& canonicalQuery);

// Holds the envelope session every sealed body uses, makes new ones through
// X25519 handshakes that concurrent callers join, and keeps the two sessions
// before it to open answers that were sealed for them.
class EnvelopeSessionService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kJoinWindow{15};
    static constexpr std::chrono::seconds kHardLimit{45};
    // A session this close to its expiry is no longer used for sealing.
    static constexpr qint64 kExpiryMarginSeconds = 30;
    static constexpr int kArchiveSize = 2;
    static constexpr char kKeyInfo[] = "v2board-app-aes256-gcm";

    // The session key of a handshake: HKDF-SHA256 over the X25519 secret of
    // the client's key pair and the server's key, salted with the UTF-8
    // bytes of the session id's value (see docs/architecture.md, "Envelope"),
    // info kKeyInfo. Throws CryptoError when the keys agree on nothing.
    static QByteArray sessionKey(const EnvelopeCrypto& crypto, const X25519KeyPair& clientKeys,
                                 const QByteArray& serverPublicKey, const QString& sessionId);

    EnvelopeSessionService(HandshakeApi& handshakeApi, const EnvelopeCrypto& crypto, QObject* parent = nullptr);
    ~EnvelopeSessionService() override;

    // The current session while it is good for more than 30 s, else a handshake.
    QCoro::Task<EnvelopeSession> ensureSession();
    // Joins a handshake started less than 15 s ago, else starts one.
    QCoro::Task<EnvelopeSession> handshake();
    // Drops the current session and handshakes.
    QCoro::Task<EnvelopeSession> rehandshake();
    // Drops the current session; the next sealed body handshakes.
    void invalidate();

    // Seals `body` for `path` and the canonical query: {"sid", "n", "c", "t", "ts"}.
    QCoro::Task<WireJson> seal(QString canonicalQuery, QString path, const WireJson& body);
    // The same for a body already in its compact JSON text (the bytes a
    // device signature covers), so it is not serialised a second time.
    QCoro::Task<WireJson> sealText(QString canonicalQuery, QString path, QByteArray plaintext);
    // Opens a sealed answer for `path`; throws ApiException.
    WireJson open(const QString& query, const WireJson& sealed, const QString& path) const;

    std::optional<EnvelopeSession> findSession(const QString& sessionId) const;
    const std::optional<EnvelopeSession>& current() const { return m_current; }
    // Oldest first.
    const QList<EnvelopeSession>& archive() const { return m_archive; }

private:
    struct InFlight {
        SharedTask<EnvelopeSession> task;
        quint64 id;
    };

    QCoro::Task<EnvelopeSession> performHandshake();
    void archiveSession(const std::optional<EnvelopeSession>& session);
    void adopt(EnvelopeSession session);

    HandshakeApi& m_handshakeApi;
    EnvelopeCrypto m_crypto;
    std::optional<EnvelopeSession> m_current;
    QList<EnvelopeSession> m_archive;
    std::optional<InFlight> m_handshakeInFlight;
    std::chrono::milliseconds m_handshakeStartedAt{0};
    quint64 m_nextHandshakeId = 0;
    // Shared with running handshakes so a late one can tell the service is gone.
    std::shared_ptr<EnvelopeSessionService*> m_self;
};
