// The TV companion's readers: the key fetch's "/status" answer, the pair
// reply, the status and connect replies (sealed and plain) and the event
// stream's frames, read by the real TvSession inside the real
// TvPushController. The TV is a peer on the local network: every reply and
// frame comes from the input. The TV side here holds its own key and seals
// with the fake service's primitives (not the client's code); each reply is
// plain bytes, a sealed clear text (its nonce and data split at any point),
// a sealed one with a changed byte, an earlier sealed reply again, or an
// HTTP error. Invariants: the key fetch answers exactly the strict base64
// 32-byte "pk" of an object; a pairing succeeds only for an "ok" true with a
// TV version of at least 5.2.4, and its replies count as sealed exactly when
// the TV sealed the pair reply; a reply reads as sealed only when the TV
// sealed it now under this pairing's key (never for "_auth" in a plain
// reply, a changed byte or a replay) and then holds exactly what the TV
// sealed; a frame opens only under the same rule, never in the clear; every
// sealed request the client sends opens on the TV side to an object; the
// ping table holds only decimal ids with whole numbers held to the range of int.

#include "api/core_config_api.h"
#include "api/core_config_service.h"
#include "api/envelope_crypto.h"
#include "connection/vpn_settings_controller.h"
#include "core/local_storage.h"
#include "core/saturating_math.h"
#include "fake_crypto.h"
#include "fuzz_app.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_api.h"
#include "nodes/node_repository.h"
#include "nodes/server_list_controller.h"
#include "nodes/server_node.h"
#include "tv/tv_push_controller.h"
#include "tv/tv_session.h"

#include <QCoreApplication>
#include <QTcpServer>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr char kSalt[] = "vesk-tv-v1";

QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString b64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

bool isSealedShape(const WireJson& value) {
    return value.is_object() && jsonMember(value, "n").is_string() && jsonMember(value, "d").is_string();
}

// One message of the TV as the checks need it.
struct Sent {
    // The body as the client's transport decodes it.
    WireJson wire;
    // Sealed under the current pairing's key, unchanged, and never opened
    // by the client before.
    bool freshlySealed = false;
    // What a freshly sealed message holds: its clear text as JSON (null
    // when it is none).
    WireJson clear;
    int status = 200;
};

// The TV's half of the protocol, answering the client's requests from the input.
class TvSide final : public HttpInterceptor {
public:
    TvSide() : m_key(FakeCrypto::x25519KeyPair()) {}

    QByteArray publicKey() const { return m_key.publicKey; }
    void start(FuzzedDataProvider* input) {
        m_input = input;
        m_sessionKey.reset();
        m_opened.clear();
        m_sent = Sent{};
        m_pairSent = Sent{};
    }
    // The last reply, and the last reply to "/pair".
    const Sent& sent() const { return m_sent; }
    const Sent& pairSent() const { return m_pairSent; }
    // While set, the key fetch gets the TV's real key (the controller's pairing).
    void setAnswerKey(bool answerKey) { m_answerKey = answerKey; }

    // One message from the input: plain bytes, or (while paired) a sealed
    // clear text, the same with one character of its base64 changed, or an
    // earlier message the client has opened. `opens` tells whether the
    // client opens this message when it is sealed (a reply it reads, a frame).
    std::pair<QByteArray, Sent> nextMessage(bool opens) {
        Sent sent;
        const int mode = m_input->ConsumeIntegralInRange(0, 3);
        const QByteArray bytes = bytesOf(m_input->ConsumeRandomLengthString(512));
        const size_t cut = m_input->ConsumeIntegral<uint8_t>();
        QByteArray wire = bytes;
        if (mode != 0 && m_sessionKey) {
            if (mode == 3 && !m_opened.isEmpty()) {
                wire = m_opened.at(qsizetype(cut) % m_opened.size());
            } else {
                WireJson box = seal(bytes, cut);
                if (mode == 2) {
                    // One changed character of the base64: nothing opens it.
                    const char* member = box["d"].get_ref<const std::string&>().empty() ? "n" : "d";
                    std::string text = box[member].get<std::string>();
                    char& changed = text[cut % text.size()];
                    changed = changed == 'A' ? 'B' : 'A';
                    box[member] = text;
                } else {
                    sent.freshlySealed = true;
                    const std::optional<WireJson> clear = tryParseWire(bytes);
                    if (clear) sent.clear = *clear;
                }
                wire = toWireBytes(box);
                if (sent.freshlySealed && opens) m_opened.append(wire);
            }
        }
        sent.wire = decodeLikeTheTransport(wire);
        return {wire, sent};
    }

