#pragma once

#include "core/wire_json.h"
#include "tv/tv_enums.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class EnvelopeCrypto;
class HttpClient;
class HttpInterceptor;
class QWebSocket;
struct ChannelRelease;
struct ServerNode;

// A failure of the TV protocol that the controller only logs.
class TvSessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One TV address with the key it answered. Immutable.
struct TvEndpoint {
    QString host;
    int port = 0;
    QByteArray tvPublicKey;

    QString baseUrl() const;
    QString eventUrl() const;
};

struct TvPairResult {
    PairRejectReason reason = PairRejectReason::none;
    std::optional<QString> channel;
    std::optional<QString> tvVersion;
    std::optional<QString> tvId;
    std::optional<QString> tvModel;
    std::optional<QString> tvOs;
};

// One sealed body: the nonce and the AES-GCM cipher text followed by its tag.
struct TvCipherBox {
    QByteArray nonce;
    QByteArray cipherTextAndTag;
};

// A reply as read: the object, and beside it whether it was opened from a
// sealed reply. Trust comes only from `sealed`, never from a member the peer
// wrote, so a plain reply carrying "_auth" stays plain.
struct TvReply {
    WireJson object = WireJson::object();
    bool sealed = false;
};

// The events of one opened stream. `frame` carries each opened frame in
// arrival order; `ended` comes once, with the error when it failed to open.
class TvEventStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool hasEnded() const { return m_ended; }

signals:
    void frame(const WireJson& event);
    void ended(const QString& error);

private:
    friend class TvSession;
    void finish(const QString& error);
    bool m_connected = false;
    bool m_ended = false;
};

// The client side of one pairing with the TV companion: the key fetch, the
// verification code, the X25519 + HKDF-SHA256 pair handshake, AES-256-GCM
// sealed bodies and frames, and one operation per request of the protocol.
// It decides nothing about when to pair or poll.
class TvSession : public QObject {
    Q_OBJECT
public:
    static constexpr char kMinTvVersion[] = "5.2.4";
    static constexpr char kHkdfInfo[] = "config-push";
    static constexpr qsizetype kSaltLength = 10;
    static constexpr quint64 kMaxFrameBytes = 1 << 20;

    struct Settings {
        // The HKDF salt label the TV application derives its key with: 10 ASCII characters.
        QByteArray pairingSalt = QByteArrayLiteral("vesk-tv-v1");
        std::chrono::milliseconds connectTimeout{5'000};
        std::chrono::milliseconds receiveTimeout{10'000};
        // Links put in front of the network on every HTTP client the session
        // makes (the fuzz targets answer the TV's part there).
        std::vector<std::shared_ptr<HttpInterceptor>> interceptors;
    };

    // ArgumentError when the salt label is not 10 ASCII characters.
    TvSession(const EnvelopeCrypto& crypto, Settings settings, QObject* parent = nullptr);
    ~TvSession() override;

    QCoro::Task<TvEndpoint> fetchTvKey(QString host, int port);
    QCoro::Task<TvPairResult> pairHandshake(TvEndpoint endpoint, QString appVersion);

    TvCipherBox seal(const QByteArray& clear) const;
    // The clear object of a sealed reply or frame; TvSessionError otherwise,
    // also for a nonce already opened under this key (a replay).
    WireJson open(const WireJson& n, const WireJson& d) const;
    TvReply readReply(const WireJson& data) const;

    QCoro::Task<TvReply> fetchStatus();
    QCoro::Task<TvReply> connectNode(ServerNode node, QString baseConfig);
    QCoro::Task<> syncRuleSets();
    QCoro::Task<> pushUpgradeInfo(QList<ChannelRelease> releases);
    // Never fails; does nothing without a pairing's client.
    QCoro::Task<> sendUnpair(bool disconnectVpn = false);

    // Null without an endpoint. The stream lives until the next open,
    // closeEventStream or reset.
    TvEventStream* openEventStream();
    std::optional<WireJson> openFrame(const QString& text) const;
    void closeEventStream();
    void reset();

    bool hasSessionKey() const { return m_sessionKey.has_value(); }
    bool encryptedResponses() const { return m_encryptedResponses; }
    const std::optional<TvEndpoint>& endpoint() const { return m_endpoint; }

private:
    std::unique_ptr<HttpClient> makeClient(const QString& baseUrl) const;
    void requirePaired() const;
    void rememberNonce(const QByteArray& nonce) const;
    QCoro::Task<WireJson> postSealed(QString path, WireJson object);

    const EnvelopeCrypto& m_crypto;
    Settings m_settings;
    std::optional<QByteArray> m_sessionKey;
    std::optional<TvEndpoint> m_endpoint;
    std::shared_ptr<HttpClient> m_client;
    bool m_encryptedResponses = false;
    QPointer<QWebSocket> m_eventSocket;
    QPointer<TvEventStream> m_stream;
    // Nonces of the replies and frames opened under the current key: a
    // sealed message seen before is a replay and is refused.
    static constexpr qsizetype kRememberedNonces = 4096;
    mutable QSet<QByteArray> m_seenNonces;
    mutable QList<QByteArray> m_nonceOrder;
};

// The code the user compares with the TV's: "XXXX-XXXX" from the first 40
// bits of SHA-256 of the TV's public key, in Crockford base32.
QString tvVerificationCode(const TvEndpoint& endpoint);
// Lower than 5.2.4 by whole-number parts; parts that are not numbers are dropped.
bool tvVersionTooOld(const QString& version);
