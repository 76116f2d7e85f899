#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QWebSocket;

// Plays the TV companion on one port: HTTP ("/status", "/pair", "/connect",
// "/unpair", "/sync-rules", "/upgrade-info") and the event WebSocket "/ws".
// It holds its own X25519 key and derives the session key with its own
// primitives (FakeCrypto), so a pairing shows the client follows the wire
// rules. Tests flip the switches below.
class FakeTv : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    enum class StatusMode { sealed, plain, forbidden };
    enum class PairAnswer {
        okSealed,
        okPlain,
        okWithoutVersion,
        okOldVersion,
        tvVersionTooLow,
        appVersionTooLow,
        otherError
    };
    enum class FrameMode { sealed, plain, undecryptable, binary };

    // A request body as the TV read it: opened when it came sealed.
    struct OpenedBody {
        QString path;
        Json body;
        bool sealed = false;
    };

    explicit FakeTv(QByteArray pairingSalt = QByteArrayLiteral("vesk-tv-v1"), QObject* parent = nullptr);
    ~FakeTv() override;

    // Port 0 picks a free one; answers the port, 0 on failure.
    quint16 listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    // Stops listening and drops every connection.
    void stopListening();
    quint16 port() const { return m_port; }
    QByteArray publicKey() const { return m_publicKey; }
    // The verification code the TV shows, computed on its side.
    QString verificationCode() const;

    // The TV drops its pairing on its own (as after a reset on the TV).
    void forgetPairing();
    bool isPaired() const { return m_sessionKey.has_value(); }
    QByteArray sessionKey() const { return m_sessionKey.value_or(QByteArray()); }
    const QList<OpenedBody>& openedBodies() const { return m_opened; }
    // The last opened body of a path, or none.
    std::optional<OpenedBody> lastBody(const QString& path) const;
    int requestCount(const QString& path) const;

    StatusMode statusMode = StatusMode::sealed;
    PairAnswer pairAnswer = PairAnswer::okSealed;
    FrameMode frameMode = FrameMode::sealed;
    QString otherPairError = QStringLiteral("busy");
    // The status answer: "state", "node_id", "node_name", "error".
    QString state = QStringLiteral("stopped");
    std::optional<qint64> nodeId;
    QString nodeName;
    QString stateError;
    // The next status polls while paired answer "paired": false (as a TV that
    // lost the pairing a moment ago would), one per poll.
    int unpairedStatusReplies = 0;
    // After a connect: the states the next status polls answer, one per poll;
    // the last one stays.
    QStringList stateRun{QStringLiteral("preparing"), QStringLiteral("establishing"), QStringLiteral("connected")};
    // The connect answer: {"ok": true} unless this holds an error.
    QString connectError;
    // Answered as they are, plain, instead of the built answer: the key
    // fetch's status while unpaired, and the pair reply (which then pairs nothing).
    std::optional<Json> keyStatusOverride;
    std::optional<Json> pairReplyOverride;
    // A plain {"ok": false, "error": "not paired", "_auth": true} for the next connect.
    bool forgeNotPairedConnect = false;

    // Sends one event to every open stream in the current frame mode.
    void sendEvent(const Json& event);
    // A sealed frame, as it went out last (a test replays it).
    QString lastSealedFrame() const { return m_lastSealedFrame; }
    // Sends raw text to every stream.
    void sendRawFrame(const QString& text);
    void closeStreams();
    int openStreams() const;
    // Seals an object under the session key as {"n", "d"}.
    Json sealReply(const Json& object) const;

signals:
    void streamOpened();
    void requestSeen(const QString& path);

private:
    void handle(const QString& path, const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void answer(QHttpServerResponder&& responder, const Json& body, int status = 200);
    std::optional<Json> openBody(const Json& body) const;
    void acceptSockets();

    QByteArray m_salt;
    QByteArray m_privateKey;
    QByteArray m_publicKey;
    std::optional<QByteArray> m_sessionKey;
    std::unique_ptr<QHttpServer> m_http;
    quint16 m_port = 0;
    QList<OpenedBody> m_opened;
    QList<QPointer<QWebSocket>> m_sockets;
    QString m_lastSealedFrame;
    int m_runIndex = -1;
};
