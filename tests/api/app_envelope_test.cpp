/*
 * Sends app requests through the envelope layer to a fake service that opens them, checks their
 * signatures and records what it saw. The first request on a cold client sets off a handshake and,
 * unless the path needs no device, a registration; the request itself then goes out sealed and
 * usually signed. Later tests make the service forget or reject something and count the
 * handshakes, registrations, secret refreshes and resends that follow. The last groups compare
 * plain HTTP with TLS, where an unsealed answer is treated differently. Many tests make one good
 * call first, so that setup traffic does not blur the counts.
 */
#include "api/app_envelope.h"
#include "api/api_errors.h"
#include "api/api_exception.h"
#include "envelope_stack.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A signed request identifies its device through these headers. The tests for unsigned paths check
// that none of them is present, so one stray header is enough to fail.
const QStringList kSigningHeaders{"X-Device-Id", "X-Device-Sig", "X-Device-Nonce", "X-Device-Timestamp",
                                  "X-Device-SecretVer"};

bool hasAnySigningHeader(const FakeRequest& request) {
    for (const QString& name : kSigningHeaders)
        if (request.hasHeader(name.toLatin1())) return true;
    return false;
}

// The ApiException a failed call carries.
std::optional<ApiException> apiFailure(EnvelopeStack& stack, QCoro::Task<HttpResponse> call) {
    // Gives nothing both when the call did not fail this way and when the transport error holds no
    // ApiException, so callers must assert on the result before reading it. The exception is
    // copied out because the error that holds it is local.
    const std::optional<TransportError> error = stack.failure<TransportError>(std::move(call));
    if (!error || !error->apiException()) return std::nullopt;
    return *error->apiException();
}

TEST(CanonicalQueryTest, DropsEmptyPartsAndSortsByCodeUnits) {
    // Whole name=value parts are sorted, so a=1 comes before a=2, and upper case goes first
    // because B (0x42) is below a (0x61). Percent escapes are not decoded: turning a%26b into a&b
    // would split one part into two. A name without a value stays as it is.
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"b=2&&a=1", "a=1&b=2"},
        {"&&", ""},
        {"a=2&a=1&B=3", "B=3&a=1&a=2"},
        {"q=%E4%B8%AD&p=a%26b", "p=a%26b&q=%E4%B8%AD"},
        {"x", "x"},
    };
    for (const auto& [query, canonical] : cases) EXPECT_EQ(canonicalQuery(query), canonical) << query.toStdString();
}

TEST(RequestBodyMapTest, OnlyObjectsAndNothingAreBodies) {
    // No body and a JSON null both become an empty object, so there is always an object to seal.
    EXPECT_EQ(requestBodyMap(std::nullopt), WireJson::object());
    EXPECT_EQ(requestBodyMap(WireJson()), WireJson::object());
    const WireJson body = WireJson::parse(R"({"z":1,"a":2})");
    // Keys keep the order the caller gave them, z before a, since the text is compared rather than
    // the parsed value.
    EXPECT_EQ(toWireText(requestBodyMap(body)), R"({"z":1,"a":2})");
    for (const WireJson& bad : {WireJson::array(), WireJson("text"), WireJson(3)}) {
        try {
            requestBodyMap(bad);
            ADD_FAILURE() << bad.dump();
        } catch (const ApiException& error) {
            EXPECT_EQ(error.message(), "invalid request body");
            EXPECT_FALSE(error.transient());
        }
    }
}

// Each test starts with a cold client: no handshake done, no device registered and no session
// service. Signed-out behaviour is therefore the default, and a test opts in through signIn().
class AppEnvelopeTest : public ::testing::Test {
protected:
    // Signs in with a session token the fake service accepts on user/info.
    void signIn() {
        m_session.emplace();
        (*m_session)->signedIn = true;
        (*m_session)->token = "tok-1";
    }

    EnvelopeStack m_stack;
    // Empty until signIn() runs, so a test must call that before it dereferences this. It is
    // declared after the stack and so goes away first.
    std::optional<Registered<SessionServiceInterface, RecordingSession>> m_session;
};

