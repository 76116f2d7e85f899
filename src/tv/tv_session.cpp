/*
 * Speaks to one TV over HTTP and a WebSocket, sealing node, rule and release data with a key
 * agreed at pairing. fetchTvKey only reads the TV's public key; pairHandshake then sets the
 * endpoint, key and client that later requests and the event stream need, and reset drops them.
 * Sealed replies and event frames come back through open, which checks the nonce, decrypts and
 * parses. The free functions at the end make the code the user compares and judge the TV's
 * version.
 */
#include "tv/tv_session.h"

#include "api/envelope_crypto.h"
#include "api/http_client.h"
#include "api/rule_set_service.h"
#include "core/app_assets.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/service_registry.h"
#include "nodes/server_node.h"
#include "support/channel_release.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QUrl>
#include <QWebSocket>

namespace {
// A session can go while one of its calls waits on the TV (its controller
// closed with the page); the call then fails instead of reading the session.
void requireAlive(const QPointer<TvSession>& self) {
    if (!self) throw TvSessionError("TV session closed");
}

// 32 characters without I, L, O and U, so a 5-bit value from 0 to 31 is a direct index.
constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr qsizetype kNonceBytes = 12;
constexpr qsizetype kTagBytes = 16;

bool isAsciiLabel(const QByteArray& label) {
    for (const char c : label)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return false;
    return true;
}

// "1.4.2-beta" gives 1 and 4: a part that is not a whole number is left out, not read as 0, so
// parts after it move up.
QList<qint64> versionNumbers(const QString& version) {
    QList<qint64> numbers;
    for (const QString& part : version.split(u'.')) {
        bool ok = false;
        const qint64 number = part.toLongLong(&ok);
        // Only plain digits count as a whole number ("+1" and " 1" do not).
        if (ok && !part.isEmpty() && part.front().isDigit()) numbers.append(number);
    }
    return numbers;
}

// A member that must be text when present; another kind fails the handshake.
std::optional<QString> optionalText(const WireJson& object, const char* key) {
    const WireJson& value = jsonMember(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) throw TvSessionError(std::string("TV pair reply: \"") + key + "\" is not a text");
    return value.get<QString>();
}

// Both members must be text; an object that lacks either one is treated as plain.
bool isSealedShape(const WireJson& data) {
    return data.is_object() && jsonMember(data, "n").is_string() && jsonMember(data, "d").is_string();
}

std::optional<QByteArray> decodeBase64Member(const WireJson& value) {
    if (!value.is_string()) return std::nullopt;
    return EnvelopeCrypto::decodeBase64Strict(value.get<QString>());
}

// Requests name the two parts "nonce" and "data", while replies use "n" and "d".
WireJson sealedBody(const TvCipherBox& box) {
    WireJson body = WireJson::object();
    body["nonce"] = QString::fromLatin1(box.nonce.toBase64());
    body["data"] = QString::fromLatin1(box.cipherTextAndTag.toBase64());
    return body;
}

// Holds its own share of the client for the whole request, so a reset() that drops m_client
// meanwhile does not destroy it under the running fetch.
QCoro::Task<HttpResponse> fetchOn(std::shared_ptr<HttpClient> client, HttpRequest request) {
    QCoro::Task<HttpResponse> fetching = client->fetch(std::move(request));
    co_return co_await fetching;
}
}  // namespace

void TvEventStream::finish(const QString& error) {
    // A failing socket can report both an error and a disconnect; the listener hears of the end
    // once.
    if (m_ended) return;
    m_ended = true;
    emit ended(error);
}

QString TvEndpoint::baseUrl() const {
    return QStringLiteral("http://") + host + u':' + QString::number(port);
}

QString TvEndpoint::eventUrl() const {
    return QStringLiteral("ws://") + host + u':' + QString::number(port) + QStringLiteral("/ws");
}

