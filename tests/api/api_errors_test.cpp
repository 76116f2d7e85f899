/*
 * Checks the helpers that turn a failure into a screen text, an error code, a clock-skew verdict
 * or a log line. They accept an ApiException, a transport error, another standard exception or an
 * exception pointer, and the pointer forms unwrap first and then give the same answers. For a
 * screen text the transport kind is looked at first, then the wrapped ApiException, then the
 * error's own message, and a generic text closes the chain. The clock tests also depend on
 * process-wide evidence and a fake clock, so their steps must keep their order.
 */
#include "api/api_errors.h"

#include "api/api_exception.h"
#include "api/clock_evidence.h"
#include "api/transport_error.h"
#include "api_test_helpers.h"
#include "support/fake_time.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// A missing status is printed as the word null, and without details the brackets disappear as
// well.
TEST(ApiExceptionTest, TextFormShowsStatusOrNullAndDetails) {
    ApiException::Fields withStatus;
    withStatus.message = "x";
    withStatus.statusCode = 500;
    withStatus.details = "NetworkFailure: connection refused";
    EXPECT_EQ(ApiException(withStatus).toString(), "ApiException(500): x [NetworkFailure: connection refused]");
    EXPECT_STREQ(ApiException(withStatus).what(), "ApiException(500): x [NetworkFailure: connection refused]");

    EXPECT_EQ(apiException("plain words").toString(), "ApiException(null): plain words");
}

TEST(ApiErrorMessageTest, TransportKindsWinOverTheWrappedException) {
    const auto wrapped = wrapError(apiException(apiText("error.timeout")));
    // The interceptor gives a connect time-out the time-out text; the screen shows the connection text.
    EXPECT_EQ(apiErrorMessage(transportError(TransportErrorKind::connectionTimeout, std::nullopt, wrapped)),
              apiText("error.connection"));
    // Nothing is wrapped here, so the text can come only from the kind.
    EXPECT_EQ(apiErrorMessage(transportError(TransportErrorKind::connectionError)), apiText("error.connection"));
    EXPECT_EQ(apiErrorMessage(transportError(TransportErrorKind::sendTimeout)), apiText("error.timeout"));
    EXPECT_EQ(apiErrorMessage(transportError(TransportErrorKind::receiveTimeout, std::nullopt, wrapped)),
              apiText("error.timeout"));
}

// Walks down the chain: the wrapped message, the transport message, then the generic text once
// that message is empty.
TEST(ApiErrorMessageTest, OtherKindsShowTheWrappedExceptionThenTheirOwnMessage) {
    const auto rateLimited = wrapError(apiException("too many"));
    EXPECT_EQ(apiErrorMessage(transportError(TransportErrorKind::badResponse, answer(500, {}), rateLimited)),
              "too many");
    EXPECT_EQ(apiErrorMessage(transportError(TransportErrorKind::badCertificate)), "transport message");
    EXPECT_EQ(apiErrorMessage(transportError(TransportErrorKind::unknown, std::nullopt, nullptr, QString())),
              apiText("error.generic"));
    // The text of a foreign exception stays off the screen, because it was not written for users.
    EXPECT_EQ(apiErrorMessage(std::runtime_error("shape check failed")), apiText("error.generic"));
    EXPECT_EQ(apiErrorMessage(std::exception_ptr()), apiText("error.generic"));
    EXPECT_EQ(apiErrorMessage(std::make_exception_ptr(apiException("from a pointer"))), "from a pointer");
    // A thrown int is no std::exception at all and still has to end in the generic text.
    EXPECT_EQ(apiErrorMessage(std::make_exception_ptr(42)), apiText("error.generic"));
}

TEST(ApiExceptionMessageTest, UpdateCodesFieldErrorsAndHiddenEnvelopeFailures) {
    // These codes replace the message whatever it says, since the user's way out is an update.
    EXPECT_EQ(apiExceptionMessage(apiException("old", QString("APP_SUB_UNKNOWN_SEAL_KEY"))),
              apiText("error.update_required"));
    EXPECT_EQ(apiExceptionMessage(apiException("old", QString("APP_SUB_NO_SEAL_KEY"))),
              apiText("error.update_required"));
    EXPECT_EQ(apiExceptionMessage(apiException("bad", std::nullopt, WireJson::parse(R"({"email":["taken","x"]})"))),
              "taken");
    // These three have no code, so the message alone marks them as internal. An ordinary message
    // such as "Wrong password" passes through unchanged.
    EXPECT_EQ(apiExceptionMessage(apiException("handshake signature invalid")), apiText("error.internal"));
    EXPECT_EQ(apiExceptionMessage(apiException("AES Decrypt failed")), apiText("error.internal"));
    EXPECT_EQ(apiExceptionMessage(apiException("bad core_key_id")), apiText("error.internal"));
    EXPECT_EQ(apiExceptionMessage(apiException("Wrong password")), "Wrong password");
}

