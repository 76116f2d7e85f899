/*
 * Runs callNative against a scripted FakeNativeHost on a fake clock, so time limits are stepped
 * through without waiting. An answer that converts to the wanted type comes back and leaves the
 * log empty. An error, a missing host, a time-out or an answer that does not convert gives the
 * fallback and one warning line. The fallback is -1 in the int calls, a number the scripts do not
 * answer, so it cannot be mistaken for a real one.
 */
#include "platform/native_call.h"
#include "platform/native_host.h"
#include "support/fake_native_host.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

constexpr char kMethod[] = "core.pid";

// The co_return is never reached, but it makes the function a coroutine: the exception is then
// held in the task and thrown where the task is awaited, not at the call.
QCoro::Task<QVariant> throwSocketClosed(QVariantMap) {
    throw std::runtime_error("socket closed");
    co_return QVariant();
}

// Returns nullopt to reject a value: 6 is taken, 7 is refused and counts as a failed conversion.
std::optional<int> evenOnly(const QVariant& value) {
    const int number = value.toInt();
    if (number % 2 != 0) return std::nullopt;
    return number;
}

class NativeCallTest : public ::testing::Test {
protected:
    // Declared before the log, which is built from the clock and destroyed ahead of it.
    ScopedFakeTime m_time;
    LogCapture m_log{*m_time};
};

}  // namespace

TEST_F(NativeCallTest, AnAnswerIsConvertedToTheCallersTypeWithoutAWarning) {
    FakeNativeHost host;
    host.answer(NativeHost::kVpnChannel, "core.pid", 4242);
    host.answer(NativeHost::kVpnChannel, "core.dir", "/srv/core");
    host.answer(NativeHost::kVpnChannel, "core.port", "7890");
    host.answer(NativeHost::kVpnChannel, "core.even", 6);
    host.answer(NativeHost::kVpnChannel, "core.nothing", QVariant());

    const QVariantMap args{{"pid", true}};
    EXPECT_EQ(runTask(callNative<int>("Read pid", NativeHost::kVpnChannel, "core.pid", args, -1)), 4242);
    EXPECT_EQ(runTask(callNative<QString>("Read dir", NativeHost::kVpnChannel, "core.dir", QVariantMap(), QString())),
              "/srv/core");
    // A number sent as text is still a number.
    EXPECT_EQ(runTask(callNative<int>("Read port", NativeHost::kVpnChannel, "core.port", QVariantMap(), -1)), 7890);
    EXPECT_EQ(runTask(callNative<int>("Read even", NativeHost::kVpnChannel, "core.even", QVariantMap(), -1,
                                      std::nullopt, evenOnly)),
              6);
    // QVariant passes the answer through, null included.
    EXPECT_EQ(runTask(callNative<QVariant>("Read nothing", NativeHost::kVpnChannel, "core.nothing", QVariantMap(),
                                           QVariant("fallback"))),
              QVariant());

    EXPECT_EQ(host.callsTo(NativeHost::kVpnChannel, "core.pid").value(0).args, args);
    EXPECT_EQ(m_log.lines(), QStringList());
}

TEST_F(NativeCallTest, AnAnswerWithinTheTimeLimitIsTaken) {
    FakeNativeHost host;
    host.answer(NativeHost::kVpnChannel, kMethod, 4242, 400ms);

    TaskProbe<int> call(callNative<int>("Read pid", NativeHost::kVpnChannel, kMethod, QVariantMap(), -1, 500ms));
    m_time->advance(400ms);
    ASSERT_TRUE(call.isDone());
    EXPECT_EQ(call.result(), 4242);
    // Goes past the 500 ms limit as well, to show that the limit adds no warning once the answer
    // has arrived at 400 ms.
    m_time->advance(1s);
    EXPECT_EQ(m_log.lines(), QStringList());
}

struct FailureCase {
    const char* name;
    std::function<void(FakeNativeHost&)> script;
    // When false, no host is created and the script is not run.
    bool hostInstalled;
    // Without a limit the call has to be finished as soon as it is made, as the clock is not moved
    // before the check.
    std::optional<std::chrono::milliseconds> timeout;
    QString error;
    std::function<std::optional<int>(const QVariant&)> convert = {};
};

