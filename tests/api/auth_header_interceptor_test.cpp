/*
 * Exercises the interceptor that dresses outgoing requests with a token, a language and client
 * headers, and that reacts to failed responses. Requests go through onRequest, which either passes
 * on an HttpRequest or turns into a TransportError; errors go through onError. The fixture scripts
 * what the token store does on each read, so tests can count reads and tell a token held in memory
 * from a stored one. The later suites check how a language tag is built and which locale source
 * wins. Session, settings and locale overrides are installed for a scope, so their lifetimes
 * decide what the code under test sees.
 */
#include "api/auth_header_interceptor.h"

#include "api/accept_language.h"
#include "api/api_errors.h"
#include "api/api_exception.h"
#include "api_test_helpers.h"
#include "fake_session.h"
#include "scoped_app_settings.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include "core/app_translations.h"
#include "core/device_locale.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
// A secure store stand-in: answers a value, nothing, or fails, per attempt.
struct ScriptedStore {
    // Both lists are indexed by attempt number, and a true entry in failures wins over the answer
    // at the same index. An attempt past the end of either list neither fails nor finds a value,
    // so a default store behaves as one without a token.
    QList<std::optional<QString>> answers;  // nullopt entries mean "absent"
    QList<bool> failures;
    int reads = 0;

    // The returned callable keeps a pointer to this store, so the store must stay in place and
    // outlive every interceptor built with it.
    AuthHeaderInterceptor::StoredTokenReader reader() {
        return [this]() { return read(this); };
    }

    // Takes the store as a parameter because coroutine parameters are copied into the coroutine
    // frame, while the captures of a coroutine lambda would die with the lambda object.
    static QCoro::Task<std::optional<QString>> read(ScriptedStore* store) {
        // Counted before the possible throw, so reads includes failed attempts.
        const int attempt = store->reads++;
        if (attempt < store->failures.size() && store->failures[attempt])
            throw std::runtime_error("StorageUnavailableException(read): key file unreadable");
        co_return attempt < store->answers.size() ? store->answers[attempt] : std::nullopt;
    }
};

DeviceLocale localeOf(const char* language, const char* script, const char* country) {
    DeviceLocale locale;
    locale.languageCode = language;
    locale.scriptCode = script;
    locale.countryCode = country;
    return locale;
}

HttpRequest requestFor(const QString& path) {
    HttpRequest request;
    request.baseUrl = "https://edge.test";
    request.path = path;
    return request;
}

class AuthHeaderInterceptorTest : public ::testing::Test {
protected:
    // The settings persist on a timer: fake time lets the write out.
    void chooseLocale(ScopedAppSettings& settings, LocaleMode mode) {
        TaskProbe<void> choosing(settings.controller().setLocaleMode(mode));
        time->advance(std::chrono::milliseconds(0));
        choosing.result();
    }

    // Throws where a test body would use ASSERT, because gtest's fatal assertions only work in
    // functions returning void and this one has to hand back the request.
    HttpRequest passed(AuthHeaderInterceptor& interceptor, HttpRequest request) {
        RequestStep step = runTask(interceptor.onRequest(std::move(request)));
        if (!std::holds_alternative<HttpRequest>(step)) throw std::logic_error("the request was not passed on");
        return std::get<HttpRequest>(std::move(step));
    }

    // Declaration order matters: logs dereferences time while it is constructed, and the
    // interceptor captures the store's address and this. Being declared last, the interceptor is
    // also destroyed first, before anything its callbacks touch.
    ScopedFakeTime time;
    LogCapture logs{*time};
    ScriptedStore store;
    int unauthorized = 0;
    AuthHeaderInterceptor interceptor{[this] { ++unauthorized; }, store.reader(), [] { return QString("2.7.1"); }};
};

struct PathCase {
    // The flag is the expectation for a signed-in user; without a sign-in the same path is
    // expected to need no token.
    const char* path;
    bool needsToken;
};

// Must live in the namespace of PathCase, since gtest finds it by argument-dependent lookup;
// failures then print the path in place of raw bytes.
void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.path;
}

class NeedsAuthTokenTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(NeedsAuthTokenTest, SignedInUsersNeedTheTokenOutsideThePublicAndAuthPaths) {
    {
        // The inner block ends the signed-in session before the signed-out one is created.
        ScopedFakeSession session(true);
        EXPECT_EQ(needsAuthToken(requestFor(GetParam().path)), GetParam().needsToken) << GetParam().path;
    }
    ScopedFakeSession signedOut(false);
    EXPECT_FALSE(needsAuthToken(requestFor(GetParam().path))) << GetParam().path;
}

// The last two cases mark the edges: a user path under another prefix needs no token, while an
// absolute URL on a different host is judged by its path and still does.
INSTANTIATE_TEST_SUITE_P(
    Paths, NeedsAuthTokenTest,
    ::testing::Values(PathCase{"/api/v1/app/user/info", true}, PathCase{"/api/v1/app/order/fetch", true},
                      PathCase{"/api/v1/app/auth/login", false}, PathCase{"/api/v1/app/auth/register/quick", false},
                      PathCase{"/api/v1/app/config/site", false}, PathCase{"/api/v1/app/handshake/init", false},
                      PathCase{"/api/v1/app/rule-set/download", false}, PathCase{"/api/v1/app/invite/match", false},
                      PathCase{"/api/v1/other/user/info", false},
                      PathCase{"https://other.test/api/v1/app/user/info", true}));

// Stays outside the fixtures and creates no ScopedFakeSession, so there is no session service to
// ask.
TEST(NeedsAuthTokenWithoutSessionTest, NoSessionServiceNeedsNoToken) {
    EXPECT_FALSE(needsAuthToken(requestFor("/api/v1/app/user/info")));
}

TEST_F(AuthHeaderInterceptorTest, SetsTheStoredTokenAsIsAndTheClientHeaders) {
    store.answers = {QString("tok-123")};
    ScopedAppSettings settings;
    chooseLocale(settings, LocaleMode::enUS);
    const HttpRequest request = passed(interceptor, requestFor("/api/v1/app/user/info"));
    // No scheme is put in front: a stored "tok-123" goes out as exactly that.
    EXPECT_EQ(request.headers.value(u"Authorization"), QString("tok-123"));
    EXPECT_EQ(request.headers.value(u"Accept-Language"), QString("en-US,en;q=0.9"));
    EXPECT_EQ(request.headers.value(u"X-App-Platform"), QString("macos"));
    EXPECT_EQ(request.headers.value(u"X-App-Version"), QString("2.7.1"));
}

TEST_F(AuthHeaderInterceptorTest, KeepsAnAuthorizationTheRequestAlreadyHas) {
    store.answers = {QString("session-token")};
    HttpRequest request = requestFor("/api/v1/app/user/devices");
    request.headers.set("Authorization", "Bearer mgmt-token");
    const HttpRequest sent = passed(interceptor, request);
    EXPECT_EQ(sent.headers.value(u"Authorization"), QString("Bearer mgmt-token"));
    // A header set by the caller stops the token lookup altogether, not just the overwrite; the
    // client headers are still added.
    EXPECT_EQ(store.reads, 0);
    EXPECT_TRUE(sent.headers.contains(u"X-App-Version"));
}

// The path would need a token for a signed-in user. Here the unscripted store has none and nobody
// is signed in, so the request is passed on rather than rejected.
TEST_F(AuthHeaderInterceptorTest, SignedOutWithoutTokenGoesOutBare) {
    ScopedFakeSession session(false);
    const HttpRequest sent = passed(interceptor, requestFor("/api/v1/app/user/info"));
    EXPECT_FALSE(sent.headers.contains(u"Authorization"));
}