    QCoro::Task<RequestStep> onRequest(HttpRequest request) override {
        const bool pair = request.path == u"/pair";
        if (pair) derive(request.data.value_or(WireJson()));
        else if (request.method != u"GET") checkSealedRequest(request);
        std::pair<QByteArray, Sent> message;
        if (m_answerKey && request.path == u"/status") {
            message = keyAnswer();
        } else {
            const bool ok = m_input->ConsumeIntegralInRange(0, 7) != 0;
            const bool reads = pair || request.path == u"/status" || request.path == u"/connect";
            message = nextMessage(ok && reads);
            message.second.status = ok ? 200 : m_input->PickValueInArray({403, 404, 500});
        }
        auto& [bytes, sent] = message;
        m_sent = sent;
        if (pair) m_pairSent = sent;
        HttpResponse response;
        response.statusCode = sent.status;
        response.bytes = bytes;
        response.body = sent.wire;
        response.request = request;
        if (sent.status == 200) co_return RequestStep(std::move(response));
        co_return RequestStep(TransportError(std::move(request), TransportErrorKind::badResponse,
                                             QStringLiteral("The TV answered with an error"), std::move(response)));
    }

private:
    // A sealed message in its wire form {"n", "d"}: the joined nonce, cipher
    // text and tag split at `cut`.
    WireJson seal(const QByteArray& clear, size_t cut) {
        QByteArray nonce(12, '\0');
        const quint64 counter = ++m_counter;
        for (int i = 0; i < 8; ++i) nonce[4 + i] = char(counter >> (8 * i));
        const auto [cipherText, tag] = FakeCrypto::aesGcmSeal(*m_sessionKey, nonce, clear, {});
        const QByteArray joined = nonce + cipherText + tag;
        const qsizetype at = qsizetype(cut % size_t(joined.size() + 1));
        WireJson box = WireJson::object();
        box["n"] = b64(joined.left(at));
        box["d"] = b64(joined.mid(at));
        return box;
    }

    std::pair<QByteArray, Sent> keyAnswer() const {
        Sent sent;
        sent.wire = WireJson::object();
        sent.wire["pk"] = b64(m_key.publicKey);
        return {toWireBytes(sent.wire), sent};
    }

    void derive(const WireJson& body) {
        m_sessionKey.reset();
        m_opened.clear();
        const std::optional<QByteArray> peer = EnvelopeCrypto::decodeBase64Strict(jsonString(body, "pk"));
        FUZZ_CHECK(peer && peer->size() == 32, "a pair request without the client's key");
        const std::optional<QByteArray> secret = FakeCrypto::x25519(m_key.privateKey, *peer);
        FUZZ_CHECK(secret.has_value(), "a client key the TV cannot agree with");
        m_sessionKey = FakeCrypto::hkdfSha256(*secret, kSalt, QByteArrayLiteral("config-push"), 32);
    }

    // Every sealed request (and "/unpair" while a key exists) opens on the
    // TV side to a JSON object.
    void checkSealedRequest(const HttpRequest& request) {
        const WireJson body = request.data.value_or(WireJson());
        if (request.path == u"/unpair" && !body.contains("nonce")) return;
        FUZZ_CHECK(m_sessionKey.has_value(), "a sealed request before any pairing");
        const std::optional<QByteArray> nonce = EnvelopeCrypto::decodeBase64Strict(jsonString(body, "nonce"));
        const std::optional<QByteArray> data = EnvelopeCrypto::decodeBase64Strict(jsonString(body, "data"));
        FUZZ_CHECK(nonce && data && nonce->size() == 12 && data->size() >= 16, "a sealed request out of form");
        const std::optional<QByteArray> clear =
            FakeCrypto::aesGcmOpen(*m_sessionKey, *nonce, data->chopped(16), data->right(16), {});
        FUZZ_CHECK(clear.has_value(), "a sealed request that does not open on the TV");
        const std::optional<WireJson> object = tryParseWire(*clear);
        FUZZ_CHECK(object && object->is_object(), "a sealed request that is no JSON object");
    }

    FakeCrypto::KeyPair m_key;
    FuzzedDataProvider* m_input = nullptr;
    std::optional<QByteArray> m_sessionKey;
    // The sealed messages of this key the client has opened, as sent.
    QList<QByteArray> m_opened;
    quint64 m_counter = 0;
    Sent m_sent;
    Sent m_pairSent;
    bool m_answerKey = false;
};

