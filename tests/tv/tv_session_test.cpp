/*
 * Runs a TvSession against a FakeTv on loopback and checks both ends: what the session returns or
 * throws, and what the TV received. The fixture starts the TV, fetchKey() asks it for its public
 * key, and pair() uses that key for the handshake that leaves a session key on both sides. Sealed
 * requests, opened replies and the event stream depend on that key, so tests of them pair first.
 * The fake's answer and mode fields steer its next reply or frame and are set before the call they
 * affect. Plain tests cover the verification code, the version rule and the salt check, which need
 * no TV.
 */
#include "tv/tv_session.h"
#include "api/api_client.h"
#include "api/envelope_crypto.h"
#include "api/rule_set_api.h"
#include "api/rule_set_service.h"
#include "api/transport_error.h"
#include "core/app_assets.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "fake_crypto.h"
#include "fake_tv.h"
#include "nodes/server_node.h"
#include "support/channel_release.h"
#include "support/event_wait.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Json = FakeTv::Json;
// Shared by the fixture's session and by the sessions that tests build themselves; at namespace
// scope it outlives them all.
const EnvelopeCrypto kCrypto;

// Pumps real events until `done` holds or five real seconds pass.
template <typename Condition>
bool waitFor(Condition done) {
    // The result must be checked: a timeout gives false, and callers wrap it in ASSERT_TRUE so
    // that the test stops before it reads events that never came.
    return waitUntil(done, std::chrono::seconds(5));
}

// Standard alphabet with padding, the QByteArray default; a 12-byte nonce becomes 16 characters
// without any "=".
QString b64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// GoogleTest builds a new fixture for each test, so each one starts with an unpaired session and a
// newly listening TV.
class TvSessionTest : public ::testing::Test {
protected:
    // The port number stays in the member after stopListening(), which lets a test address a TV
    // that is no longer there.
    TvSessionTest() { port = tv.listen(); }

    TvEndpoint fetchKey() { return runTask(session.fetchTvKey(QStringLiteral("127.0.0.1"), port)); }
    // Fetches the key anew on each call, so a pairing is two exchanges with the TV. A version
    // refusal comes back in the result's reason, while other failures throw out of runTask.
    TvPairResult pair() { return runTask(session.pairHandshake(fetchKey(), QStringLiteral("3.1.0"))); }

    // A sealed reply or frame under the TV's key, from raw nonce, clear text and key.
    static WireJson sealedWith(const QByteArray& key, const QByteArray& clear) {
        // A new nonce per call keeps two sealed texts from looking like a replay. The tag goes
        // behind the cipher text in "d": the 7 bytes of {"a":1} give 7 + 16 = 23 bytes there, with
        // the 12 nonce bytes apart in "n".
        const QByteArray nonce = FakeCrypto::randomBytes(12);
        const auto [cipher, tag] = FakeCrypto::aesGcmSeal(key, nonce, clear, QByteArray());
        return WireJson{{"n", b64(nonce)}, {"d", b64(cipher + tag)}};
    }

    // Declared before the log, whose initializer dereferences it; members are built in the order
    // of declaration.
    ScopedFakeTime time;
    LogCapture log{*time};
    FakeTv tv;
    quint16 port = 0;
    // Last member, so it is destroyed first, while the TV and the log still exist.
    TvSession session{kCrypto, TvSession::Settings{}};
};

TEST(TvVerificationCodeTest, FollowsTheDigestOfTheKey) {
    // A fixed key pins the derivation to a literal: a change in how the code is computed shows
    // here even if the client and the fake TV were changed alike.
    const TvEndpoint alice{
        QStringLiteral("10.0.0.2"), 19876,
        *EnvelopeCrypto::decodeBase64Strict(QStringLiteral("hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo="))};
    EXPECT_EQ(tvVerificationCode(alice), QStringLiteral("6069-S5G3"));
    // The address plays no part.
    TvEndpoint elsewhere = alice;
    elsewhere.host = QStringLiteral("10.0.0.9");
    EXPECT_EQ(tvVerificationCode(elsewhere), QStringLiteral("6069-S5G3"));
}

