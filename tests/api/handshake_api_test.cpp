/*
 * Tests how the client judges handshake answers: signatures by scheme, refusals, the time limit,
 * the expiry and where the signing keys come from. Most tests build an EnvelopeStack, switch the
 * fake service to one handshake mode and run a handshake, either through the session service or on
 * HandshakeApi directly. The test of large expiry values parses an answer with no service at all,
 * and the one on the endpoint settings changes process-wide state that it has to reset.
 */
#include "api/handshake_api.h"
#include "api/api_exception.h"
#include "api/endpoint_overrides.h"
#include "core/app_config.h"
#include "envelope_stack.h"
#include "fake_crypto.h"

#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono_literals;
using Mode = FakeEnvelope::HandshakeMode;
using Scheme = EnvelopeStack::Scheme;

namespace {

struct HandshakeCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    Scheme scheme;
    Mode mode;
    // Empty: the handshake succeeds.
    QString error;
};

class HandshakeRulesTest : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(HandshakeRulesTest, AnswersAreCheckedAsTheSchemeRequires) {
    const HandshakeCase& vector = GetParam();
    EnvelopeStack stack(vector.scheme);
    stack.service.envelope().setHandshakeMode(vector.mode);
    TaskProbe<EnvelopeSession> handshake = stack.run(stack.sessions->ensureSession());
    // Fatal, because a handshake still running has neither a result nor an error to look at.
    ASSERT_TRUE(handshake.isDone());
    if (vector.error.isEmpty()) {
        const EnvelopeSession session = handshake.result();
        // The key both sides derived: the service's half opens what the client seals.
        EXPECT_EQ(session.key, stack.service.envelope().sessionKey(session.sessionId));
        return;
    }
    ASSERT_TRUE(handshake.hasFailed());
    try {
        // Only ApiException is caught; any other type escapes and fails the test.
        std::rethrow_exception(handshake.error());
    } catch (const ApiException& error) {
        EXPECT_EQ(error.message(), vector.error);
        EXPECT_FALSE(error.transient());
    }
    // A rejected answer must leave no session behind, or later requests would be sealed with a key
    // from it.
    EXPECT_FALSE(stack.sessions->current());
}

// The scheme matters only for a missing signature: TLS already proves who answers, plain http does
// not. A signature that is present but wrong is refused over both.
INSTANTIATE_TEST_SUITE_P(
    Modes, HandshakeRulesTest,
    ::testing::Values(
        HandshakeCase{"SignedOverTls", Scheme::https, Mode::signedAnswer, {}},
        HandshakeCase{"SignedOverHttp", Scheme::http, Mode::signedAnswer, {}},
        HandshakeCase{"UnsignedOverTls", Scheme::https, Mode::unsignedAnswer, {}},
        HandshakeCase{"UnsignedOverHttp", Scheme::http, Mode::unsignedAnswer,
                      "handshake not signed (plaintext requires signature)"},
        HandshakeCase{"BadSignatureOverTls", Scheme::https, Mode::badSignature, "handshake signature invalid"},
        HandshakeCase{"BadSignatureOverHttp", Scheme::http, Mode::badSignature, "handshake signature invalid"},
        HandshakeCase{"UnknownKeyId", Scheme::https, Mode::unknownKeyId, "unknown handshake sig_kid: sig_unknown"},
        HandshakeCase{"MissingMember", Scheme::https, Mode::missingMember, "malformed handshake response"}),
    [](const ::testing::TestParamInfo<HandshakeCase>& info) { return std::string(info.param.name); });