TvSession::TvSession(const EnvelopeCrypto& crypto, Settings settings, QObject* parent)
    : QObject(parent), m_crypto(crypto), m_settings(std::move(settings)) {
    // Fails at construction rather than at the first handshake.
    if (m_settings.pairingSalt.size() != kSaltLength || !isAsciiLabel(m_settings.pairingSalt))
        throw ArgumentError("TV pairing salt label must be 10 ASCII characters");
}

TvSession::~TvSession() {
    closeEventStream();
}

std::unique_ptr<HttpClient> TvSession::makeClient(const QString& baseUrl) const {
    HttpClient::Options options;
    options.baseUrl = baseUrl;
    options.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    options.connectTimeout = m_settings.connectTimeout;
    // Sending shares the connect limit; waiting for the reply has its own.
    options.sendTimeout = m_settings.connectTimeout;
    options.receiveTimeout = m_settings.receiveTimeout;
    options.decodeJson = true;
    auto client = std::make_unique<HttpClient>(std::move(options));
    for (const std::shared_ptr<HttpInterceptor>& interceptor : m_settings.interceptors)
        client->addInterceptor(interceptor);
    return client;
}

// Writes nothing to the session, so a key the user does not confirm leaves no trace, and no alive
// check is needed after the wait.
QCoro::Task<TvEndpoint> TvSession::fetchTvKey(QString host, int port) {
    TvEndpoint endpoint{host, port, {}};
    // Temporary: it goes when this call ends, whether the request worked or not.
    std::shared_ptr<HttpClient> client = makeClient(endpoint.baseUrl());
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.path = QStringLiteral("/status");
    QCoro::Task<HttpResponse> fetching = fetchOn(client, std::move(request));
    const HttpResponse response = co_await fetching;
    const WireJson& body = response.body;
    if (!body.is_null() && !body.is_object()) throw TvSessionError("TV status reply is not an object");
    const WireJson& pk = body.is_object() ? jsonMember(body, "pk") : body;
    if (pk.is_null()) throw TvSessionError("TV did not provide public key");
    const std::optional<QByteArray> key = decodeBase64Member(pk);
    if (!key) throw TvSessionError("TV public key is not valid base64");
    // An X25519 public key is exactly 32 bytes, so another length cannot go into the key
    // agreement.
    if (key->size() != EnvelopeCrypto::kKeyBytes) throw TvSessionError("TV public key is not 32 bytes");
    endpoint.tvPublicKey = *key;
    co_return endpoint;
}