TEST(TvVersionRuleTest, ComparesWholeNumberParts) {
    // The minimum is 5.2.4. Parts compare as numbers, so 5.10 passes because 10 > 2, though as
    // text "10" sorts before "2". 5.3.x is decided at 3 > 2 before the x counts, while in
    // 5.2.4-beta the last part is no whole number and the version loses. A missing part loses too,
    // as "5" shows.
    const std::pair<const char*, bool> cases[] = {
        {"5.2.4", false}, {"5.10", false},      {"6", false}, {"5.2.4.0", false}, {"5.2.3", true},
        {"5", true},      {"5.2.4-beta", true}, {"", true},   {"4.99.99", true},  {"5.3.x", false},
    };
    for (const auto& [version, tooOld] : cases)
        EXPECT_EQ(tvVersionTooOld(QString::fromLatin1(version)), tooOld) << version;
}

TEST(TvSessionSettingsTest, RefusesASaltLabelThatIsNotTenAsciiCharacters) {
    // The lengths are 9, 11 and 10 bytes. The third has the right length, since the last letter
    // takes two bytes in UTF-8, so it must be refused for not being ASCII.
    for (const QByteArray& salt :
         {QByteArray("vesk-tv-v"), QByteArray("vesk-tv-v12"), QByteArray("vesk-tv-\xc3\xa9")}) {
        TvSession::Settings settings;
        settings.pairingSalt = salt;
        EXPECT_ANY_THROW(TvSession(kCrypto, settings)) << salt.toStdString();
    }
}

TEST_F(TvSessionTest, PairsWithTheTvAndBothSidesHoldOneKey) {
    const TvEndpoint endpoint = fetchKey();
    EXPECT_EQ(endpoint.tvPublicKey, tv.publicKey());
    // The client computes the code from the key it fetched, the TV from its own; a user comparing
    // the two relies on them being equal.
    EXPECT_EQ(tvVerificationCode(endpoint), tv.verificationCode());

    const TvPairResult result = runTask(session.pairHandshake(endpoint, QStringLiteral("3.1.0")));
    EXPECT_EQ(result.reason, PairRejectReason::none);
    EXPECT_EQ(result.channel, QStringLiteral("stable"));
    EXPECT_EQ(result.tvVersion, QStringLiteral("5.3.0"));
    EXPECT_EQ(result.tvId, QStringLiteral("tv-7f3a"));
    EXPECT_EQ(result.tvModel, QStringLiteral("Living Room 55"));
    EXPECT_EQ(result.tvOs, QStringLiteral("Android TV 12"));
    EXPECT_TRUE(session.encryptedResponses());

    const Json pairBody = tv.lastBody("/pair")->body;
    // The client's public key is not known beforehand, so it is copied from the received body.
    // Comparing the dumps still pins the other values, the field order and the absence of extra
    // fields.
    EXPECT_EQ(pairBody.dump(),
              Json({{"pk", pairBody["pk"]}, {"app_version", "3.1.0"}, {"min_tv_version", "5.2.4"}}).dump());
    EXPECT_TRUE(log.lines().contains("[I] TV paired: 127.0.0.1:" + QString::number(port) +
                                     " (stable v5.3.0, encrypted responses: true)"));

    // A sealed status is opened and marked; the TV opens what the client seals.
    const TvReply status = runTask(session.fetchStatus());
    EXPECT_TRUE(status.sealed);
    EXPECT_EQ(status.object.value("_auth", false), true);
    EXPECT_EQ(status.object.value("state", std::string()), "stopped");
    // Sent while the key is still held, so the body can be sealed; without a key sendUnpair()
    // sends nothing.
    runTask(session.sendUnpair(true));
    ASSERT_TRUE(tv.lastBody("/unpair"));
    EXPECT_TRUE(tv.lastBody("/unpair")->sealed);
    EXPECT_EQ(tv.lastBody("/unpair")->body.dump(), R"({"disconnect_vpn":true})");
}

// Walks one session through the TV's possible answers to a handshake and checks the outcome, the
// reported version and whether a key is left.
TEST_F(TvSessionTest, PairAnswersGiveTheirOutcome) {
    struct Case {
        FakeTv::PairAnswer answer;
        std::optional<PairRejectReason> reason;  // none: the handshake fails
        bool encrypted;
        const char* version;
    };
    // The second row ends with a session key although encryptedResponses() is false, so the two
    // must not be taken for one another. 5.2.3 is below the minimum 5.2.4 and gives tvTooOld.
    const Case cases[] = {
        {FakeTv::PairAnswer::okSealed, PairRejectReason::none, true, "5.3.0"},
        {FakeTv::PairAnswer::okPlain, PairRejectReason::none, false, "5.3.0"},
        {FakeTv::PairAnswer::okOldVersion, PairRejectReason::tvTooOld, false, "5.2.3"},
        {FakeTv::PairAnswer::tvVersionTooLow, PairRejectReason::tvTooOld, false, "5.1.0"},
        {FakeTv::PairAnswer::appVersionTooLow, PairRejectReason::appTooOld, false, "5.1.0"},
        {FakeTv::PairAnswer::otherError, std::nullopt, false, nullptr},
    };
    for (const Case& c : cases) {
        // Both sides are cleared before each row; otherwise the key of an earlier successful row
        // could satisfy or spoil the checks of a later one.
        session.reset();
        tv.forgetPairing();
        tv.pairAnswer = c.answer;
        SCOPED_TRACE(static_cast<int>(c.answer));
        if (!c.reason) {
            try {
                pair();
                ADD_FAILURE() << "pairing did not fail";
            } catch (const TvSessionError& error) {
                EXPECT_STREQ(error.what(), "TV pairing rejected: busy");
            }
            EXPECT_FALSE(session.hasSessionKey());
            continue;
        }
        const TvPairResult result = pair();
        EXPECT_EQ(result.reason, *c.reason);
        EXPECT_EQ(result.tvVersion, QString::fromLatin1(c.version));
        EXPECT_EQ(session.hasSessionKey(), *c.reason == PairRejectReason::none);
        EXPECT_EQ(session.encryptedResponses(), c.encrypted);
        // A refused pairing still reports the TV's version, checked above, but no id.
        if (*c.reason != PairRejectReason::none) {
            EXPECT_FALSE(result.tvId);
        }
    }
}

// A missing version counts as too old, like the empty text in the version rule. The session must
// seal the unpair before it drops the new key, or the TV would stay paired with a client that has
// forgotten it.
TEST_F(TvSessionTest, AnOkWithoutVersionUnpairsSealedWithTheNewKey) {
    tv.pairAnswer = FakeTv::PairAnswer::okWithoutVersion;
    const TvPairResult result = pair();
    EXPECT_EQ(result.reason, PairRejectReason::tvTooOld);
    EXPECT_FALSE(result.tvVersion);
    EXPECT_FALSE(session.hasSessionKey());
    // The TV opened the unpair with the key of this handshake, then forgot it.
    const std::optional<FakeTv::OpenedBody> unpair = tv.lastBody("/unpair");
    ASSERT_TRUE(unpair);
    EXPECT_TRUE(unpair->sealed);
    EXPECT_EQ(unpair->body.dump(), R"({"disconnect_vpn":false})");
    EXPECT_FALSE(tv.isPaired());
}

TEST_F(TvSessionTest, MalformedPairRepliesFail) {
    // The text "true" is not the boolean, so the first reply counts as a refusal, and with no
    // "error" field the message ends after the colon. Fields of the wrong type are named in the
    // message instead of being converted.
    const std::pair<Json, const char*> cases[] = {
        {Json{{"ok", "true"}}, "TV pairing rejected: "},
        {Json{{"ok", false}, {"error", 7}}, "TV pair reply: \"error\" is not a text"},
        {Json{{"ok", true}, {"tv_version", 5.3}}, "TV pair reply: \"tv_version\" is not a text"},
        {Json::array(), "TV pair reply is not an object"},
    };
    for (const auto& [reply, message] : cases) {
        session.reset();
        tv.pairReplyOverride = reply;
        try {
            pair();
            ADD_FAILURE() << reply.dump();
        } catch (const TvSessionError& error) {
            EXPECT_STREQ(error.what(), message) << reply.dump();
        }
        EXPECT_FALSE(session.hasSessionKey());
    }
}

TEST_F(TvSessionTest, AReplySealedUnderAnotherSaltFailsThePairing) {
    // This salt also has ten characters, so only its value differs from the session's. The two
    // sides then derive different keys and the client cannot open the sealed pair reply.
    FakeTv other(QByteArrayLiteral("other-salt"));
    const quint16 otherPort = other.listen();
    const TvEndpoint endpoint = runTask(session.fetchTvKey(QStringLiteral("127.0.0.1"), otherPort));
    EXPECT_THROW(runTask(session.pairHandshake(endpoint, QStringLiteral("3.1.0"))), TvSessionError);
    EXPECT_FALSE(session.encryptedResponses());
    EXPECT_FALSE(session.hasSessionKey());
    // A TV that is gone mid-handshake leaves no key either.
    other.stopListening();
    // The endpoint fetched earlier is used again, so the failure comes from the pair request
    // itself and keeps its type, TransportError, instead of becoming a TvSessionError.
    EXPECT_THROW(runTask(session.pairHandshake(endpoint, QStringLiteral("3.1.0"))), TransportError);
    EXPECT_FALSE(session.hasSessionKey());
}

TEST_F(TvSessionTest, KeyFetchRefusesBadKeys) {
    // 31 and 33 bytes sit on either side of the required 32. A "pk" that is a number gets the same
    // message as text that is not base64.
    const std::pair<Json, const char*> cases[] = {
        {Json{{"paired", false}}, "TV did not provide public key"},
        {Json{{"pk", "not base64!"}}, "TV public key is not valid base64"},
        {Json{{"pk", b64(QByteArray(31, 'k')).toStdString()}}, "TV public key is not 32 bytes"},
        {Json{{"pk", b64(QByteArray(33, 'k')).toStdString()}}, "TV public key is not 32 bytes"},
        {Json{{"pk", 12}}, "TV public key is not valid base64"},
        {Json::array({1}), "TV status reply is not an object"},
    };
    for (const auto& [reply, message] : cases) {
        tv.keyStatusOverride = reply;
        try {
            fetchKey();
            ADD_FAILURE() << reply.dump();
        } catch (const TvSessionError& error) {
            EXPECT_STREQ(error.what(), message) << reply.dump();
        }
    }
    // A TV that is not there fails with the transport's error.
    tv.stopListening();
    EXPECT_THROW(fetchKey(), TransportError);
}