TEST_F(AuthHeaderInterceptorTest, SignedInWithoutReadableTokenRejectsOnlyWhatNeedsIt) {
    ScopedFakeSession session(true);
    // Three requests with two read attempts each make six failures; with a shorter list the last
    // reads would succeed with an absent value and log nothing.
    store.failures = {true, true, true, true, true, true};

    for (const char* path : {"/api/v1/app/config/site", "/api/v1/app/auth/login"}) {
        const HttpRequest sent = passed(interceptor, requestFor(path));
        EXPECT_FALSE(sent.headers.contains(u"Authorization")) << path;
    }

    // A rejection arrives as the other alternative of the step, not as a thrown exception, which
    // is why the passed helper cannot be used here.
    RequestStep step = runTask(interceptor.onRequest(requestFor("/api/v1/app/user/info")));
    const auto* rejected = std::get_if<TransportError>(&step);
    ASSERT_NE(rejected, nullptr);
    EXPECT_EQ(rejected->kind(), TransportErrorKind::unknown);
    ASSERT_NE(rejected->apiException(), nullptr);
    EXPECT_EQ(rejected->apiException()->code(), QString("APP_LOCAL_TOKEN_UNAVAILABLE"));
    EXPECT_EQ(rejected->apiException()->message(), apiText("error.token_unavailable"));
    EXPECT_FALSE(rejected->apiException()->transient());
    EXPECT_FALSE(isTransientError(*rejected));
    EXPECT_TRUE(logs.lines().contains("[W] auth token unavailable, rejecting /api/v1/app/user/info"));
}

TEST_F(AuthHeaderInterceptorTest, ReadTokenPrefersTheSessionsTokenInMemory) {
    ScopedFakeSession session(true, "in-memory");
    store.answers = {QString("stored")};
    EXPECT_EQ(runTask(interceptor.readToken()), QString("in-memory"));
    // With a token in memory the store is not consulted, so its different value can't leak into
    // the result.
    EXPECT_EQ(store.reads, 0);
}

TEST_F(AuthHeaderInterceptorTest, ReadTokenTriesTheStoreTwiceAndLogsEachFailure) {
    // Attempt 0 throws, so the first answer is only a filler that keeps "second-try" at index 1.
    store.failures = {true, false};
    store.answers = {std::nullopt, QString("second-try")};
    EXPECT_EQ(runTask(interceptor.readToken()), QString("second-try"));

    ScriptedStore broken;
    // The third failure is never used: reads staying at 2 shows that the attempts stop there and
    // the result becomes nullopt without an exception.
    broken.failures = {true, true, true};
    AuthHeaderInterceptor failing({}, broken.reader());
    EXPECT_EQ(runTask(failing.readToken()), std::nullopt);
    EXPECT_EQ(broken.reads, 2);

    const QStringList lines = logs.lines();
    // The shared log holds both runs. Each interceptor failed its first attempt, giving 2, but
    // only the broken store failed its second, giving 1.
    EXPECT_EQ(lines.count("[W] auth token read failed (attempt 1): "
                          "StorageUnavailableException(read): key file unreadable"),
              2);
    EXPECT_EQ(lines.count("[W] auth token read failed (attempt 2): "
                          "StorageUnavailableException(read): key file unreadable"),
              1);
}

TEST_F(AuthHeaderInterceptorTest, AnAbsentOrEmptyStoredTokenIsNoneAtOnce) {
    store.answers = {QString("")};
    EXPECT_EQ(runTask(interceptor.readToken()), std::nullopt);
    // Only a throwing read is repeated. One that completes settles the matter, even if its answer
    // counts as no token.
    EXPECT_EQ(store.reads, 1);
}

// The failed lookup is remembered: the second call answers "0.0.0" without calling the reader
// again. The fallback belongs to one interceptor, as the fixture's own still reports 2.7.1.
TEST_F(AuthHeaderInterceptorTest, AnUnreadableVersionIsZeroForTheRestOfTheRun) {
    int reads = 0;
    AuthHeaderInterceptor unreadable({}, {}, [&reads]() -> QString {
        ++reads;
        throw std::runtime_error("no package information");
    });
    EXPECT_EQ(unreadable.appVersion(), "0.0.0");
    EXPECT_EQ(unreadable.appVersion(), "0.0.0");
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(interceptor.appVersion(), "2.7.1");
}