// Makes a fresh key pair, derives the session key from the TV's public key and sends only its own
// public half. The key exists before the request because the reply may already be sealed with it.
// Version refusals return a reason, other failures throw.
QCoro::Task<TvPairResult> TvSession::pairHandshake(TvEndpoint endpoint, QString appVersion) {
    QPointer<TvSession> self(this);
    m_endpoint = endpoint;
    const X25519KeyPair pair = m_crypto.newKeyPair();
    const QByteArray secret = m_crypto.sharedSecret(pair, endpoint.tvPublicKey);
    m_sessionKey = m_crypto.deriveKey(secret, m_settings.pairingSalt, QByteArray(kHkdfInfo));
    // The replay memory belongs to one key: a new key starts with no nonces seen.
    m_seenNonces.clear();
    m_nonceOrder.clear();
    m_client = makeClient(endpoint.baseUrl());

    WireJson body = WireJson::object();
    body["pk"] = QString::fromLatin1(pair.publicKey.toBase64());
    body["app_version"] = appVersion;
    body["min_tv_version"] = kMinTvVersion;
    HttpRequest request;
    request.path = QStringLiteral("/pair");
    request.data = std::move(body);

    WireJson reply;
    bool encrypted = false;
    std::optional<QString> channel;
    std::optional<QString> tvVersion;
    try {
        QCoro::Task<HttpResponse> fetching = fetchOn(m_client, std::move(request));
        const HttpResponse response = co_await fetching;
        requireAlive(self);
        // A reply that opens shows that the TV derived the same key. Once the pairing is accepted,
        // this is what makes the controller distrust plain replies.
        if (isSealedShape(response.body)) {
            reply = open(response.body["n"], response.body["d"]);
            encrypted = true;
        } else if (response.body.is_null()) {
            // An empty reply has no "ok" and so ends as a rejection below.
            reply = WireJson::object();
        } else if (response.body.is_object()) {
            reply = response.body;
        } else {
            throw TvSessionError("TV pair reply is not an object");
        }
        // Read inside the try, so that a member of the wrong kind also clears the key.
        channel = optionalText(reply, "channel");
        tvVersion = optionalText(reply, "tv_version");
    } catch (...) {
        // A handshake that failed leaves no key to seal with.
        if (self) m_sessionKey.reset();
        throw;
    }
    const WireJson& ok = jsonMember(reply, "ok");
    if (ok.is_boolean() && ok.get<bool>()) {
        // A TV that gives no version is handled like one that is too old.
        if (tvVersion && !tvVersionTooOld(*tvVersion)) {
            m_encryptedResponses = encrypted;
            AppLog::info("TV paired: " + endpoint.host + u':' + QString::number(endpoint.port) + " (" +
                         channel.value_or(QString()) + " v" + *tvVersion +
                         ", encrypted responses: " + (encrypted ? "true" : "false") + u')');
            TvPairResult result;
            result.channel = channel;
            result.tvVersion = tvVersion;
            try {
                result.tvId = optionalText(reply, "tv_id");
                result.tvModel = optionalText(reply, "tv_model");
                result.tvOs = optionalText(reply, "tv_os");
            } catch (...) {
                // Undoes the accepted pairing on this side before the error goes on.
                m_sessionKey.reset();
                m_encryptedResponses = false;
                throw;
            }
            co_return result;
        }
        // The TV has accepted by now, so it is told to drop the pairing. This comes before the key
        // is cleared because sendUnpair seals with it.
        QCoro::Task<> unpairing = sendUnpair(false);
        co_await unpairing;
        requireAlive(self);
        m_sessionKey.reset();
        co_return TvPairResult{PairRejectReason::tvTooOld, channel, tvVersion, {}, {}, {}};
    }
    // Cleared before "error" is read, as optionalText may throw.
    m_sessionKey.reset();
    const std::optional<QString> error = optionalText(reply, "error");
    if (error == QStringLiteral("tv_version_too_low"))
        co_return TvPairResult{PairRejectReason::tvTooOld, channel, tvVersion, {}, {}, {}};
    if (error == QStringLiteral("app_version_too_low"))
        co_return TvPairResult{PairRejectReason::appTooOld, channel, tvVersion, {}, {}, {}};
    // A refusal for another reason, or with none given, is an error and not a result.
    throw TvSessionError(("TV pairing rejected: " + error.value_or(QString())).toStdString());
}

TvCipherBox TvSession::seal(const QByteArray& clear) const {
    if (!m_sessionKey) throw TvSessionError("Not paired");
    const AesGcmSealed sealed = m_crypto.aesGcmEncrypt(*m_sessionKey, clear, {});
    // The tag goes at the end of the ciphertext, the same order in which open takes replies apart.
    return TvCipherBox{sealed.nonce, sealed.ciphertext + sealed.tag};
}