TEST_F(TvSessionTest, OpeningRefusesForgedTruncatedReplayedAndForeignReplies) {
    pair();
    // With the TV's copy of the key the test can seal replies itself, including ones that open
    // correctly but hold unusable clear text.
    const QByteArray key = tv.sessionKey();
    const WireJson good = sealedWith(key, R"({"state":"connected"})");
    // This first opening succeeds and makes the "replayed" row below a replay, so it must stay
    // ahead of the table.
    EXPECT_EQ(session.open(good["n"], good["d"]).dump(), R"({"state":"connected"})");

    const QByteArray nonce = FakeCrypto::randomBytes(12);
    const auto [cipher, tag] = FakeCrypto::aesGcmSeal(key, nonce, R"({"a":1})", QByteArray());
    const QByteArray whole = nonce + cipher + tag;
    QByteArray flipped = whole;
    // Bytes 0 to 11 are the nonce and 12 to 18 the cipher text, so index 14 changes one bit of the
    // third cipher byte and the tag no longer fits.
    flipped[14] = static_cast<char>(flipped[14] ^ 0x40);
    const WireJson foreign = sealedWith(QByteArray(32, 'x'), R"({"a":1})");
    const WireJson empty = sealedWith(key, QByteArray());
    // 0xC0 0xAF is an overlong form of "/", which UTF-8 forbids. The sealing is correct, so the
    // refusal must come from the check of the clear text.
    const WireJson notUtf8 = sealedWith(key, QByteArray("{\"a\":\"\xc0\xaf\"}"));
    const WireJson notObject = sealedWith(key, "[1]");

    struct Case {
        const char* name;
        WireJson n;
        WireJson d;
        // Null where the tag check fails: those rows require a TvSessionError but leave its
        // wording open.
        const char* message;
    };
    // The shortest possible reply is 12 nonce bytes and 16 tag bytes, so 12 + 15 = 27 is one too
    // few. "tag cut off" drops the last of 35 bytes; its 34 pass the length check and fail at the
    // tag. Empty clear text makes exactly 28, so it opens and fails as JSON.
    const Case cases[] = {
        {"27 bytes", b64(whole.left(12)).toStdString(), b64(QByteArray(15, 'z')).toStdString(),
         "sealed reply is too short"},
        {"tag cut off", b64(whole.left(12)).toStdString(), b64(whole.mid(12, whole.size() - 13)).toStdString(),
         nullptr},
        {"flipped bit", b64(flipped.left(12)).toStdString(), b64(flipped.mid(12)).toStdString(), nullptr},
        {"foreign key", foreign["n"], foreign["d"], nullptr},
        {"replayed", good["n"], good["d"], "sealed reply is a replay"},
        {"empty clear text", empty["n"], empty["d"], "sealed reply is not JSON"},
        {"not UTF-8", notUtf8["n"], notUtf8["d"], "sealed reply is not UTF-8"},
        {"not an object", notObject["n"], notObject["d"], "sealed reply is not an object"},
        {"bad base64", "AAAA=", good["d"], "sealed reply is not valid base64"},
    };
    for (const Case& c : cases) {
        try {
            session.open(c.n, c.d);
            ADD_FAILURE() << c.name;
        } catch (const TvSessionError& error) {
            if (c.message) {
                EXPECT_STREQ(error.what(), c.message) << c.name;
            }
        }
    }
    // The join does not care where the nonce ends: n may carry more than the nonce.
    const WireJson split = sealedWith(key, R"({"b":2})");
    const QByteArray joined =
        *EnvelopeCrypto::decodeBase64Strict(QString::fromStdString(split["n"].get<std::string>())) +
        *EnvelopeCrypto::decodeBase64Strict(QString::fromStdString(split["d"].get<std::string>()));
    // The whole is 12 + 7 + 16 = 35 bytes. Cut at 20, "n" holds the nonce, the cipher text and one
    // tag byte, and "d" the other 15. That it opens also shows that the refusals above did not end
    // the session.
    EXPECT_EQ(session.open(b64(joined.left(20)).toStdString(), b64(joined.mid(20)).toStdString()).dump(), R"({"b":2})");
}

TEST_F(TvSessionTest, TrustComesFromSealingNeverFromTheObject) {
    // Before pairing a sealed-looking reply is not opened.
    const WireJson shape{{"n", "AAAA"}, {"d", "AAAA"}};
    EXPECT_FALSE(session.readReply(shape).sealed);
    EXPECT_EQ(session.readReply(shape).object, shape);

    pair();
    // A plain reply may carry its own "_auth", and readReply() hands it on unchanged. A caller
    // must therefore decide by `sealed`, not by that field.
    const WireJson forged{{"ok", false}, {"error", "not paired"}, {"_auth", true}};
    const TvReply plain = session.readReply(forged);
    EXPECT_FALSE(plain.sealed);
    EXPECT_EQ(plain.object, forged);
    // Replies that are not objects become an empty object, so callers can use value() on it, which
    // throws on an array or a text.
    EXPECT_EQ(session.readReply(WireJson::array({1, 2})).object, WireJson::object());
    EXPECT_EQ(session.readReply(WireJson("text")).object, WireJson::object());

    // A plain status while paired is used unchanged, without "_auth".
    tv.statusMode = FakeTv::StatusMode::plain;
    const TvReply status = runTask(session.fetchStatus());
    EXPECT_FALSE(status.sealed);
    EXPECT_FALSE(status.object.contains("_auth"));
    EXPECT_EQ(status.object.value("paired", false), true);

    // A 403 reaches the caller as the transport's error with the TV's body.
    tv.statusMode = FakeTv::StatusMode::forbidden;
    try {
        runTask(session.fetchStatus());
        ADD_FAILURE() << "a 403 was read as a reply";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.statusCode(), 403);
        ASSERT_TRUE(error.response());
        EXPECT_EQ(error.response()->body.value("error", std::string()), "not paired");
    }
}