// Lets the test framework print a case by name instead of as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class NativeCallFailureTest : public NativeCallTest, public ::testing::WithParamInterface<FailureCase> {};

// Every failure answers the fallback, never before the time limit when one
// is set, and leaves exactly one warning.
TEST_P(NativeCallFailureTest, AnswersTheFallbackAndWarnsOnce) {
    const FailureCase& c = GetParam();
    std::optional<FakeNativeHost> host;
    if (c.hostInstalled) {
        host.emplace();
        c.script(*host);
    }
    TaskProbe<int> call(
        callNative<int>("Read pid", NativeHost::kVpnChannel, kMethod, QVariantMap(), -1, c.timeout, c.convert));
    if (c.timeout) {
        // Checks both sides of the limit: with 500 ms the call is still open at 499 and done at
        // 500.
        m_time->advance(*c.timeout - 1ms);
        EXPECT_FALSE(call.isDone());
        m_time->advance(1ms);
    }
    ASSERT_TRUE(call.isDone());
    EXPECT_EQ(call.result(), -1);
    // A late answer after the time-out changes nothing.
    m_time->advance(1h);
    // Compares the whole log, so a second warning from a late answer would fail too. In
    // answersTooLate the 7 comes at 2 s, a second after the time-out, inside the hour just passed.
    EXPECT_EQ(m_log.lines(), QStringList("[W] Read pid failed: " + c.error));
}

// The case names become part of the test names, so they have to be distinct and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, NativeCallFailureTest,
    ::testing::Values(
        FailureCase{"platformError",
                    [](FakeNativeHost& h) { h.fail(NativeHost::kVpnChannel, kMethod, "NO_CORE", "core not running"); },
                    true, std::nullopt, "PlatformException(NO_CORE, core not running)"},
        FailureCase{"notImplemented", [](FakeNativeHost&) {}, true, std::nullopt,
                    "No implementation found for method core.pid on channel vesk/vpn"},
        FailureCase{"hangs", [](FakeNativeHost& h) { h.hang(NativeHost::kVpnChannel, kMethod); }, true, 500ms,
                    "TimeoutException after 500 ms"},
        FailureCase{"answersTooLate", [](FakeNativeHost& h) { h.answer(NativeHost::kVpnChannel, kMethod, 7, 2s); },
                    true, 1s, "TimeoutException after 1000 ms"},
        FailureCase{"failsTooLate",
                    [](FakeNativeHost& h) { h.fail(NativeHost::kVpnChannel, kMethod, "LATE", "late", 2s); }, true, 1s,
                    "TimeoutException after 1000 ms"},
        FailureCase{"noHost", [](FakeNativeHost&) {}, false, std::nullopt, "no native host"},
        FailureCase{"wrongType", [](FakeNativeHost& h) { h.answer(NativeHost::kVpnChannel, kMethod, "running"); }, true,
                    std::nullopt, "cannot convert QString answer to int"},
        FailureCase{"nullAnswer", [](FakeNativeHost& h) { h.answer(NativeHost::kVpnChannel, kMethod, QVariant()); },
                    true, std::nullopt, "cannot convert null answer to int"},
        FailureCase{"mapAnswer",
                    [](FakeNativeHost& h) {
                        h.answer(NativeHost::kVpnChannel, kMethod, QVariantMap{{"pid", 1}});
                    },
                    true, std::nullopt, "cannot convert QVariantMap answer to int"},
        FailureCase{"convertRejects", [](FakeNativeHost& h) { h.answer(NativeHost::kVpnChannel, kMethod, 7); }, true,
                    std::nullopt, "conversion rejected the int answer", evenOnly},
        FailureCase{"handlerThrows",
                    [](FakeNativeHost& h) { h.handle(NativeHost::kVpnChannel, kMethod, throwSocketClosed); }, true,
                    std::nullopt, "socket closed"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });
