/*
 * Feeds hand-built transport errors to ApiErrorInterceptor and inspects the ApiException inside
 * the error it returns, with no network involved. Most tests call the static map() directly; the
 * last one goes through onError() to cover errors that already carry an ApiException. Together
 * they fix the order in which a text is chosen: a known service code, then the service's message,
 * then a text for the transport kind, and last the transport error's own message.
 */
#include "api/api_error_interceptor.h"

#include "api/api_errors.h"
#include "api/api_exception.h"
#include "api_test_helpers.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace {
// Throws where a gtest ASSERT would not compile, since those macros need a function that returns
// void. The exception ends the calling test just as well.
const ApiException& mapped(const TransportError& error) {
    const ApiException* exception = error.apiException();
    if (!exception) throw std::logic_error("the error interceptor left no ApiException");
    return *exception;
}

TEST(ApiErrorInterceptorTest, ServiceCodeInTheTableGivesItsTranslatedText) {
    const TransportError error = ApiErrorInterceptor::map(
        transportError(TransportErrorKind::badResponse,
                       answer(500, WireJson::parse(R"({"message":"x","error_code":"APP_DEV_RATE_LIMITED"})"))));
    const ApiException& exception = mapped(error);
    EXPECT_EQ(exception.message(), apiText("error.rate_limited"));
    EXPECT_EQ(exception.code(), QString("APP_DEV_RATE_LIMITED"));
    EXPECT_EQ(exception.statusCode(), 500);
    EXPECT_FALSE(exception.transient());
    EXPECT_TRUE(exception.toString().startsWith("ApiException(500): "));
    // The new transport error keeps the request, kind and answer, and carries the new message.
    EXPECT_EQ(error.kind(), TransportErrorKind::badResponse);
    EXPECT_EQ(error.statusCode(), 500);
    EXPECT_EQ(error.message(), exception.message());
    EXPECT_EQ(error.request().path, "/api/v1/app/user/info");
    // The original transport error lives on as the cause. Its old message shows that the new error
    // was built beside it and did not overwrite it.
    const auto* cause = dynamic_cast<const TransportError*>(exception.causeError());
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->message(), "transport message");
}

// A code without a translation leaves the service's wording in place. The field errors are carried
// separately, and the screen text prefers them: the message stays "Email taken" while
// apiErrorMessage() gives "taken".
TEST(ApiErrorInterceptorTest, UnknownCodeKeepsTheServiceMessageAndPicksErrorsAndData) {
    const TransportError error = ApiErrorInterceptor::map(transportError(
        TransportErrorKind::badResponse,
        answer(
            422,
            WireJson::parse(
                R"({"message":"Email taken","error_code":"VALIDATION","errors":{"email":["taken"]},"data":{"hint":1}})"))));
    const ApiException& exception = mapped(error);
    EXPECT_EQ(exception.message(), "Email taken");
    EXPECT_EQ(exception.code(), QString("VALIDATION"));
    EXPECT_EQ(exception.errors(), WireJson::parse(R"({"email":["taken"]})"));
    EXPECT_EQ(exception.data(), WireJson::parse(R"({"hint":1})"));
    EXPECT_EQ(apiErrorMessage(error), "taken");
}

// Empty strings count as absent, and errors and data are accepted only as objects. With both given
// as lists and the message empty, nothing usable is left, so the transport error's own message
// fills in.
TEST(ApiErrorInterceptorTest, MembersOfTheWrongTypeAreLeftOut) {
    const TransportError error = ApiErrorInterceptor::map(
        transportError(TransportErrorKind::badResponse,
                       answer(400, WireJson::parse(R"({"message":"","error_code":"","errors":["a"],"data":[1]})"))));
    const ApiException& exception = mapped(error);
    EXPECT_EQ(exception.message(), "transport message");
    EXPECT_EQ(exception.code(), std::nullopt);
    EXPECT_EQ(exception.errors(), std::nullopt);
    EXPECT_EQ(exception.data(), std::nullopt);
}

// A status means that an answer arrived with it; without one the failure happened before any
// answer.
struct KindCase {
    TransportErrorKind kind;
    std::optional<int> status;
    const char* key;  // nullptr: the transport message stays
    bool transient;
};

// Found by gtest through the parameter's namespace, so a failed case is shown as its kind and
// status instead of raw bytes.
void PrintTo(const KindCase& c, std::ostream* out) {
    *out << enumText(c.kind).toStdString();
    if (c.status) *out << ' ' << *c.status;
}

class ApiErrorKindTest : public ::testing::TestWithParam<KindCase> {};