TEST_F(TvSessionTest, SealedRequestsRefuseToRunUnpaired) {
    ServerNode node;
    node.id = 3;
    EXPECT_THROW(runTask(session.fetchStatus()), TvSessionError);
    EXPECT_THROW(runTask(session.connectNode(node, QStringLiteral("{}"))), TvSessionError);
    // The key is checked before the rule-set service is looked up: a paired session without the
    // service returns quietly instead.
    EXPECT_THROW(runTask(session.syncRuleSets()), TvSessionError);
    EXPECT_THROW(runTask(session.pushUpgradeInfo({})), TvSessionError);
    EXPECT_THROW(session.seal("x"), TvSessionError);
    // Unlike the calls above, unpairing without a key finishes quietly, and opening the stream
    // gives null, so callers need no check before the first but must test the pointer from the
    // second.
    runTask(session.sendUnpair());
    EXPECT_EQ(session.openEventStream(), nullptr);

    pair();
    session.reset();
    // The TV still holds its side of the pairing here. The unchanged count shows that a session
    // after reset() sends it nothing.
    const int before = tv.openedBodies().size();
    runTask(session.sendUnpair(true));
    EXPECT_THROW(runTask(session.connectNode(node, QStringLiteral("{}"))), TvSessionError);
    EXPECT_EQ(tv.openedBodies().size(), before);
    EXPECT_FALSE(session.endpoint());
}

TEST_F(TvSessionTest, ConnectSendsTheNodeInWireOrder) {
    pair();
    ServerNode optimised;
    optimised.id = 901;
    optimised.name = QStringLiteral("HK <b>01</b>");
    optimised.country = QStringLiteral("hk");
    // The sealed part is passed through as it stands. The node's own id stays 901, while
    // "sealed_node_id" takes the source node's 90.
    optimised.sealed = std::make_shared<const WireJson>(WireJson{{"v", 1}, {"c", "opaque"}});
    optimised.sourceNodeId = 90;
    optimised.addressOverride = QStringLiteral("203.0.113.7");
    const TvReply reply = runTask(session.connectNode(optimised, QStringLiteral(R"({"log":{}})")));
    EXPECT_TRUE(reply.sealed);
    EXPECT_EQ(reply.object.value("ok", false), true);
    const FakeTv::OpenedBody sent = *tv.lastBody("/connect");
    EXPECT_TRUE(sent.sealed);
    // "base_config" travels as a text holding JSON, hence the escaped quotes, and the name's
    // markup and the lower-case country are sent unchanged.
    EXPECT_EQ(sent.body.dump(),
              R"({"id":901,"name":"HK <b>01</b>","country":"hk","sealed":{"v":1,"c":"opaque"},"sealed_node_id":90,)"
              R"("base_config":"{\"log\":{}}","address_override":"203.0.113.7"})");

    // Without a source node "sealed_node_id" falls back to the node's own id, 5. A missing sealed
    // part is sent as null, but a missing address override leaves its field out.
    ServerNode plainNode;
    plainNode.id = 5;
    plainNode.name = QStringLiteral("JP");
    plainNode.country = QStringLiteral("JP");
    runTask(session.connectNode(plainNode, QStringLiteral("{}")));
    EXPECT_EQ(tv.lastBody("/connect")->body.dump(),
              R"({"id":5,"name":"JP","country":"JP","sealed":null,"sealed_node_id":5,"base_config":"{}"})");
}