TEST_F(AppEnvelopeTest, TwentyConcurrentCallsOnAColdClientShareOneHandshakeAndOneRegistration) {
    std::vector<TaskProbe<HttpResponse>> calls;
    // The calls are all created before the loop is pumped, so they overlap while there is neither
    // a session key nor a device. Without sharing, this could give up to 20 handshakes and 20
    // registrations.
    for (int i = 0; i < 20; ++i) calls.emplace_back(m_stack.post(kSitePath));
    m_stack.pumpUntil(
        [&calls] { return std::all_of(calls.begin(), calls.end(), [](const auto& call) { return call.isDone(); }); });

    for (const auto& call : calls) EXPECT_EQ(call.result().body["data"]["currency"], "CNY");
    EXPECT_EQ(m_stack.service.envelope().handshakeCount(), 1);
    const QList<FakeRequest> handshakes = m_stack.requestsTo(kHandshakePath);
    ASSERT_EQ(handshakes.size(), 1);
    EXPECT_FALSE(handshakes[0].hasHeader("Authorization"));
    EXPECT_FALSE(hasAnySigningHeader(handshakes[0]));
    // Plain: the client's key and the key ids it trusts.
    const FakeJson handshakeBody = handshakes[0].json();
    EXPECT_EQ(handshakeBody["sig_kids"], FakeJson::array({"sig_s1"}));
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(handshakeBody["client_pub_b64"])).size(), 32);
    EXPECT_FALSE(handshakes[0].sealed);

    const QList<FakeRequest> registrations = m_stack.requestsTo(kRegisterPath);
    ASSERT_EQ(registrations.size(), 1);
    EXPECT_TRUE(registrations[0].sealed);
    // Registration is what gives the client its device, so there is nothing to sign with yet.
    EXPECT_FALSE(hasAnySigningHeader(registrations[0]));

    const QList<FakeRequest> sites = m_stack.requestsTo(kSitePath);
    ASSERT_EQ(sites.size(), 20);
    for (const FakeRequest& site : sites) {
        EXPECT_TRUE(site.sealed);
        EXPECT_TRUE(site.signatureVerified);
        EXPECT_FALSE(site.hasHeader("Authorization"));
        // These calls pass no body, and what the service opens is the empty object from
        // requestBodyMap.
        EXPECT_EQ(site.opened, FakeJson::object());
    }
}

TEST_F(AppEnvelopeTest, TheServiceRecomputesTheSignatureOfAPathWithAQuery) {
    signIn();
    WireJson body = WireJson::object();
    body["lang"] = "中文";
    body["n"] = 7;
    const HttpResponse answer = m_stack.drive(m_stack.post("/api/v1/app/user/info?b=2&&a=1", body));
    EXPECT_EQ(answer.body["data"]["email"], "traveller@veskvpn.example");

    const QList<FakeRequest> infos = m_stack.requestsTo(kUserInfoPath);
    ASSERT_EQ(infos.size(), 1);
    // The query travels exactly as the caller wrote it. Its canonical form is a=1&b=2, so client
    // and service must reduce it in the same way or the signature check below fails.
    EXPECT_EQ(infos[0].query, "b=2&&a=1");
    EXPECT_TRUE(infos[0].sealed);
    EXPECT_TRUE(infos[0].signatureVerified);
    // The session token is sent bare, without a Bearer prefix.
    EXPECT_EQ(infos[0].header("Authorization"), "tok-1");
    // Compared byte for byte: keys stay in insertion order and the Chinese text is plain UTF-8,
    // not escaped.
    EXPECT_EQ(infos[0].plaintext, QByteArray(R"({"lang":"中文","n":7})"));
    EXPECT_EQ(infos[0].header("X-Device-Id").toStdString(), m_stack.identity->identity()->deviceId.toStdString());
    // A newly registered device starts at secret version 1; the rotation test below counts up from
    // there.
    EXPECT_EQ(infos[0].header("X-Device-SecretVer"), "1");
    // The timestamp comes from the stack's own clock, which makes an exact comparison possible.
    EXPECT_EQ(infos[0].header("X-Device-Timestamp"), QByteArray::number(m_stack.time->epochSeconds()));
}