// Holds the errors member as JSON text and the line a user should see for it.
struct FirstErrorCase {
    const char* errors;
    const char* expected;
};

void PrintTo(const FirstErrorCase& c, std::ostream* out) {
    *out << c.errors;
}

class FirstErrorTextTest : public ::testing::TestWithParam<FirstErrorCase> {};

TEST_P(FirstErrorTextTest, TakesTheFirstMemberAsReceived) {
    const ApiException exception = apiException("the message", std::nullopt, WireJson::parse(GetParam().errors));
    EXPECT_EQ(firstErrorText(exception), QString::fromUtf8(GetParam().expected)) << GetParam().errors;
}

// Only the first member counts. A list gives its first entry, a plain value is turned into text,
// so 5 becomes "5", and an object entry is shown as its JSON. An empty list has no first entry and
// appears as "[]", whereas an object without members falls back to the message.
INSTANTIATE_TEST_SUITE_P(Cases, FirstErrorTextTest,
                         ::testing::Values(FirstErrorCase{R"({"email":["taken","x"],"a":["y"]})", "taken"},
                                           // Received order, not key order.
                                           FirstErrorCase{R"({"zip":["first"],"age":["second"]})", "first"},
                                           FirstErrorCase{R"({"email":"not a list"})", "not a list"},
                                           FirstErrorCase{R"({"count":5})", "5"},
                                           FirstErrorCase{R"({"email":[]})", "[]"},
                                           FirstErrorCase{R"({"email":[{"rule":"unique"}]})", R"({"rule":"unique"})"},
                                           FirstErrorCase{R"({})", "the message"}));

TEST(FirstErrorTextTest, WithoutErrorsGivesTheMessage) {
    EXPECT_EQ(firstErrorText(apiException("the message")), "the message");
}

// Looks in the exception's own code first, then in the JSON body kept as its cause, and for a
// transport error in the wrapped exception.
TEST(ApiErrorCodeTest, FromTheExceptionTheAnswerBodyOrTheWrappedException) {
    EXPECT_EQ(apiErrorCode(apiException("m", QString("APP_DEV_RATE_LIMITED"))), QString("APP_DEV_RATE_LIMITED"));

    ApiException::Fields malformed;
    malformed.message = "malformed handshake response";
    malformed.cause = WireJson::parse(R"({"error_code":"APP_ENC_MALFORMED"})");
    EXPECT_EQ(apiErrorCode(ApiException(malformed)), QString("APP_ENC_MALFORMED"));
    // The code must be a string; the number 7 is treated as no code and is not converted.
    malformed.cause = WireJson::parse(R"({"error_code":7})");
    EXPECT_EQ(apiErrorCode(ApiException(malformed)), std::nullopt);

    const auto wrapped = wrapError(apiException("m", QString("SEQ_MISMATCH")));
    EXPECT_EQ(apiErrorCode(transportError(TransportErrorKind::badResponse, answer(409, {}), wrapped)),
              QString("SEQ_MISMATCH"));
    EXPECT_EQ(apiErrorCode(transportError(TransportErrorKind::connectionError, std::nullopt,
                                          wrapError(NetworkFailure("connection refused")))),
              std::nullopt);
    // The message equals a known code here, yet only the types that carry a code are consulted.
    EXPECT_EQ(apiErrorCode(std::runtime_error("APP_DEV_RATE_LIMITED")), std::nullopt);
    EXPECT_EQ(apiErrorCode(std::make_exception_ptr(apiException("m", QString("X")))), QString("X"));
}

TEST(IsSeqMismatchTest, OnlyTheSeqMismatchCode) {
    const auto seq = wrapError(apiException("m", QString("SEQ_MISMATCH")));
    EXPECT_TRUE(isSeqMismatch(apiException("m", QString("SEQ_MISMATCH"))));
    EXPECT_TRUE(isSeqMismatch(transportError(TransportErrorKind::badResponse, answer(409, {}), seq)));
    // The name appears in the message while the code says something else, so a comparison on text
    // would wrongly match.
    EXPECT_FALSE(isSeqMismatch(apiException("SEQ_MISMATCH", QString("RATE_LIMITED"))));
    EXPECT_FALSE(isSeqMismatch(std::exception_ptr()));
}

// Clock evidence outlives a single test, so it is cleared on both sides. The fake time is a member
// and therefore already in place when SetUp runs.
class ClockSkewTest : public ::testing::Test {
protected:
    void SetUp() override { ClockEvidence::clearForTesting(); }
    void TearDown() override { ClockEvidence::clearForTesting(); }

    // Builds the error as a failed TLS check would deliver it. The ending passed in tells an
    // expired certificate from one that is not valid yet.
    static TransportError certificateFailure(const char* text) {
        return transportError(TransportErrorKind::badCertificate, std::nullopt,
                              wrapError(NetworkFailure(QString("certificate verify failed: ") + text)));
    }