// The body is a JSON string holding HTML, not an object, so it offers neither message nor code.
// The text and the transient flag then depend on kind and status alone.
TEST_P(ApiErrorKindTest, WithoutAJsonBodyTheKindDecides) {
    const KindCase& c = GetParam();
    std::optional<HttpResponse> response;
    if (c.status) response = answer(*c.status, WireJson("<html>Bad gateway</html>"));
    // The exception lives in the mapped error, which must outlive it.
    const TransportError error = ApiErrorInterceptor::map(transportError(c.kind, response));
    const ApiException& exception = mapped(error);
    EXPECT_EQ(exception.message(), c.key ? apiText(c.key) : QString("transport message"))
        << qPrintable(enumText(c.kind));
    EXPECT_EQ(exception.transient(), c.transient) << qPrintable(enumText(c.kind));
    EXPECT_EQ(exception.statusCode(), c.status);
    EXPECT_EQ(exception.code(), std::nullopt);
}

// Statuses 502, 503 and 504 are transient, 500 and 429 are not. An unknown failure is transient
// only while there is no answer: with status 200 the service did respond, so the flag is off.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ApiErrorKindTest,
    ::testing::Values(KindCase{TransportErrorKind::connectionTimeout, std::nullopt, "error.timeout", true},
                      KindCase{TransportErrorKind::sendTimeout, std::nullopt, "error.timeout", true},
                      KindCase{TransportErrorKind::receiveTimeout, std::nullopt, "error.timeout", true},
                      KindCase{TransportErrorKind::cancel, std::nullopt, "error.cancelled", false},
                      KindCase{TransportErrorKind::connectionError, std::nullopt, "error.connection", true},
                      KindCase{TransportErrorKind::badCertificate, std::nullopt, nullptr, false},
                      KindCase{TransportErrorKind::badResponse, 503, nullptr, true},
                      KindCase{TransportErrorKind::badResponse, 502, nullptr, true},
                      KindCase{TransportErrorKind::badResponse, 504, nullptr, true},
                      KindCase{TransportErrorKind::badResponse, 500, nullptr, false},
                      KindCase{TransportErrorKind::badResponse, 429, nullptr, false},
                      KindCase{TransportErrorKind::unknown, std::nullopt, nullptr, true},
                      KindCase{TransportErrorKind::unknown, 200, nullptr, false}));

// The exception and the screen differ on purpose of the mapping: the first holds the time-out
// text, and apiErrorMessage() replaces it with the connection text for this kind.
TEST(ApiErrorInterceptorTest, ATimeOutShowsTheConnectionTextOnScreen) {
    const TransportError error = ApiErrorInterceptor::map(transportError(TransportErrorKind::connectionTimeout));
    EXPECT_EQ(mapped(error).message(), apiText("error.timeout"));
    EXPECT_EQ(apiErrorMessage(error), apiText("error.connection"));
}

// The text has 19 characters before 200 times "x", 219 in all. The cut at 160 leaves 141 of them,
// and the type name in front is not counted in the limit. A cancelled request wraps no error and
// therefore has no details.
TEST(ApiErrorInterceptorTest, DetailsNameTheWrappedErrorAndCutItsText) {
    const QString longText = "connection refused " + QString(200, u'x');
    const TransportError error = ApiErrorInterceptor::map(
        transportError(TransportErrorKind::connectionError, std::nullopt, wrapError(NetworkFailure(longText))));
    EXPECT_EQ(mapped(error).details(), "NetworkFailure: " + longText.left(160));
    EXPECT_FALSE(mapped(ApiErrorInterceptor::map(transportError(TransportErrorKind::cancel))).details().has_value());
}

// Last resort for the message: this kind has no text of its own and the transport message is
// empty.
TEST(ApiErrorInterceptorTest, AnEmptyTransportMessageBecomesTheNetworkText) {
    const TransportError error =
        ApiErrorInterceptor::map(transportError(TransportErrorKind::unknown, std::nullopt, nullptr, QString()));
    EXPECT_EQ(mapped(error).message(), apiText("error.network"));
}

// Mapping such an error again would bury the local code under a general one. The step still holds
// a TransportError, so the failure goes on to the next link, with the same wrapped exception and
// the same message.
TEST(ApiErrorInterceptorTest, AnErrorThatAlreadyCarriesAnApiExceptionPassesUnchanged) {
    const auto own = wrapError(apiException("local failure", QString("APP_LOCAL_TOKEN_UNAVAILABLE")));
    const ErrorStep step =
        runTask(ApiErrorInterceptor().onError(transportError(TransportErrorKind::unknown, std::nullopt, own)));
    const auto* passed = std::get_if<TransportError>(&step);
    ASSERT_NE(passed, nullptr);
    EXPECT_EQ(passed->error(), own);
    EXPECT_EQ(passed->message(), "transport message");
}
}  // namespace