class ConfirmingPrompts final : public TvPushPrompts {
public:
    QCoro::Task<bool> confirmCode(QString) override { co_return true; }
    QCoro::Task<bool> askLocalNetwork() override { co_return false; }
};

// Without a connectivity source the stack probes only when asked.
NetworkStackService::Settings quietStack() {
    return NetworkStackService::Settings();
}

struct Stack {
    std::shared_ptr<TvSide> tv = std::make_shared<TvSide>();
    std::shared_ptr<FuzzAnswer> service = std::make_shared<FuzzAnswer>();
    std::unique_ptr<ApiClient> client = fuzzApiClient(service);
    EnvelopeCrypto crypto;
    std::unique_ptr<LocalStorage> storage = LocalStorage::load(freshScratchDir("tv_session"));
    NodeApi nodeApi{*client};
    NodeRepository nodes{nodeApi};
    // Probes nothing: the node list never asks it here.
    NetworkStackService networkStack{quietStack()};
    ServerListController serverList{nodes, *storage, nullptr, networkStack, nullptr};
    CoreConfigApi coreConfigApi{*client};
    CoreConfigService coreConfig{coreConfigApi};
    VpnSettingsController vpnSettings{*storage};
    // Accepts nothing, so the event stream stays open without a peer and
    // the frames come only from the input.
    QTcpServer silentTv;
    std::unique_ptr<TvPushController> controller;

    Stack() {
        silentTv.setMaxPendingConnections(0);
        if (!silentTv.listen(QHostAddress::LocalHost)) fuzzFail("cannot listen on loopback");
        TvSession::Settings settings;
        settings.interceptors = {tv};
        controller = std::make_unique<TvPushController>(std::make_unique<TvSession>(crypto, std::move(settings)),
                                                        std::make_unique<ConfirmingPrompts>(), serverList,
                                                        coreConfig, vpnSettings);
        controller->onInit();
    }
    QString address() const { return QStringLiteral("127.0.0.1:") + QString::number(silentTv.serverPort()); }
};

Stack* g_stack = nullptr;

bool isTextOrAbsent(const WireJson& object, const char* member) {
    const WireJson& value = jsonMember(object, member);
    return value.is_null() || value.is_string();
}

// The key fetch through the session itself: exactly the strict base64 of 32 bytes under "pk".
void checkKeyFetch(TvSession& session, int port) {
    TvEndpoint endpoint;
    const bool read = readsOrFailsWith<std::exception>("TvSession::fetchTvKey", [&] {
        endpoint = finishTask(session.fetchTvKey(QStringLiteral("127.0.0.1"), port), "the key fetch");
    });
    const Sent& sent = g_stack->tv->sent();
    const WireJson& pk = jsonMember(sent.wire, "pk");
    const std::optional<QByteArray> key =
        pk.is_string() ? EnvelopeCrypto::decodeBase64Strict(pk.get<QString>()) : std::nullopt;
    const bool expected = sent.status == 200 && sent.wire.is_object() && key && key->size() == 32;
    FUZZ_CHECK(read == expected, "the key fetch read or failed against its answer");
    if (read) FUZZ_CHECK(endpoint.tvPublicKey == *key, "a TV key other than the answer's");
}

// The object a reply stands for on the client's side, none when it fails.
std::optional<WireJson> pairReplyObject(const Sent& sent) {
    if (sent.status != 200) return std::nullopt;
    if (sent.freshlySealed) return sent.clear.is_object() ? std::optional<WireJson>(sent.clear) : std::nullopt;
    if (sent.wire.is_null()) return WireJson::object();
    if (!sent.wire.is_object() || isSealedShape(sent.wire)) return std::nullopt;
    return sent.wire;
}

void checkPairing(bool paired) {
    const Sent& sent = g_stack->tv->pairSent();
    const std::optional<WireJson> reply = pairReplyObject(sent);
    static const char* const kTexts[] = {"channel", "tv_id", "tv_model", "tv_os"};
    const bool pairs = reply && jsonMember(*reply, "ok") == WireJson(true) &&
                       jsonMember(*reply, "tv_version").is_string() &&
                       !tvVersionTooOld(jsonMember(*reply, "tv_version").get<QString>()) &&
                       std::all_of(std::begin(kTexts), std::end(kTexts),
                                   [&](const char* member) { return isTextOrAbsent(*reply, member); });
    FUZZ_CHECK(paired == pairs, "a pairing against its reply");
    // (The first status poll may have ended the pairing already.)
    if (paired && g_stack->controller->session().hasSessionKey())
        FUZZ_CHECK(g_stack->controller->session().encryptedResponses() == sent.freshlySealed,
                   "sealed replies that do not follow the pair reply");
}

