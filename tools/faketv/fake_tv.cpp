/*
 * Answers a client's HTTP requests and pushes events over WebSocket, both from one server object.
 * Requests to the six HTTP paths go through handle, which logs the body in m_opened and then picks
 * a reply from the public switches and the pairing state. "/pair" derives m_sessionKey, and from
 * then on openBody reads requests and sealReply writes replies and events under that key.
 * Unpairing or a refused pairing clears the key, which sends "/status" back to offering the public
 * key. Sockets arrive through acceptSockets and stay in m_sockets until closeStreams.
 */
#include "fake_tv.h"

#include "fake_crypto.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QWebSocket>

namespace {
// The 32 symbols take exactly five bits each; I, L, O and U are absent.
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

std::string b64s(const QByteArray& bytes) {
    return bytes.toBase64().toStdString();
}

std::optional<QByteArray> fromB64(const FakeTv::Json& value) {
    if (!value.is_string()) return std::nullopt;
    const QByteArray text = QByteArray::fromStdString(value.get<std::string>());
    // Without the abort option Qt skips characters outside the alphabet, and a damaged field would
    // still decode to some bytes.
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}
}  // namespace

// The key pair lasts as long as the object, so the verification code stays the same across
// pairings and restarts of the server.
FakeTv::FakeTv(QByteArray pairingSalt, QObject* parent) : QObject(parent), m_salt(std::move(pairingSalt)) {
    const FakeCrypto::KeyPair pair = FakeCrypto::x25519KeyPair();
    m_privateKey = pair.privateKey;
    m_publicKey = pair.publicKey;
}

FakeTv::~FakeTv() {
    stopListening();
}

// A second call replaces the running server. The session key and the request log survive it, so a
// client stays paired across a restart.
quint16 FakeTv::listen(const QHostAddress& address, quint16 port) {
    stopListening();
    m_http = std::make_unique<QHttpServer>();
    for (const char* path : {"/status", "/pair", "/connect", "/unpair", "/sync-rules", "/upgrade-info"}) {
        const QString name = QString::fromLatin1(path);
        m_http->route(name, [this, name](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            handle(name, request, std::move(responder));
        });
    }
    // Qt 6.4 upgrades only a request that a route handled: this one writes
    // nothing for an upgrade, which leaves the socket to the handshake.
    m_http->route("/ws", [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) return;
        QHttpServerResponse(QHttpServerResponder::StatusCode::BadRequest).write(std::move(responder));
    });
    connect(m_http.get(), &QHttpServer::newWebSocketConnection, this, &FakeTv::acceptSockets);
    m_port = m_http->listen(address, port);
    // Dropping the server on failure keeps m_http set only while a port is bound.
    if (m_port == 0) m_http.reset();
    return m_port;
}

void FakeTv::forgetPairing() {
    m_sessionKey.reset();
    closeStreams();
}

// The sockets are children of this object, not of the server, so destroying the server alone would
// leave them open.
void FakeTv::stopListening() {
    closeStreams();
    m_http.reset();
    m_port = 0;
}

// Takes the first 40 bits of the key's SHA-256, high byte first, and turns each five-bit group
// into a symbol. Digest bytes FF 00 00 00 00 split into 31, 28 and six zeros, giving "ZW00-0000".
QString FakeTv::verificationCode() const {
    const QByteArray digest = FakeCrypto::sha256(m_publicKey);
    quint64 bits = 0;
    // The cast stops a byte of 0x80 or more from being sign-extended, which would set all the
    // higher bits.
    for (int i = 0; i < 5; ++i) bits = (bits << 8) | static_cast<unsigned char>(digest[i]);
    QString code;
    for (int i = 0; i < 8; ++i) {
        if (i == 4) code += u'-';
        code += QLatin1Char(kAlphabet[(bits >> (35 - 5 * i)) & 31]);
    }
    return code;
}

std::optional<FakeTv::OpenedBody> FakeTv::lastBody(const QString& path) const {
    for (auto it = m_opened.crbegin(); it != m_opened.crend(); ++it)
        if (it->path == path) return *it;
    return std::nullopt;
}