TEST_F(AuthHeaderInterceptorTest, A401OutsideTheAppPathsCallsTheUnauthorisedCallback) {
    // Also checks that the error comes back out of onError as a TransportError, so calling the
    // callback does not swallow it.
    auto failWith = [this](const QString& path, int status) {
        TransportError error(requestFor(path), TransportErrorKind::badResponse, "status", answer(status, {}));
        const ErrorStep step = runTask(interceptor.onError(error));
        EXPECT_TRUE(std::holds_alternative<TransportError>(step));
    };
    // Status and path must both match. A 401 under /api/v1/app and a 403 on either path leave the
    // count at 0; only the 401 on /api/v1/user/info raises it to 1.
    failWith("/api/v1/app/user/info", 401);
    EXPECT_EQ(unauthorized, 0);
    failWith("/api/v1/app/user/info", 403);
    failWith("/api/v1/user/info", 403);
    EXPECT_EQ(unauthorized, 0);
    failWith("/api/v1/user/info", 401);
    EXPECT_EQ(unauthorized, 1);
}

struct LocaleCase {
    const char* language;
    const char* script;
    const char* country;
    const char* expected;
};

void PrintTo(const LocaleCase& c, std::ostream* out) {
    *out << c.language << '-' << c.script << '-' << c.country;
}

class AcceptLanguageTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(AcceptLanguageTest, TagThenTheLanguageAlone) {
    const LocaleCase& c = GetParam();
    EXPECT_EQ(buildAcceptLanguage(localeOf(c.language, c.script, c.country)), QString(c.expected));
}

// A tag with more than a language is followed by the bare language at weight 0.9; a lone language
// stands by itself. Retired codes are replaced in both places, so iw with IL gives
// "he-IL,he;q=0.9", while the old regions BU, DD and ZR become MM, DE and CD.
INSTANTIATE_TEST_SUITE_P(Locales, AcceptLanguageTest,
                         ::testing::Values(LocaleCase{"en", "", "US", "en-US,en;q=0.9"},
                                           LocaleCase{"zh", "Hant", "TW", "zh-Hant-TW,zh;q=0.9"},
                                           LocaleCase{"zh", "", "CN", "zh-CN,zh;q=0.9"}, LocaleCase{"en", "", "", "en"},
                                           LocaleCase{"sr", "Latn", "", "sr-Latn,sr;q=0.9"},
                                           LocaleCase{"iw", "", "IL", "he-IL,he;q=0.9"}, LocaleCase{"in", "", "", "id"},
                                           LocaleCase{"ji", "", "", "yi"}, LocaleCase{"my", "", "BU", "my-MM,my;q=0.9"},
                                           LocaleCase{"de", "", "DD", "de-DE,de;q=0.9"},
                                           LocaleCase{"fr", "", "ZR", "fr-CD,fr;q=0.9"}));

class AcceptLanguageSourceTest : public AuthHeaderInterceptorTest {
protected:
    // Both overrides are process-wide and would otherwise carry over into later tests.
    void TearDown() override {
        AppTranslations::instance().setCurrentLocale(std::nullopt);
        DeviceLocale::setOverrideForTesting(std::nullopt);
    }
};

// Each step adds a source of higher rank and leaves the lower ones set, so every changed result
// proves precedence. Running the steps in another order would hide the lower sources. The applied
// locale "ja_JP" also shows that an underscore becomes a hyphen in the header.
TEST_F(AcceptLanguageSourceTest, EffectiveLocaleThenTheAppliedOneThenTheDevices) {
    DeviceLocale::setOverrideForTesting("zh-Hant-HK");
    EXPECT_EQ(buildAcceptLanguage(), "zh-Hant-HK,zh;q=0.9");

    AppTranslations::instance().setCurrentLocale("ja_JP");
    EXPECT_EQ(buildAcceptLanguage(), "ja-JP,ja;q=0.9");

    ScopedAppSettings settings;
    EXPECT_EQ(buildAcceptLanguage(), "zh-CN,zh;q=0.9") << "the controller's initial effective locale";
    chooseLocale(settings, LocaleMode::koKR);
    EXPECT_EQ(buildAcceptLanguage(), "ko-KR,ko;q=0.9");
    chooseLocale(settings, LocaleMode::zhTW);
    EXPECT_EQ(buildAcceptLanguage(), "zh-TW,zh;q=0.9");
}
}  // namespace