TEST_F(AppEnvelopeTest, PingAndRegistrationAreSealedButNotSigned) {
    m_stack.service.setAnswer("/api/v1/app/ping", FakeAnswer::ok({{"pong", true}}));
    EXPECT_EQ(m_stack.drive(m_stack.post("/api/v1/app/ping")).body["data"]["pong"], true);
    const QList<FakeRequest> pings = m_stack.requestsTo("/api/v1/app/ping");
    ASSERT_EQ(pings.size(), 1);
    EXPECT_TRUE(pings[0].sealed);
    EXPECT_FALSE(hasAnySigningHeader(pings[0]));
    // A ping needs no device: nothing was registered.
    EXPECT_TRUE(m_stack.requestsTo(kRegisterPath).isEmpty());
    EXPECT_FALSE(m_stack.identity->identity());

    // An explicit call to the registration path must not trigger an automatic registration first;
    // the count of one below would otherwise be two.
    m_stack.drive(m_stack.post(kRegisterPath, WireJson::parse(R"({"platform":"macos"})")));
    const QList<FakeRequest> registrations = m_stack.requestsTo(kRegisterPath);
    ASSERT_EQ(registrations.size(), 1);
    EXPECT_TRUE(registrations[0].sealed);
    EXPECT_FALSE(hasAnySigningHeader(registrations[0]));
}

TEST_F(AppEnvelopeTest, EnvelopeErrorsAreRepairedOnceAndTheSecondPassesOn) {
    signIn();
    // Gets the first handshake and the registration out of the way, so that the loop below
    // measures repairs alone.
    m_stack.drive(m_stack.post(kSitePath));
    ASSERT_EQ(m_stack.service.envelope().handshakeCount(), 1);

    struct Case {
        const char* code;
        // New handshakes that one repair of this code costs.
        int handshakes;
    };
    // An unknown session or a failed decryption needs fresh keys, hence one handshake. For a
    // skewed timestamp or a repeated nonce it is enough to send the request again under the same
    // keys.
    const Case cases[] = {
        {"APP_ENC_UNKNOWN_SID", 1},  {"APP_ENC_DECRYPT_FAIL", 1},   {"APP_ENC_TIMESTAMP_SKEW", 0},
        {"APP_ENC_NONCE_REPLAY", 0}, {"APP_DEV_TIMESTAMP_SKEW", 0}, {"APP_DEV_NONCE_REPLAY", 0},
    };
    for (const Case& vector : cases) {
        SCOPED_TRACE(vector.code);
        const int handshakesBefore = m_stack.service.envelope().handshakeCount();
        const qsizetype sitesBefore = m_stack.requestsTo(kSitePath).size();

        // One forced error: the first request is rejected and the repaired resend succeeds, which
        // makes two requests.
        m_stack.service.envelope().forceCode(vector.code, 1, kSitePath);
        EXPECT_EQ(m_stack.drive(m_stack.post(kSitePath)).body["data"]["currency"], "CNY");
        EXPECT_EQ(m_stack.service.envelope().handshakeCount(), handshakesBefore + vector.handshakes);
        EXPECT_EQ(m_stack.requestsTo(kSitePath).size(), sitesBefore + 2);

        // Two forced errors use up the single repair, so the second one reaches the caller. That
        // adds two more requests, four since the start of the case, and for APP_ENC_UNKNOWN_SID a
        // second new handshake.
        m_stack.service.envelope().forceCode(vector.code, 2, kSitePath);
        const std::optional<ApiException> error = apiFailure(m_stack, m_stack.post(kSitePath));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), vector.code);
        EXPECT_EQ(error->message(), "error.transport");
        EXPECT_EQ(m_stack.service.envelope().handshakeCount(), handshakesBefore + 2 * vector.handshakes);
        EXPECT_EQ(m_stack.requestsTo(kSitePath).size(), sitesBefore + 4);
    }
    // Envelope trouble says nothing about the user or the device: no sign-out, and still just the
    // registration from the warm-up.
    EXPECT_TRUE((*m_session)->clears.isEmpty());
    EXPECT_EQ(m_stack.requestsTo(kRegisterPath).size(), 1);
}