TEST_F(TvSessionTest, SyncsEveryBuiltInRuleSetAndPushesReleases) {
    pair();
    // Without the rule-set service nothing is sent and nothing logged.
    runTask(session.syncRuleSets());
    EXPECT_EQ(tv.requestCount("/sync-rules"), 0);

    QTemporaryDir dir;
    std::unique_ptr<LocalStorage> storage = LocalStorage::load(dir.path());
    ApiClient::Settings settings;
    settings.baseUrl = QStringLiteral("https://127.0.0.1:9");
    ApiClient client(settings);
    RuleSetApi api(client);
    // The registry is one instance for the whole process, and the service is built on locals of
    // this test. It is removed again right after the sync, before they go out of scope and before
    // another test could find it.
    ServiceRegistry::instance().put(std::make_shared<RuleSetService>(*storage, api));
    runTask(session.syncRuleSets());
    ServiceRegistry::instance().remove<RuleSetService>();

    const FakeTv::OpenedBody sent = *tv.lastBody("/sync-rules");
    EXPECT_TRUE(sent.sealed);
    const QStringList names = RuleSetService::shippedRuleSetNames();
    // With no names the loop below would check nothing and still pass.
    ASSERT_FALSE(names.isEmpty());
    // Equal counts, together with finding each name below, rule out extra files.
    EXPECT_EQ(sent.body["files"].size(), static_cast<size_t>(names.size()));
    for (const QString& name : names) {
        EXPECT_TRUE(name.endsWith(".srs"));
        EXPECT_EQ(QString::fromStdString(sent.body["files"].value(name.toStdString(), std::string())),
                  b64(*AppAssets::read("assets/rule_sets/" + name)))
            << name.toStdString();
    }
    EXPECT_TRUE(log.lines().contains("[I] Synced " + QString::number(names.size()) + " rule-set files to TV"));

    ChannelRelease release;
    release.channel = QStringLiteral("stable");
    release.version = QStringLiteral("5.4.0");
    release.minVersion = QStringLiteral("5.0.0");
    runTask(session.pushUpgradeInfo({release}));
    const FakeTv::OpenedBody upgrade = *tv.lastBody("/upgrade-info");
    EXPECT_TRUE(upgrade.sealed);
    // The expected text uses the release's own toJson(), so what is pinned here is the wrapper: a
    // list under "versions".
    EXPECT_EQ(upgrade.body.dump(), WireJson({{"versions", WireJson::array({release.toJson()})}}).dump());
}

TEST_F(TvSessionTest, EventStreamPassesOnlySealedTextFramesInOrder) {
    pair();
    TvEventStream* stream = session.openEventStream();
    ASSERT_NE(stream, nullptr);
    QList<WireJson> events;
    // Context object of the connection. It is declared after the list the handler fills, so it is
    // destroyed first and the connection ends while the list still exists.
    QObject listening;
    QObject::connect(stream, &TvEventStream::frame, &listening,
                     [&events](const WireJson& event) { events.append(event); });
    // Events are sent once the TV has the stream open; before that there is no stream to carry
    // them.
    ASSERT_TRUE(waitFor([&] { return tv.openStreams() == 1; }));

    tv.sendEvent(Json{{"event", "status"}, {"seq", 1}});
    // Taken right after the first event, so sending it again below repeats a frame the client has
    // already been given.
    const QString replay = tv.lastSealedFrame();
    tv.frameMode = FakeTv::FrameMode::plain;
    tv.sendEvent(Json{{"event", "status"}});
    tv.frameMode = FakeTv::FrameMode::undecryptable;
    tv.sendEvent(Json{{"event", "unpaired"}});
    tv.frameMode = FakeTv::FrameMode::binary;
    tv.sendEvent(Json{{"event", "unpaired"}});
    tv.sendRawFrame(replay);
    tv.sendRawFrame(QStringLiteral("not json"));
    tv.sendRawFrame(QStringLiteral(R"({"n": 1, "d": "AAAA"})"));
    tv.frameMode = FakeTv::FrameMode::sealed;
    // This frame closes the run: the stream keeps its order, so once it arrives the six bad frames
    // before it have been handled, and the counts below are final.
    tv.sendEvent(Json{{"event", "state_changed"}, {"seq", 2}});
    ASSERT_TRUE(waitFor([&] { return events.size() >= 2; }));

    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].dump(), R"({"event":"status","seq":1})");
    EXPECT_EQ(events[1].dump(), R"({"event":"state_changed","seq":2})");
    const QStringList lines = log.lines();
    // The two wordings cover 2 + 3 = 5 of the six dropped frames. The replay is among the
    // undecryptable ones.
    EXPECT_EQ(lines.count("[W] TV WS: dropped unauthenticated frame"), 2);
    EXPECT_EQ(lines.filter("[W] TV WS: dropped undecryptable frame: ").size(), 3);
    EXPECT_TRUE(lines.contains("[W] TV WS: dropped undecryptable frame: sealed reply is a replay"));

    // The TV ends the stream: it ends once, without an error.
    QStringList ended;
    QObject listeningToTheEnd;
    QObject::connect(stream, &TvEventStream::ended, &listeningToTheEnd,
                     [&ended](const QString& error) { ended.append(error); });
    tv.closeStreams();
    ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }));
    // Gives a second end signal the chance to arrive before the list is compared.
    pumpEvents();
    EXPECT_EQ(ended, QStringList{QString()});
}