TEST(HandshakeApiTest, TheServiceRefusalKeepsItsCodeStatusAndMessage) {
    EnvelopeStack stack;
    stack.service.envelope().setHandshakeMode(Mode::limit);
    // "AAAA" decodes to just three bytes, yet the limit refusal is what comes back.
    const std::optional<ApiException> error = stack.failure<ApiException>(stack.handshake->init("AAAA"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "APP_HANDSHAKE_LIMIT");
    EXPECT_EQ(error->statusCode(), 429);
    EXPECT_EQ(error->message(), "too many handshakes");
    EXPECT_FALSE(error->transient());
    ASSERT_TRUE(error->causeBody());
    EXPECT_EQ((*error->causeBody())["error_code"], "APP_HANDSHAKE_LIMIT");
}

TEST(HandshakeApiTest, AHangingServiceFailsAfterTheTenSecondReceiveLimit) {
    EnvelopeStack stack;
    stack.service.envelope().setHandshakeMode(Mode::hang);
    // The probe is made by hand rather than through run, as the test has to move the clock while
    // the task is still waiting.
    TaskProbe<HandshakeAnswer> init(stack.handshake->init(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    // Time may move only once the request has arrived, so that the ten seconds are spent waiting
    // for the answer.
    stack.pumpUntil([&stack] { return stack.service.envelope().handshakeCount() == 1; });
    stack.time->advance(9s);
    // Gives a limit that fires too early 50 ms of real time to show itself; nine of the ten
    // seconds have passed.
    stack.pumpUntil([] { return false; }, 50ms);
    EXPECT_FALSE(init.isDone());
    stack.time->advance(1s);
    stack.pumpUntil([&init] { return init.isDone(); });
    ASSERT_TRUE(init.hasFailed());
    try {
        std::rethrow_exception(init.error());
    } catch (const ApiException& error) {
        EXPECT_TRUE(error.transient());
        // No answer came, so there is no status, and the failure counts as transient, unlike the
        // refusals above.
        EXPECT_EQ(error.statusCode(), std::nullopt);
    }
}

TEST(HandshakeApiTest, AnExpiryBeyondSixtyFourBitsReadsAsTheLatestTime) {
    const EnvelopeCrypto crypto;
    struct Case {
        const char* expiresAt;
        qint64 read;
    };
    // Values out of range are clamped, not wrapped: 18446744073709551615 cast to 64 signed bits
    // would be -1, a session long expired. 9223372036854775808 is one above the maximum, while
    // -9223372036854775808 is exactly the minimum and stays as it is.
    const Case cases[] = {
        {"18446744073709551615", std::numeric_limits<qint64>::max()},
        {"9223372036854775808", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"1760000000", 1'760'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expiresAt);
        // The digits are pasted into the text unquoted, so the parser meets the number just as the
        // wire would carry it.
        const WireJson answer =
            parseWire(QByteArray(R"({"session_id": "s1", "server_pub_b64": "AAAA", "kid": "k1", )") +
                      "\"expires_at\": " + c.expiresAt + "}");
        EXPECT_EQ(readHandshakeAnswer(answer, false, {}, crypto).expiresAt, c.read);
    }
}

TEST(HandshakeApiTest, AShortLivedSessionIsNotUsedForSealing) {
    EnvelopeStack stack;
    stack.service.envelope().setHandshakeMode(Mode::shortExpiry);
    const EnvelopeSession first = stack.drive(stack.sessions->ensureSession());
    EXPECT_EQ(first.expiresAt, stack.time->epochSeconds() + FakeEnvelope::kShortExpirySeconds);
    // The first session is handed out but not kept in use: the next call makes a second handshake,
    // hence the new id and the count of two.
    const EnvelopeSession second = stack.drive(stack.sessions->ensureSession());
    EXPECT_NE(second.sessionId, first.sessionId);
    EXPECT_EQ(stack.service.envelope().handshakeCount(), 2);
}

TEST(HandshakeApiTest, TheSigningKeyComesFromTheSettingsNotTheCode) {
    EnvelopeStack stack;
    // Another key under the same id: the service's signature no longer verifies.
    HandshakeApi::Settings settings;
    settings.baseUrl = stack.endpoint->url();
    // The id is known but the key is random, so the failure is an invalid signature and not an
    // unknown key id.
    settings.signingKeys = {{"sig_s1", FakeCrypto::randomBytes(32)}};
    settings.extraCaCertificates = {stack.service.certificates().caCertificate()};
    HandshakeApi other(settings);
    const std::optional<ApiException> error = stack.failure<ApiException>(
        other.init(QString::fromLatin1(EnvelopeCrypto().newKeyPair().publicKey.toBase64())));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "handshake signature invalid");
}

}  // namespace

namespace {

TEST(HandshakeApiTest, TheRegistrysClientTakesItsKeysFromTheEndpointSettings) {
    // Built in: the deployment's key, read from the settings document.
    const EndpointOverrides builtIn = EndpointOverrides::builtIn();
    // Fatal, as the first element is read next. It comes before any global state is set, so
    // stopping here leaves nothing to reset.
    ASSERT_EQ(builtIn.handshakeSigningKeys.size(), 1);
    EXPECT_EQ(builtIn.handshakeSigningKeys[0].first, "sig_s1");
    AppConfig::init(AppFlavor::prod);
    EXPECT_EQ(createHandshakeApi()->signingKeys(), builtIn.handshakeSigningKeys);

    // Overridden: the fake service's own test key.
    FakeService service;
    FakeEndpoint* https = service.addEndpoint(FakeEndpoint::Kind::https, QHostAddress::LocalHost);
    FakeEndpoint* http = service.addEndpoint(FakeEndpoint::Kind::http, QHostAddress::LocalHost);
    // Replaces the settings for the whole process, so the client created next takes the fake
    // service's key and address.
    EndpointOverrides::install(EndpointOverrides::fromJson(service.overrideDocument(*https, *http)));
    const std::unique_ptr<HandshakeApi> api = createHandshakeApi();
    EXPECT_EQ(api->signingKeys(), HandshakeApi::SigningKeys({{"sig_s1", service.handshakeSigningPublicKey()}}));
    EXPECT_EQ(api->baseUrl(), AppConfig::baseUrl());
    // Later tests in the same process would otherwise still see the fake endpoints. The checks
    // above are not fatal, so the resets are reached even when one of them fails.
    EndpointOverrides::resetForTesting();
    AppConfig::resetForTesting();
}

}  // namespace

namespace {

TEST(HandshakeApiTest, APlainSchemeInCapitalsStillRequiresASignature) {
    EnvelopeStack stack(Scheme::http);
    stack.service.envelope().setHandshakeMode(Mode::unsignedAnswer);
    HandshakeApi::Settings settings;
    settings.baseUrl = stack.http->url().replace("http://", "HTTP://");
    settings.signingKeys = stack.handshake->signingKeys();
    HandshakeApi shouting(settings);
    const std::optional<ApiException> error = stack.failure<ApiException>(
        shouting.init(QString::fromLatin1(EnvelopeCrypto().newKeyPair().publicKey.toBase64())));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "handshake not signed (plaintext requires signature)");
    // The request did reach the service, so it was the answer that was refused and not the unusual
    // URL.
    EXPECT_EQ(stack.service.envelope().handshakeCount(), 1);
}

}  // namespace