TEST_F(AppEnvelopeTest, ASessionTheServiceForgotIsReplacedByOneNewHandshake) {
    m_stack.drive(m_stack.post(kSitePath));
    m_stack.service.envelope().forgetSessions();
    EXPECT_EQ(m_stack.drive(m_stack.post(kSitePath)).body["data"]["currency"], "CNY");
    EXPECT_EQ(m_stack.service.envelope().handshakeCount(), 2);
}

TEST_F(AppEnvelopeTest, AnInvalidSignatureRotatesTheSecretOnceAndTheNewVersionIsStoredAndSent) {
    signIn();
    m_stack.drive(m_stack.post(kUserInfoPath));
    const QString deviceId = m_stack.identity->identity()->deviceId;
    // From here the service expects a different secret than the client holds, so the next
    // signature is rejected and the client has to fetch a new one.
    m_stack.service.envelope().changeExpectedSecret(deviceId);

    EXPECT_EQ(m_stack.drive(m_stack.post(kUserInfoPath)).body["data"]["plan_id"], 3);
    ASSERT_EQ(m_stack.requestsTo(kRefreshPath).size(), 1);
    // The service moved to version 2 behind the client's back; the refresh gave 3.
    EXPECT_EQ(m_stack.identity->identity()->secretVersion, 3);
    EXPECT_EQ(m_stack.identity->identity()->secret, m_stack.service.envelope().device(deviceId)->secret);
    // Memory and secure storage must agree. If just the copy in memory changed, the old secret
    // would come back when the identity is next read from storage.
    EXPECT_EQ(m_stack.stored(SecureStore::kDeviceSecretVersion), "3");
    EXPECT_EQ(m_stack.stored(SecureStore::kDeviceSecret), m_stack.service.envelope().device(deviceId)->secret);
    const QList<FakeRequest> infos = m_stack.requestsTo(kUserInfoPath);
    // Three requests: the first good one, the one with the stale signature, and the resend signed
    // with version 3.
    ASSERT_EQ(infos.size(), 3);
    EXPECT_EQ(infos.last().header("X-Device-SecretVer"), "3");
    EXPECT_TRUE(infos.last().signatureVerified);
    EXPECT_TRUE(m_stack.log.lines().contains("[I] device secret rotated id=" + deviceId + " ver=3"));

    // Twice in a row: one rotation, then the error reaches the caller and leaves the session alone.
    m_stack.service.envelope().forceCode("APP_DEV_SIG_INVALID", 2, kUserInfoPath);
    const std::optional<ApiException> error = apiFailure(m_stack, m_stack.post(kUserInfoPath));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "APP_DEV_SIG_INVALID");
    // Two refreshes over the whole test, one from each half. The second rejection is not answered
    // with another rotation, which would otherwise loop for as long as the service refuses.
    EXPECT_EQ(m_stack.requestsTo(kRefreshPath).size(), 2);
    EXPECT_TRUE((*m_session)->clears.isEmpty());
}