// Decodes, refuses a nonce seen before, decrypts, remembers the nonce and parses, in that order. A
// reply that fails one of these checks surfaces as TvSessionError, which is what openFrame
// catches.
WireJson TvSession::open(const WireJson& n, const WireJson& d) const {
    if (!m_sessionKey) throw TvSessionError("Not paired");
    const std::optional<QByteArray> nonce = decodeBase64Member(n);
    const std::optional<QByteArray> data = decodeBase64Member(d);
    if (!nonce || !data) throw TvSessionError("sealed reply is not valid base64");
    // Joined and cut again, so it does not matter where the sender split them: 12 + 50 bytes make
    // 62, of which 12 are nonce, 34 ciphertext and 16 tag.
    const QByteArray joined = *nonce + *data;
    // Below 28 bytes the ciphertext length computed further down would be negative.
    if (joined.size() < kNonceBytes + kTagBytes) throw TvSessionError("sealed reply is too short");
    const QByteArray nonceBytes = joined.left(kNonceBytes);
    if (m_seenNonces.contains(nonceBytes)) throw TvSessionError("sealed reply is a replay");
    const QByteArray cipherText = joined.mid(kNonceBytes, joined.size() - kNonceBytes - kTagBytes);
    QByteArray clear;
    try {
        clear = m_crypto.aesGcmDecrypt(*m_sessionKey, cipherText, nonceBytes, joined.right(kTagBytes), {});
    } catch (const CryptoError& error) {
        throw TvSessionError(std::string("sealed reply does not open: ") + error.what());
    }
    // Done only after decryption succeeded, so a frame that does not open cannot use up a nonce or
    // push a real one out of the memory.
    rememberNonce(nonceBytes);
    const std::optional<QString> text = EnvelopeCrypto::decodeUtf8Strict(clear);
    if (!text) throw TvSessionError("sealed reply is not UTF-8");
    const std::optional<WireJson> object = tryParseWire(clear);
    if (!object) throw TvSessionError("sealed reply is not JSON");
    if (!object->is_object()) throw TvSessionError("sealed reply is not an object");
    return *object;
}

// Sealed bodies are opened, or throw, and plain objects pass marked as not sealed. Whether a plain
// one is acceptable is left to the caller.
TvReply TvSession::readReply(const WireJson& data) const {
    if (!data.is_object()) return TvReply{};
    if (m_sessionKey && isSealedShape(data)) {
        WireJson opened = open(data["n"], data["d"]);
        opened["_auth"] = true;
        return TvReply{std::move(opened), true};
    }
    return TvReply{data, false};
}

// The set answers lookups and the list keeps arrival order. They change together, so the oldest
// nonce leaves both once the limit is passed.
void TvSession::rememberNonce(const QByteArray& nonce) const {
    m_seenNonces.insert(nonce);
    m_nonceOrder.append(nonce);
    if (m_nonceOrder.size() > kRememberedNonces) m_seenNonces.remove(m_nonceOrder.takeFirst());
}

void TvSession::requirePaired() const {
    if (!m_sessionKey || !m_client) throw TvSessionError("Not paired");
}

// Seals before the first wait and touches no member after it. Callers that read the session
// afterwards must do their own alive check.
QCoro::Task<WireJson> TvSession::postSealed(QString path, WireJson object) {
    requirePaired();
    const TvCipherBox box = seal(toWireBytes(object));
    HttpRequest request;
    request.path = path;
    request.data = sealedBody(box);
    QCoro::Task<HttpResponse> fetching = fetchOn(m_client, std::move(request));
    const HttpResponse response = co_await fetching;
    co_return response.body;
}

QCoro::Task<TvReply> TvSession::fetchStatus() {
    // Needs the client but no key, as the request has no body to seal.
    if (!m_client) throw TvSessionError("Not paired");
    QPointer<TvSession> self(this);
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.path = QStringLiteral("/status");
    QCoro::Task<HttpResponse> fetching = fetchOn(m_client, std::move(request));
    const HttpResponse response = co_await fetching;
    requireAlive(self);
    co_return readReply(response.body);
}