TEST_F(TvSessionTest, AnOversizedFrameEndsTheStream) {
    pair();
    TvEventStream* stream = session.openEventStream();
    int frames = 0;
    QStringList ended;
    QObject listening;
    QObject::connect(stream, &TvEventStream::frame, &listening, [&frames](const WireJson&) { ++frames; });
    QObject::connect(stream, &TvEventStream::ended, &listening,
                     [&ended](const QString& error) { ended.append(error); });
    ASSERT_TRUE(waitFor([&] { return tv.openStreams() == 1; }));
    // The padding alone has the size of the limit, so the JSON around it and the base64 of the
    // sealing push the frame over it. Other bad frames are dropped singly, but this one costs the
    // whole stream.
    tv.sendEvent(Json{{"event", "status"}, {"pad", std::string(TvSession::kMaxFrameBytes, 'p')}});
    ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(frames, 0);
}

TEST_F(TvSessionTest, EventStreamToATvThatIsGoneEndsWithTheError) {
    pair();
    tv.stopListening();
    TvEventStream* stream = session.openEventStream();
    // Opening does not wait for the connection: it returns a stream even with no TV there, and the
    // failure arrives later through ended(). That leaves time to connect the handler.
    ASSERT_NE(stream, nullptr);
    QStringList ended;
    QObject listening;
    QObject::connect(stream, &TvEventStream::ended, &listening,
                     [&ended](const QString& error) { ended.append(error); });
    ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }));
    pumpEvents();
    ASSERT_EQ(ended.size(), 1);
    EXPECT_FALSE(ended.first().isEmpty());
    EXPECT_FALSE(log.everyLine().filter("[D] WS connect failed: ").isEmpty());

    // Closing forgets the stream; a reset forgets the pairing.
    session.closeEventStream();
    session.reset();
    EXPECT_FALSE(session.hasSessionKey());
    EXPECT_EQ(session.openEventStream(), nullptr);
}

}  // namespace

// A session that goes while its calls wait on the TV (its controller closed
// with the page): each call fails once its answer arrives, and nothing
// reads the session that is gone.
TEST_F(TvSessionTest, CallsOfASessionThatWentFailWhenTheirAnswersArrive) {
    const TvEndpoint endpoint = fetchKey();
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(TvSession&)> call;
    };
    // A coroutine lambda reads its captures from the closure, not from its own frame. The table
    // keeps the closures alive until the calls have finished.
    const Case cases[] = {
        {"pairing",
         [&](TvSession& s) -> QCoro::Task<> { co_await s.pairHandshake(endpoint, QStringLiteral("3.1.0")); }},
        {"status", [](TvSession& s) -> QCoro::Task<> { co_await s.fetchStatus(); }},
        {"connect", [](TvSession& s) -> QCoro::Task<> { co_await s.connectNode(ServerNode{}, QString()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto gone = std::make_unique<TvSession>(kCrypto, TvSession::Settings{});
        // The other calls need a key, or they would fail as unpaired before ever waiting on the
        // TV.
        if (std::string_view(c.name) != "pairing") runTask(gone->pairHandshake(endpoint, QStringLiteral("3.1.0")));
        TaskProbe<void> probe(c.call(*gone));
        // The probe's call has already started and waits on the TV, so the session is destroyed in
        // the middle of it.
        gone.reset();
        probe.waitUntilDone();
        ASSERT_TRUE(probe.isDone());
        try {
            probe.result();
            ADD_FAILURE() << "the call of a closed session answered";
        } catch (const TvSessionError& error) {
            // Checking the text separates this end from other TvSessionErrors, such as that of a
            // call without a key.
            EXPECT_STREQ(error.what(), "TV session closed");
        }
    }
}