TEST_F(AppEnvelopeTest, AnUnknownDeviceIsRegisteredAgainWhileSignedOut) {
    m_stack.drive(m_stack.post(kSitePath));
    const QString firstId = m_stack.identity->identity()->deviceId;
    // The client still holds its identity, so it learns of the loss from the rejected request.
    // Signed out, it may simply register anew and resend.
    m_stack.service.envelope().forgetDevices();

    EXPECT_EQ(m_stack.drive(m_stack.post(kSitePath)).body["data"]["currency"], "CNY");
    EXPECT_EQ(m_stack.requestsTo(kRegisterPath).size(), 2);
    const QString secondId = m_stack.identity->identity()->deviceId;
    EXPECT_NE(secondId, firstId);
    EXPECT_EQ(m_stack.stored(SecureStore::kDeviceId), secondId);
    const QList<FakeRequest> sites = m_stack.requestsTo(kSitePath);
    // The first call, the rejected one and the resend, which must carry the new id and a signature
    // made with the new secret.
    ASSERT_EQ(sites.size(), 3);
    EXPECT_EQ(sites.last().header("X-Device-Id"), secondId.toUtf8());
    EXPECT_TRUE(sites.last().signatureVerified);
}

TEST_F(AppEnvelopeTest, AnUnknownDeviceWhileSignedInEndsTheSessionWithoutRegistering) {
    signIn();
    m_stack.drive(m_stack.post(kUserInfoPath));
    m_stack.service.envelope().forgetDevices();

    const std::optional<ApiException> error = apiFailure(m_stack, m_stack.post(kUserInfoPath));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "APP_DEV_UNKNOWN");
    // The single registration is the one from the first call. While signed in, a lost device ends
    // the session instead of being quietly replaced, and the caller sees the original code.
    EXPECT_EQ(m_stack.requestsTo(kRegisterPath).size(), 1);
    ASSERT_EQ((*m_session)->clears.size(), 1);
    EXPECT_EQ((*m_session)->clears[0].reason, "APP_DEV_UNKNOWN");
    EXPECT_EQ((*m_session)->clears[0].path, kUserInfoPath);
}

TEST_F(AppEnvelopeTest, AuthErrorsInSealedErrorBodiesEndTheSessionOnlyWhenTheyShould) {
    signIn();
    m_stack.drive(m_stack.post(kSitePath));
    // Stands in for the VPN connection, so the test can set its status and count the disconnects
    // an error causes.
    Registered<VpnConnectionInterface, RecordingVpn> vpn;
    vpn->current = VpnStatus::connected;

    struct Case {
        const char* name;
        const char* code;
        // Unset means the answer does not say, and the code alone decides. An explicit false keeps
        // the session even for a code that would normally end it, as the first two rows show.
        std::optional<bool> terminal;
        HttpHeaders headers;
        WireJson extras;
        bool cleared;
        int disconnects;
        QString logLine;
        // Kept last with a default, so that rows which do not care about the VPN status can leave
        // it out.
        VpnStatus status = VpnStatus::connected;
    };
    // Marks a request as carrying a management token of its own. A rejection then concerns that
    // token and not the user's session, so it is logged and the session stays.
    const WireJson management = WireJson::parse(R"({"app_mgmt_token":true})");
    // The device status codes end the session and also drop the VPN, whether it is connected or
    // still connecting. With the VPN already disconnected there is nothing to drop, so the count
    // stays 0. A code outside the auth group touches neither.
    const Case cases[] = {
        {"invalid token", "APP_AUTH_INVALID_TOKEN", std::nullopt, {}, WireJson::object(), true, 0, {}},
        {"not terminal", "APP_AUTH_INVALID_TOKEN", false, {}, WireJson::object(), false, 0, {}},
        {"terminal", "APP_AUTH_USER_BANNED", true, {}, WireJson::object(), true, 0, {}},
        {"kicked", "APP_DEV_STATUS_KICKED", std::nullopt, {}, WireJson::object(), true, 1, {}},
        {"banned while connecting",
         "APP_DEV_STATUS_BANNED",
         std::nullopt,
         {},
         WireJson::object(),
         true,
         1,
         {},
         VpnStatus::connecting},
        {"banned while disconnected",
         "APP_DEV_STATUS_BANNED",
         std::nullopt,
         {},
         WireJson::object(),
         true,
         0,
         {},
         VpnStatus::disconnected},
        {"management token",
         "APP_AUTH_SCOPE_FORBIDDEN",
         std::nullopt,
         {{"Authorization", "Bearer m-1"}},
         management,
         false,
         0,
         "[W] mgmt token rejected (APP_AUTH_SCOPE_FORBIDDEN) — leaving session intact"},
        {"not an auth code", "APP_DEV_RATE_LIMITED", std::nullopt, {}, WireJson::object(), false, 0, {}},
    };
    for (const Case& vector : cases) {
        SCOPED_TRACE(vector.name);
        (*m_session)->clears.clear();
        // The recorders are shared by the cases, so they are reset before each one.
        vpn->disconnects = 0;
        vpn->current = vector.status;
        FakeAnswer answer = FakeAnswer::error(401, vector.code, "refused");
        answer.terminal = vector.terminal;
        m_stack.service.setAnswer(kUserInfoPath, answer, 1);

        const std::optional<ApiException> error =
            apiFailure(m_stack, m_stack.post(kUserInfoPath, std::nullopt, vector.headers, vector.extras));
        ASSERT_TRUE(error);
        // The sealed error body was opened: its code is readable.
        EXPECT_EQ(error->code(), vector.code);
        EXPECT_EQ((*m_session)->clears.size(), vector.cleared ? 1 : 0);
        if (vector.cleared) {
            EXPECT_EQ((*m_session)->clears[0].reason, vector.code);
        }
        EXPECT_EQ(vpn->disconnects, vector.disconnects);
        if (!vector.logLine.isEmpty()) {
            EXPECT_TRUE(m_stack.log.lines().contains(vector.logLine));
        }
    }
}