QCoro::Task<TvReply> TvSession::connectNode(ServerNode node, QString baseConfig) {
    requirePaired();
    WireJson object = WireJson::object();
    object["id"] = node.id;
    object["name"] = node.name;
    object["country"] = node.country;
    // Sent as null when the node has no payload, while address_override below is then left out
    // entirely.
    object["sealed"] = node.sealed ? *node.sealed : WireJson();
    // A node with id 7 and source 3 sends 3; without a source it sends 7.
    object["sealed_node_id"] = node.sourceNodeId.value_or(node.id);
    object["base_config"] = baseConfig;
    if (node.addressOverride) object["address_override"] = *node.addressOverride;
    QPointer<TvSession> self(this);
    QCoro::Task<WireJson> posting = postSealed(QStringLiteral("/connect"), std::move(object));
    const WireJson reply = co_await posting;
    // readReply uses the session key, so the session must still exist.
    requireAlive(self);
    co_return readReply(reply);
}

QCoro::Task<> TvSession::syncRuleSets() {
    requirePaired();
    QStringList names;
    // Without the service the list stays empty and nothing is sent.
    if (auto* service = ServiceRegistry::instance().find<RuleSetService>()) names = service->bundledRuleSetNames();
    WireJson files = WireJson::object();
    int count = 0;
    for (const QString& name : std::as_const(names)) {
        const std::optional<QByteArray> bytes =
            AppAssets::read(QString::fromLatin1(RuleSetService::kAssetPrefix) + name);
        // A rule set that cannot be read is skipped and not counted; the rest still go out.
        if (!bytes) continue;
        files[name.toStdString()] = QString::fromLatin1(bytes->toBase64());
        ++count;
    }
    if (count == 0) co_return;
    WireJson object = WireJson::object();
    object["files"] = std::move(files);
    QCoro::Task<WireJson> posting = postSealed(QStringLiteral("/sync-rules"), std::move(object));
    // The reply body is not looked at; the log line below means the request ended without an
    // error.
    co_await posting;
    AppLog::info("Synced " + QString::number(count) + " rule-set files to TV");
}

QCoro::Task<> TvSession::pushUpgradeInfo(QList<ChannelRelease> releases) {
    // Fails before the list is converted when no key or client is there.
    requirePaired();
    WireJson versions = WireJson::array();
    for (const ChannelRelease& release : std::as_const(releases)) versions.push_back(release.toJson());
    WireJson object = WireJson::object();
    object["versions"] = std::move(versions);
    QCoro::Task<WireJson> posting = postSealed(QStringLiteral("/upgrade-info"), std::move(object));
    co_await posting;
}

QCoro::Task<> TvSession::sendUnpair(bool disconnectVpn) {
    if (!m_client) co_return;
    WireJson object = WireJson::object();
    object["disconnect_vpn"] = disconnectVpn;
    try {
        HttpRequest request;
        request.path = QStringLiteral("/unpair");
        // Sealed while a key exists, plain otherwise, so callers send this before they clear the
        // key.
        request.data = m_sessionKey ? sealedBody(seal(toWireBytes(object))) : object;
        QCoro::Task<HttpResponse> fetching = fetchOn(m_client, std::move(request));
        co_await fetching;
    } catch (...) {
        // An unpair that does not arrive changes nothing on this side.
    }
}

// Gives a stream for the current endpoint, closing an earlier one, or null after a reset. The
// handlers use the stream as their context, so they end with it.
TvEventStream* TvSession::openEventStream() {
    if (!m_endpoint) return nullptr;
    closeEventStream();
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // The TV is reached directly at its own address, so proxy settings are bypassed.
    socket->setProxy(QNetworkProxy::NoProxy);
    // Events are small JSON objects; a peer sending more ends the stream.
    socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
    auto* stream = new TvEventStream(this);
    m_eventSocket = socket;
    m_stream = stream;
    connect(socket, &QWebSocket::textMessageReceived, stream, [this, stream](const QString& text) {
        if (std::optional<WireJson> event = openFrame(text)) emit stream->frame(*event);
    });
    // Binary frames are never read: a frame is text or nothing.
    connect(socket, &QWebSocket::connected, stream, [stream]() { stream->m_connected = true; });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), stream,
            [socket, stream](QAbstractSocket::SocketError) {
                // An error before the connection is up ends the stream here. Later ones are left
                // to the disconnected handler, which then passes an empty text.
                if (stream->m_connected) return;
                AppLog::debug("WS connect failed: " + socket->errorString());
                stream->finish(socket->errorString());
            });
    connect(socket, &QWebSocket::disconnected, stream,
            [stream, socket]() { stream->finish(stream->m_connected ? QString() : socket->errorString()); });
    // Opened last, after the handlers are in place.
    socket->open(QUrl(m_endpoint->eventUrl()));
    return stream;
}