    ScopedFakeTime time;
};

// A skew code from the service is proof enough by itself. An expired certificate may simply be
// expired, so without evidence it does not count.
TEST_F(ClockSkewTest, SkewCodesCountWithoutClockEvidence) {
    EXPECT_TRUE(isClockSkewError(apiException("m", QString("APP_DEV_TIMESTAMP_SKEW"))));
    EXPECT_TRUE(isClockSkewError(transportError(TransportErrorKind::badResponse, answer(400, {}),
                                                wrapError(apiException("m", QString("APP_ENC_TIMESTAMP_SKEW"))))));
    EXPECT_FALSE(isClockSkewError(certificateFailure("The certificate has expired")));
}

TEST_F(ClockSkewTest, ExpiredCertificateNeedsARecentCheckWithTheClockAhead) {
    const TransportError expired = certificateFailure("The certificate has expired");

    // The offset is in milliseconds and negative when the local clock is ahead. Exactly 60 seconds
    // is still tolerated, and one millisecond more is the first value that counts.
    ClockEvidence::record(-60'000);
    EXPECT_FALSE(isClockSkewError(expired)) << "60 s is within tolerance";
    ClockEvidence::record(-60'001);
    EXPECT_TRUE(isClockSkewError(expired));
    EXPECT_FALSE(isClockSkewError(certificateFailure("The certificate is not yet valid")))
        << "a clock ahead does not make a certificate not yet valid";

    // The clock has not moved since the last record, so the evidence is now exactly 600 seconds
    // old and still valid. One more second makes it 601 and ends its use.
    time->advance(600s);
    EXPECT_TRUE(isClockSkewError(expired));
    time->advance(1s);
    EXPECT_FALSE(isClockSkewError(expired)) << "evidence older than 600 s is ignored";
}

// The mirror case: a positive offset of 3,600,000 ms puts the local clock an hour behind, which
// explains a certificate from the future but not an expired one. A plain connection error is never
// put down to the clock.
TEST_F(ClockSkewTest, NotYetValidNeedsTheClockBehind) {
    ClockEvidence::record(3'600'000);
    EXPECT_TRUE(isClockSkewError(certificateFailure("The certificate is not yet valid")));
    EXPECT_FALSE(isClockSkewError(certificateFailure("The certificate has expired")));
    EXPECT_FALSE(isClockSkewError(transportError(TransportErrorKind::connectionError)));
}

// Display text may have 300 characters. One more is cut and replaced by an ellipsis, so the result
// is 301 long. Details stop at 160 with no mark, so a reader cannot tell from the text that
// something was removed.
TEST(TruncateTest, DisplayAndDetailLimits) {
    const QString exact(300, u'a');
    EXPECT_EQ(truncateForDisplay(exact), exact);
    EXPECT_EQ(truncateForDisplay(exact + "b"), exact + QChar(0x2026));

    const QString detail(200, u'd');
    EXPECT_EQ(truncateErrorDetail(detail), QString(160, u'd'));
    EXPECT_EQ(truncateErrorDetail(QString(160, u'd')), QString(160, u'd'));
}

// Pairs a raw text with the form that may appear in a log.
struct RedactCase {
    const char* input;
    const char* expected;
};

void PrintTo(const RedactCase& c, std::ostream* out) {
    *out << '"' << c.input << '"';
}

class RedactForLogTest : public ::testing::TestWithParam<RedactCase> {};

TEST_P(RedactForLogTest, MasksAddressesAndHostNames) {
    EXPECT_EQ(redactForLog(GetParam().input), QString(GetParam().expected)) << GetParam().input;
}

// An IPv4 address keeps its first and last number and an IPv6 address its first and last group, so
// entries about one endpoint can still be matched. A host name keeps only its first label, and a
// two-label name loses both. Ports, paths and the words around them stay, and a three-part version
// number is not taken for an address.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedactForLogTest,
    ::testing::Values(RedactCase{"10.1.2.3", "10.*.*.3"}, RedactCase{"version 1.2.3", "version 1.2.3"},
                      RedactCase{"example.com", "***.***"}, RedactCase{"api.example.net", "api.***"},
                      RedactCase{"2001:db8:85a3:0:0:8a2e:370:7334", "2001:*:7334"},
                      RedactCase{"from 2001:db8::1 ok", "from 2001:*:1 ok"},
                      RedactCase{"connect 203.0.113.7:443 via edge1.veskvpn.com failed",
                                 "connect 203.*.*.7:443 via edge1.*** failed"},
                      RedactCase{"API.Example.NET", "API.Example.NET"}, RedactCase{"no hosts here", "no hosts here"},
                      RedactCase{"https://relay.veskvpn.net:8443/api", "https://relay.***:8443/api"}));
}  // namespace