TEST_F(AppEnvelopeTest, WithoutASessionServiceAnAuthErrorOnlyReachesTheCaller) {
    // Nobody is signed in and no session service is registered, so handling the auth error must
    // cope with having nothing to clear.
    m_stack.service.setAnswer(kUserInfoPath, FakeAnswer::error(401, "APP_AUTH_INVALID_TOKEN", "refused"), 1);
    const std::optional<ApiException> error = apiFailure(m_stack, m_stack.post(kUserInfoPath));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "APP_AUTH_INVALID_TOKEN");
    EXPECT_EQ(error->message(), "error.session_expired");
}

TEST_F(AppEnvelopeTest, AMissingTokenOnABareRequestLeavesTheSessionAlone) {
    // Registered by hand rather than through signIn(), because this case needs a signed-in session
    // whose token is empty.
    Registered<SessionServiceInterface, RecordingSession> session;
    session->signedIn = true;
    // Signed in but the token is gone: config/site is public and goes out without one.
    m_stack.service.setAnswer(kSitePath, FakeAnswer::error(401, "APP_AUTH_MISSING_TOKEN", "no token"), 1);
    const std::optional<ApiException> error = apiFailure(m_stack, m_stack.post(kSitePath));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "APP_AUTH_MISSING_TOKEN");
    // The request carried no token, so a complaint about a missing one proves nothing about the
    // session.
    EXPECT_TRUE(session->clears.isEmpty());
    EXPECT_TRUE(m_stack.log.lines().contains(
        "[W] bare request rejected (APP_AUTH_MISSING_TOKEN) — session left intact: /api/v1/app/config/site"));
}

TEST_F(AppEnvelopeTest, AFailureBeforeSealingRejectsTheRequest) {
    m_stack.service.envelope().setHandshakeMode(FakeEnvelope::HandshakeMode::badSignature);
    const std::optional<ApiException> error = apiFailure(m_stack, m_stack.post(kSitePath));
    ASSERT_TRUE(error);
    // The exception keeps the technical cause for the log, while apiErrorMessage gives the user a
    // general key.
    EXPECT_EQ(error->message(), "handshake signature invalid");
    EXPECT_EQ(apiErrorMessage(*error), "error.internal");
    // If the handshake cannot be verified there is no key to seal with, and the request must not
    // go out in the clear instead.
    EXPECT_TRUE(m_stack.requestsTo(kSitePath).isEmpty());
    EXPECT_TRUE(m_stack.log.lines().filter("[E] AppEnvelope onRequest failed").size() == 1);
}