// Stricter than readReply: a plain frame is dropped even when the TV also answers HTTP requests
// plain. A bad frame costs only itself, and the stream goes on.
std::optional<WireJson> TvSession::openFrame(const QString& text) const {
    const std::optional<WireJson> frame = tryParseWire(text.toUtf8());
    if (!frame || !frame->is_object()) {
        AppLog::warn(QStringLiteral("TV WS: dropped undecryptable frame: frame is not a JSON object"));
        return std::nullopt;
    }
    if (!isSealedShape(*frame) || !m_sessionKey) {
        AppLog::warn(QStringLiteral("TV WS: dropped unauthenticated frame"));
        return std::nullopt;
    }
    try {
        return open((*frame)["n"], (*frame)["d"]);
    } catch (const TvSessionError& error) {
        AppLog::warn(QStringLiteral("TV WS: dropped undecryptable frame: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// Signals are cut first, so that abort does not announce an end to listeners. Deletion is deferred
// because this can run inside a signal of the same socket, as when an "unpaired" frame makes the
// controller stop its channels.
void TvSession::closeEventStream() {
    if (m_stream) {
        m_stream->disconnect();
        m_stream->deleteLater();
    }
    if (m_eventSocket) {
        m_eventSocket->disconnect();
        m_eventSocket->abort();
        m_eventSocket->deleteLater();
    }
    // The objects live on until the event loop deletes them, so the pointers are cleared by hand.
    m_stream.clear();
    m_eventSocket.clear();
}

// Leaves the object ready for another handshake. A running request keeps its client through
// fetchOn, and the seen nonces stay until pairHandshake clears them.
void TvSession::reset() {
    closeEventStream();
    m_sessionKey.reset();
    m_endpoint.reset();
    m_encryptedResponses = false;
    m_client.reset();
}

// The first 5 digest bytes are 40 bits, cut into 8 groups of 5 from the top: group 0 shifts by 35,
// group 7 by 0. Bytes FF 00 00 00 00 give 31, 28 and six zeros, so "ZW00-0000". The same key gives
// the same code.
QString tvVerificationCode(const TvEndpoint& endpoint) {
    const QByteArray digest = EnvelopeCrypto().sha256(endpoint.tvPublicKey);
    quint64 bits = 0;
    for (int i = 0; i < 5; ++i) bits = (bits << 8) | static_cast<unsigned char>(digest[i]);
    QString code;
    for (int group = 0; group < 8; ++group) {
        if (group == 4) code += u'-';
        code += QLatin1Char(kCrockford[(bits >> (35 - 5 * group)) & 0x1f]);
    }
    return code;
}

// Compares part by part as numbers, with missing parts as 0. Against a minimum of 1.9, "1.10"
// passes since 10 > 9, and "1" is too old since 0 < 9. An equal version is not too old.
bool tvVersionTooOld(const QString& version) {
    const QList<qint64> tv = versionNumbers(version);
    const QList<qint64> minimum = versionNumbers(QString::fromLatin1(TvSession::kMinTvVersion));
    const qsizetype length = std::max(tv.size(), minimum.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 a = i < tv.size() ? tv[i] : 0;
        const qint64 b = i < minimum.size() ? minimum[i] : 0;
        if (a < b) return true;
        if (a > b) return false;
    }
    return false;
}