// Rejected requests count too, since handle logs one entry per request whatever it answers.
int FakeTv::requestCount(const QString& path) const {
    int count = 0;
    for (const OpenedBody& body : m_opened) count += body.path == path ? 1 : 0;
    return count;
}

// The tag is appended to the ciphertext before encoding: {"ok":true} is 11 bytes, so "d" decodes
// to 27. Replies use the short names "n" and "d", while openBody expects "nonce" and "data" in
// requests.
FakeTv::Json FakeTv::sealReply(const Json& object) const {
    // GCM needs a new nonce for each message under one key, so even the same object seals
    // differently each time.
    const QByteArray nonce = FakeCrypto::randomBytes(12);
    const auto [cipherText, tag] = FakeCrypto::aesGcmSeal(m_sessionKey.value_or(QByteArray(32, 0)), nonce,
                                                          QByteArray::fromStdString(object.dump()), QByteArray());
    Json sealed = Json::object();
    sealed["n"] = b64s(nonce);
    sealed["d"] = b64s(cipherText + tag);
    return sealed;
}

// Gives nothing for a missing key, absent fields, bad base64, wrong sizes, a failed tag check or a
// payload that is not an object. The caller must test m_sessionKey itself to tell the first case
// from the rest.
std::optional<FakeTv::Json> FakeTv::openBody(const Json& body) const {
    if (!m_sessionKey || !body.is_object() || !body.contains("nonce") || !body.contains("data")) return std::nullopt;
    const std::optional<QByteArray> nonce = fromB64(body["nonce"]);
    const std::optional<QByteArray> data = fromB64(body["data"]);
    // The last 16 bytes are the tag, so 27 bytes of data hold 11 of ciphertext. Shorter data could
    // not be split.
    if (!nonce || !data || nonce->size() != 12 || data->size() < 16) return std::nullopt;
    const std::optional<QByteArray> clear =
        FakeCrypto::aesGcmOpen(*m_sessionKey, *nonce, data->left(data->size() - 16), data->right(16), QByteArray());
    if (!clear) return std::nullopt;
    // With exceptions off, bad JSON comes back as a discarded value, which the object test below
    // turns away.
    Json object = Json::parse(clear->toStdString(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    return object;
}

void FakeTv::answer(QHttpServerResponder&& responder, const Json& body, int status) {
    QHttpServerResponse response(QByteArrayLiteral("application/json"), QByteArray::fromStdString(body.dump()),
                                 static_cast<QHttpServerResponder::StatusCode>(status));
    response.write(std::move(responder));
}

// Each branch must answer once and return, because writing the reply uses up the responder.
// "/status" and "/pair" come before the decryption step since their requests are plain.
void FakeTv::handle(const QString& path, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    const Json body = Json::parse(request.body().toStdString(), nullptr, false);
    // Emitted before the body is logged and the reply chosen: a directly connected slot can still
    // flip a switch for this request, but does not find it in lastBody yet.
    emit requestSeen(path);

    if (path == QStringLiteral("/status")) {
        m_opened.append({path, Json::object(), false});
        if (!m_sessionKey && keyStatusOverride) {
            answer(std::move(responder), *keyStatusOverride);
            return;
        }
        // The client needs this public key to compute the shared secret for "/pair".
        if (!m_sessionKey) {
            Json plain = Json::object();
            plain["pk"] = b64s(m_publicKey);
            plain["paired"] = false;
            answer(std::move(responder), plain);
            return;
        }
        // Returns before the counters below, so a forbidden poll uses up neither a state of the
        // run nor an unpaired reply.
        if (statusMode == StatusMode::forbidden) {
            answer(std::move(responder), Json{{"error", "not paired"}}, 403);
            return;
        }
        // The index is -1 until the first connect, which leaves the state as the test set it. With
        // three states, polls at index 0, 1 and 2 walk through them, and index 3 is clamped back
        // to 2.
        if (m_runIndex >= 0 && !stateRun.isEmpty()) {
            state = stateRun.at(std::min<int>(m_runIndex, stateRun.size() - 1));
            ++m_runIndex;
        }
        Json status = Json::object();
        // Read before the decrement, so a count of 1 gives one false and then true. The session
        // key is kept, and the reply can still be sealed.
        status["paired"] = unpairedStatusReplies <= 0;
        if (unpairedStatusReplies > 0) --unpairedStatusReplies;
        status["state"] = state.toStdString();
        status["node_id"] = nodeId ? Json(*nodeId) : Json();
        status["node_name"] = nodeName.toStdString();
        if (!stateError.isEmpty()) status["error"] = stateError.toStdString();
        answer(std::move(responder), statusMode == StatusMode::sealed ? sealReply(status) : status);
        return;
    }

    if (path == QStringLiteral("/pair")) {
        m_opened.append({path, body, false});
        if (pairReplyOverride) {
            answer(std::move(responder), *pairReplyOverride);
            return;
        }
        // The object test comes first because value() throws on any other JSON type.
        const std::optional<QByteArray> clientKey = body.is_object() ? fromB64(body.value("pk", Json())) : std::nullopt;
        const std::optional<QByteArray> secret =
            clientKey ? FakeCrypto::x25519(m_privateKey, *clientKey) : std::nullopt;
        if (!secret) {
            answer(std::move(responder), Json{{"ok", false}, {"error", "bad key"}}, 400);
            return;
        }
        // Set before the reply is built, so a sealed reply can be read only by a client that
        // derived the same key. Pairing again replaces the earlier key.
        m_sessionKey = FakeCrypto::hkdfSha256(*secret, m_salt, QByteArrayLiteral("config-push"), 32);
        Json reply = Json::object();
        reply["ok"] = true;
        reply["channel"] = "stable";
        reply["tv_version"] = "5.3.0";
        reply["tv_id"] = "tv-7f3a";
        reply["tv_model"] = "Living Room 55";
        reply["tv_os"] = "Android TV 12";
        bool sealed = true;
        switch (pairAnswer) {
            case PairAnswer::okSealed:
                break;
            case PairAnswer::okPlain:
                sealed = false;
                break;
            case PairAnswer::okWithoutVersion:
                reply.erase("tv_version");
                break;
            case PairAnswer::okOldVersion:
                reply["tv_version"] = "5.2.3";
                break;
            // The refusal is rebuilt from an empty object, so the id, model and OS fields do not
            // leak into it. It goes out plain because the key is dropped, which also ends any
            // earlier pairing.
            case PairAnswer::tvVersionTooLow:
            case PairAnswer::appVersionTooLow:
            case PairAnswer::otherError:
                reply = Json::object();
                reply["ok"] = false;
                reply["error"] = pairAnswer == PairAnswer::tvVersionTooLow    ? "tv_version_too_low"
                                 : pairAnswer == PairAnswer::appVersionTooLow ? "app_version_too_low"
                                                                              : otherPairError.toStdString();
                reply["channel"] = "stable";
                reply["tv_version"] = "5.1.0";
                sealed = false;
                m_sessionKey.reset();
                break;
        }
        answer(std::move(responder), sealed ? sealReply(reply) : reply);
        return;
    }

    // The sealed requests. "/unpair" also comes plain from a client without a key.
    const std::optional<Json> opened = openBody(body);
    if (path == QStringLiteral("/unpair") && !opened && body.is_object() && body.contains("disconnect_vpn")) {
        m_opened.append({path, body, false});
        answer(std::move(responder), Json{{"ok", true}});
        return;
    }
    // Tested before the decryption result, since openBody also fails without a key: an unpaired
    // client gets 403, a paired one with an unreadable body 400.
    if (!m_sessionKey) {
        m_opened.append({path, body, false});
        answer(std::move(responder), Json{{"error", "not paired"}}, 403);
        return;
    }
    if (!opened) {
        m_opened.append({path, body, false});
        answer(std::move(responder), Json{{"ok", false}, {"error", "decrypt failed"}}, 400);
        return;
    }
    m_opened.append({path, *opened, true});
    if (path == QStringLiteral("/unpair")) {
        // The key goes first, so this reply is plain, and the event streams end with the pairing.
        m_sessionKey.reset();
        answer(std::move(responder), Json{{"ok", true}});
        closeStreams();
        return;
    }
    if (path == QStringLiteral("/connect")) {
        // Fires once and leaves the key, the node and the state run untouched, so the next connect
        // works normally.
        if (forgeNotPairedConnect) {
            forgeNotPairedConnect = false;
            answer(std::move(responder), Json{{"ok", false}, {"error", "not paired"}, {"_auth", true}});
            return;
        }
        // An id that is missing, a string or a fraction such as 7.5 clears the node instead of
        // throwing.
        nodeId = opened->value("id", Json()).is_number_integer() ? std::optional<qint64>((*opened)["id"].get<qint64>())
                                                                 : std::nullopt;
        nodeName = QString::fromStdString(opened->value("name", std::string()));
        // Restarts the state run even when the reply carries connectError.
        m_runIndex = 0;
        Json reply =
            connectError.isEmpty() ? Json{{"ok", true}} : Json{{"ok", false}, {"error", connectError.toStdString()}};
        answer(std::move(responder), sealReply(reply));
        return;
    }
    answer(std::move(responder), sealReply(Json{{"ok", true}}));
}

// One signal may stand for several waiting sockets, hence the loop. The server pointer is tested
// again each turn because a slot on streamOpened may stop listening.
void FakeTv::acceptSockets() {
    while (m_http && m_http->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = m_http->nextPendingWebSocketConnection();
        if (socket->requestUrl().path() != QStringLiteral("/ws")) {
            socket->close();
            socket.release()->deleteLater();
            continue;
        }
        QWebSocket* raw = socket.release();
        raw->setParent(this);
        // An accepted socket deletes itself on disconnect. Its QPointer in m_sockets then turns
        // null, which is why every loop over the list tests the entry first.
        connect(raw, &QWebSocket::disconnected, raw, &QObject::deleteLater);
        m_sockets.append(raw);
        emit streamOpened();
    }
}

int FakeTv::openStreams() const {
    int count = 0;
    for (const QPointer<QWebSocket>& socket : m_sockets)
        count += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return count;
}

void FakeTv::sendRawFrame(const QString& text) {
    for (const QPointer<QWebSocket>& socket : std::as_const(m_sockets))
        if (socket) socket->sendTextMessage(text);
}

// Text modes build one frame and send that same frame to every stream.
void FakeTv::sendEvent(const Json& event) {
    QString text;
    switch (frameMode) {
        case FrameMode::sealed:
            text = QString::fromStdString(sealReply(event).dump());
            // Recorded in this mode alone, so a plain or broken frame never replaces the one kept
            // for replay.
            m_lastSealedFrame = text;
            break;
        case FrameMode::plain:
            text = QString::fromStdString(event.dump());
            break;
        case FrameMode::undecryptable: {
            Json broken = sealReply(event);
            QByteArray data = *fromB64(broken["d"]);
            // Flipping one bit keeps the base64 and JSON valid but makes the tag check fail. The
            // tag guarantees that there is a first byte.
            data[0] = static_cast<char>(data[0] ^ 0x01);
            broken["d"] = b64s(data);
            text = QString::fromStdString(broken.dump());
            break;
        }
        case FrameMode::binary:
            // Seals anew for each socket, so the nonces differ, and returns early because
            // sendRawFrame sends text only.
            for (const QPointer<QWebSocket>& socket : std::as_const(m_sockets))
                if (socket) socket->sendBinaryMessage(QByteArray::fromStdString(sealReply(event).dump()));
            return;
    }
    sendRawFrame(text);
}

// The list is emptied at once, while each socket is deleted later through its disconnected signal.
void FakeTv::closeStreams() {
    for (const QPointer<QWebSocket>& socket : std::as_const(m_sockets))
        if (socket) socket->close();
    m_sockets.clear();
}