TEST_F(AppEnvelopeTest, ItemsOutsideTheAppPathsAndTheHandshakeAreLeftAlone) {
    m_stack.service.setAnswer("/status", FakeAnswer::ok({{"up", true}}));
    EXPECT_EQ(m_stack.drive(m_stack.post("/status")).body["data"]["up"], true);
    const QList<FakeRequest> status = m_stack.service.requestsTo("/status");
    ASSERT_EQ(status.size(), 1);
    EXPECT_FALSE(status[0].sealed);
    // A path outside the app API needs no keys, so not even the handshake takes place.
    EXPECT_EQ(m_stack.service.envelope().handshakeCount(), 0);
}

// A 401 error body as anyone on the path could write it: not sealed.
struct ForgedErrorCase {
    const char* name;
    EnvelopeStack::Scheme scheme;
    bool sealed;
    // What the answer may still do.
    bool acts;
};

class ForgedErrorAnswerTest : public ::testing::TestWithParam<ForgedErrorCase> {};

TEST_P(ForgedErrorAnswerTest, AnUnsealedErrorOverPlainHttpNeitherEndsTheSessionNorRotatesTheSecret) {
    const ForgedErrorCase& c = GetParam();
    EnvelopeStack stack(c.scheme);
    Registered<SessionServiceInterface, RecordingSession> session;
    session->signedIn = true;
    session->token = "tok-1";
    // A good call first, so that the handshake and the registration are done before any answer is
    // replaced.
    stack.drive(stack.post(kUserInfoPath));
    ASSERT_EQ(stack.requestsTo(kRefreshPath).size(), 0);

    for (const char* code : {"APP_AUTH_INVALID_TOKEN", "APP_DEV_SIG_INVALID"}) {
        SCOPED_TRACE(code);
        session->clears.clear();
        stack.service.clearRequests();
        const FakeAnswer answer = FakeAnswer::error(401, code, "refused");
        // An answer set on the service goes through its envelope and comes back sealed. One forced
        // at the endpoint replaces the reply as it is, unsealed.
        if (c.sealed)
            stack.service.setAnswer(kUserInfoPath, answer, 1);
        else
            stack.endpoint->setForcedAnswer(answer);
        const bool rotation = QLatin1String(code) == QLatin1String("APP_DEV_SIG_INVALID");
        TaskProbe<HttpResponse> call = stack.run(stack.post(kUserInfoPath));
        stack.endpoint->setForcedAnswer(std::nullopt);

        // Stays empty when the call succeeds after a repair, and also when it fails without a code
        // the client accepts.
        std::optional<QString> seenCode;
        if (call.hasFailed()) {
            try {
                std::rethrow_exception(call.error());
            } catch (const TransportError& error) {
                ASSERT_TRUE(error.apiException());
                seenCode = error.apiException()->code();
                // The code must not be reachable by another way either: where it was withheld from
                // the exception, looking through the wrapped cause has to come up empty too.
                EXPECT_EQ(apiErrorCode(call.error()), seenCode) << "not even through its cause";
            }
        }
        // A bad signature that is believed leads to one secret refresh and leaves the session
        // alone. Whether the call then succeeds depends on how the answer was injected, so that is
        // not checked here.
        if (c.acts && rotation) {
            EXPECT_EQ(stack.requestsTo(kRefreshPath).size(), 1);
            EXPECT_TRUE(session->clears.isEmpty());
        } else if (c.acts) {
            EXPECT_EQ(seenCode, code);
            EXPECT_EQ(session->clears.size(), 1);
        } else {
            // Ignoring the code does not turn the answer into a success: the call still fails, but
            // with no code, no sign-out and no refresh.
            ASSERT_TRUE(call.hasFailed());
            // The streamed message is evaluated just when the check fails, which is when seenCode
            // holds a value, so the dereference is sound.
            EXPECT_FALSE(seenCode) << seenCode->toStdString();
            EXPECT_TRUE(session->clears.isEmpty());
            EXPECT_TRUE(stack.requestsTo(kRefreshPath).isEmpty());
            EXPECT_EQ(stack.log.lines()
                          .filter("[W] AppEnvelope: unsealed error answer over plain HTTP ignored (" +
                                  QLatin1String(code) + ")")
                          .size(),
                      1);
        }
    }
}