void checkReply(const TvReply& reply) {
    const Sent& sent = g_stack->tv->sent();
    FUZZ_CHECK(!reply.sealed || sent.freshlySealed, "a reply read as sealed that the TV did not seal now");
    if (reply.sealed) {
        // The clear text with the client's mark of a sealed reply, which
        // replaces an "_auth" the TV put in it.
        WireJson expected = sent.clear;
        if (expected.is_object()) expected["_auth"] = true;
        FUZZ_CHECK(reply.object == expected, "a sealed reply that reads as something else");
    } else {
        FUZZ_CHECK(reply.object == (sent.wire.is_object() ? sent.wire : WireJson::object()),
                   "a plain reply that reads as something else");
    }
}

void checkStatusAndConnect(TvSession& session, FuzzedDataProvider& input) {
    TvReply reply;
    if (input.ConsumeBool()) {
        if (readsOrFailsWith<std::exception>("TvSession::fetchStatus",
                                             [&] { reply = finishTask(session.fetchStatus(), "a status request"); }))
            checkReply(reply);
        return;
    }
    ServerNode node;
    node.id = input.ConsumeIntegral<qint64>();
    node.name = QStringLiteral("Tokyo 1");
    node.country = QStringLiteral("JP");
    node.sealed = std::make_shared<const WireJson>(WireJson::object());
    if (readsOrFailsWith<std::exception>("TvSession::connectNode", [&] {
            reply = finishTask(session.connectNode(node, QStringLiteral("{}")), "a connect request");
        }))
        checkReply(reply);
}

// Every ping comes from a decimal member name whose value is a number, whole
// and held to the range of int.
void checkPings(const WireJson& frame) {
    if (jsonMember(frame, "event") != WireJson("ping_results") || !jsonMember(frame, "pings").is_object()) return;
    const WireJson& pings = jsonMember(frame, "pings");
    const QHash<qint64, int>& table = g_stack->controller->tvPings();
    for (auto it = table.begin(); it != table.end(); ++it) {
        bool found = false;
        for (auto member = pings.begin(); member != pings.end() && !found; ++member) {
            bool ok = false;
            const qint64 id = QString::fromStdString(member.key()).toLongLong(&ok);
            found = ok && id == it.key() && member.value().is_number() &&
                    saturatedToInt(jsonInt(member.value())) == it.value();
        }
        FUZZ_CHECK(found, "a ping the frame does not hold");
    }
}

// A frame as the event socket hands it on: opened by the session, and when
// it opens, passed to the stream the controller listens to.
void checkFrame(TvSession& session) {
    const std::pair<QByteArray, Sent> message = g_stack->tv->nextMessage(true);
    const QByteArray& wire = message.first;
    const Sent& sent = message.second;
    std::optional<WireJson> event;
    readsOrFailsWith<NothingThrown>("TvSession::openFrame",
                                    [&] { event = session.openFrame(QString::fromUtf8(wire)); });
    FUZZ_CHECK(!event || sent.freshlySealed, "a frame opened that the TV did not seal now");
    if (!event) return;
    FUZZ_CHECK(*event == sent.clear, "a frame that opens to something else");
    // The stream the session opened last, while it has not ended.
    const QList<TvEventStream*> streams = session.findChildren<TvEventStream*>();
    TvEventStream* stream = streams.isEmpty() ? nullptr : streams.last();
    if (!stream || stream->hasEnded()) return;
    emit stream->frame(*event);
    QCoreApplication::processEvents();
    checkPings(*event);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    g_stack = new Stack;
    QCoreApplication::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    TvSide& tv = *g_stack->tv;
    TvPushController& controller = *g_stack->controller;
    TvSession& session = controller.session();
    tv.start(&input);

    // The key fetch as the session reads it, then a pairing by hand through
    // the controller, whose key fetch gets the TV's real key and whose pair
    // request gets the input's reply.
    checkKeyFetch(session, g_stack->silentTv.serverPort());
    tv.setAnswerKey(true);
    finishTask(controller.pairManually(g_stack->address()), "a pairing");
    tv.setAnswerKey(false);
    checkPairing(controller.paired());

    for (int step = 0; step < 16 && input.remaining_bytes() > 0; ++step) {
        if (input.ConsumeBool())
            checkStatusAndConnect(session, input);
        else
            checkFrame(session);
    }
    controller.markUnpaired();
    QCoreApplication::processEvents();
    return 0;
}