// Sealing or TLS alone is enough for an error to be acted on; the one combination with neither is
// ignored. The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Answers, ForgedErrorAnswerTest,
    ::testing::Values(ForgedErrorCase{"UnsealedOverHttp", EnvelopeStack::Scheme::http, false, false},
                      ForgedErrorCase{"SealedOverHttp", EnvelopeStack::Scheme::http, true, true},
                      ForgedErrorCase{"UnsealedOverTls", EnvelopeStack::Scheme::https, false, true},
                      ForgedErrorCase{"SealedOverTls", EnvelopeStack::Scheme::https, true, true}),
    [](const ::testing::TestParamInfo<ForgedErrorCase>& info) { return std::string(info.param.name); });

TEST(ForgedErrorAnswerTest, AnUnknownSessionOverPlainHttpStillStartsANewHandshake) {
    EnvelopeStack stack(EnvelopeStack::Scheme::http);
    stack.drive(stack.post(kSitePath));
    ASSERT_EQ(stack.service.envelope().handshakeCount(), 1);
    // A service that has lost the session keys cannot seal its error with them. This code must
    // therefore work unsealed over plain HTTP too, or the client would stay stuck; all it sets off
    // is a new handshake.
    stack.service.envelope().forgetSessions();
    EXPECT_EQ(stack.drive(stack.post(kSitePath)).body["data"]["currency"], "CNY");
    EXPECT_EQ(stack.service.envelope().handshakeCount(), 2);
}

// An answer to a sealed request that is not sealed itself.
class UnsealedAnswerTest : public ::testing::TestWithParam<EnvelopeStack::Scheme> {};

TEST_P(UnsealedAnswerTest, IsRefusedOverPlainHttpAndPassedOnOverTls) {
    EnvelopeStack stack(GetParam());
    // The session and the device must exist before the answer is forced, or the forced answer
    // would hit the handshake instead.
    stack.drive(stack.post(kSitePath));
    stack.endpoint->setForcedAnswer(FakeAnswer::ok({{"currency", "XXX"}}));
    TaskProbe<HttpResponse> call = stack.run(stack.post(kSitePath));
    if (GetParam() == EnvelopeStack::Scheme::http) {
        ASSERT_TRUE(call.hasFailed());
        try {
            std::rethrow_exception(call.error());
        } catch (const TransportError& error) {
            ASSERT_TRUE(error.apiException());
            EXPECT_EQ(error.apiException()->message(), "app decrypt failed");
            // Not transient, so callers do not take it for a passing network fault.
            EXPECT_FALSE(error.apiException()->transient());
        }
        EXPECT_EQ(stack.log.lines().filter("[E] AppEnvelope decrypt failed").size(), 1);
    } else {
        // The value XXX can come just from the forced answer, which shows that over TLS the body
        // was handed on unchanged.
        EXPECT_EQ(call.result().body["data"]["currency"], "XXX");
    }

    // Without "t" an answer is not a sealed one and is handed on as it is (over TLS).
    stack.endpoint->setForcedAnswer(FakeAnswer::raw(200, R"({"n":"AAAA","c":"AAAA"})", "application/json"));
    TaskProbe<HttpResponse> partial = stack.run(stack.post(kSitePath));
    // An incomplete envelope gets the same treatment as a plain answer: refused over HTTP, passed
    // on over TLS.
    EXPECT_EQ(partial.hasFailed(), GetParam() == EnvelopeStack::Scheme::http);
    if (!partial.hasFailed()) {
        EXPECT_EQ(partial.result().body["n"], "AAAA");
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, UnsealedAnswerTest,
                         ::testing::Values(EnvelopeStack::Scheme::https, EnvelopeStack::Scheme::http));

}  // namespace
