/*
 * Checks how an answer, an error, a missing handler, a delay and a hang look to a caller, and how
 * hosts and channels are kept. Calls go through the invoke helper, which finds the host through
 * NativeHost::instance, so a FakeNativeHost has to be alive when a call is made. The timed cases
 * also put a ScopedFakeTime in place before the host.
 */
#include "platform/event_channel.h"
#include "platform/method_channel.h"
#include "platform/native_host.h"
#include "platform/platform_exception.h"
#include "support/fake_native_host.h"
#include "support/fake_time.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Takes the map by value, so the coroutine has a copy of its own.
QCoro::Task<QVariant> echoServer(QVariantMap args) {
    co_return args.value("server");
}

// Being a coroutine itself, it passes an exception on through its task, so a failure appears where
// the result is read. The strings and the map are taken by value, so they stay valid while the
// call is suspended.
QCoro::Task<QVariant> invoke(QString channel, QString method, QVariantMap args = QVariantMap()) {
    co_return co_await NativeHost::instance()->methodChannel(channel).invoke(std::move(method), std::move(args));
}

}  // namespace

TEST(MethodChannelTest, InvokeAnswersTheScriptedValueAndLogsEveryCallWithItsArguments) {
    FakeNativeHost host;
    host.answer(NativeHost::kVpnChannel, "core.version", "1.8.4");
    host.handle(NativeHost::kVpnChannel, "core.select", echoServer);

    const QVariantMap args{{"server", "de-fra-1"}, {"port", 443}};
    EXPECT_EQ(runTask(invoke(NativeHost::kVpnChannel, "core.version")), QVariant("1.8.4"));
    EXPECT_EQ(runTask(invoke(NativeHost::kVpnChannel, "core.select", args)), QVariant("de-fra-1"));
    EXPECT_THROW(runTask(invoke(NativeHost::kLocalNetChannel, "probe", args)), NotImplementedException);

    ASSERT_EQ(host.calls().size(), 3);
    EXPECT_EQ(host.calls()[0].channel, "vesk/vpn");
    EXPECT_EQ(host.calls()[0].method, "core.version");
    EXPECT_TRUE(host.calls()[0].args.isEmpty());
    // A call the host cannot answer is logged too.
    EXPECT_EQ(host.calls()[2].channel, "vesk/localnet");
    EXPECT_EQ(host.calls()[2].method, "probe");

    const auto selects = host.callsTo(NativeHost::kVpnChannel, "core.select");
    ASSERT_EQ(selects.size(), 1);
    EXPECT_EQ(selects[0].args, args);
    EXPECT_TRUE(host.callsTo(NativeHost::kAppleVpnChannel, "core.select").isEmpty());
}

TEST(MethodChannelTest, AMissingHandlerIsNotImplementedAndNotAPlatformError) {
    FakeNativeHost host;
    host.answer(NativeHost::kVpnChannel, "core.version", "1.8.4");
    // Replaces the answer just scripted, so a handler that once existed counts as missing.
    host.notImplemented(NativeHost::kVpnChannel, "core.version");

    try {
        runTask(invoke(NativeHost::kVpnChannel, "core.version"));
        FAIL() << "no exception";
    } catch (const PlatformException& e) {
        // Tested first, so this would also catch a NotImplementedException that had become a kind
        // of PlatformException.
        FAIL() << "not implemented reported as a platform error: " << e.what();
    } catch (const NotImplementedException& e) {
        EXPECT_EQ(e.channel(), "vesk/vpn");
        EXPECT_EQ(e.method(), "core.version");
        EXPECT_STREQ(e.what(), "No implementation found for method core.version on channel vesk/vpn");
    }
}

TEST(MethodChannelTest, AScriptedErrorIsAPlatformExceptionWithCodeAndMessage) {
    FakeNativeHost host;
    host.fail(NativeHost::kAppleVpnChannel, "start", "CONFIG_INVALID", "bad outbound");

    try {
        runTask(invoke(NativeHost::kAppleVpnChannel, "start"));
        FAIL() << "no exception";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), "CONFIG_INVALID");
        EXPECT_EQ(e.message(), "bad outbound");
        EXPECT_STREQ(e.what(), "PlatformException(CONFIG_INVALID, bad outbound)");
    }
    EXPECT_THROW(runTask(MethodChannel::fail(PlatformException("X", "y", 3))), PlatformException);
}

TEST(MethodChannelTest, DelayedAnswersAndErrorsArriveAfterTheDelayAndNotBefore) {
    ScopedFakeTime time;
    FakeNativeHost host;
    host.answer(NativeHost::kVpnChannel, "latency", 87, 300ms);
    host.fail(NativeHost::kVpnChannel, "speed", "TIMEOUT", "slow", 500ms);

    TaskProbe<QVariant> answer(invoke(NativeHost::kVpnChannel, "latency"));
    TaskProbe<QVariant> error(invoke(NativeHost::kVpnChannel, "speed"));
    // Both calls began at 0, so the answer is still open at 299 ms and there at 300.
    time->advance(299ms);
    EXPECT_FALSE(answer.isDone());
    time->advance(1ms);
    ASSERT_TRUE(answer.isDone());
    EXPECT_EQ(answer.result(), QVariant(87));

    // 300 ms have passed; these steps bring the clock to 499 and then 500.
    time->advance(199ms);
    EXPECT_FALSE(error.isDone());
    time->advance(1ms);
    ASSERT_TRUE(error.hasFailed());
    EXPECT_THROW(error.result(), PlatformException);
}

TEST(MethodChannelTest, AHungMethodNeverAnswers) {
    ScopedFakeTime time;
    FakeNativeHost host;
    host.hang(NativeHost::kDeviceRegionChannel, "region");

    TaskProbe<QVariant> call(invoke(NativeHost::kDeviceRegionChannel, "region"));
    time->advance(24h);
    EXPECT_FALSE(call.isDone());
    // The call is logged even though it has no answer.
    EXPECT_EQ(host.callsTo(NativeHost::kDeviceRegionChannel, "region").size(), 1);
}

TEST(NativeHostTest, ChannelsAreMadeOnceAndStayPutAsOthersAreAdded) {
    FakeNativeHost host;
    MethodChannel& vpn = host.methodChannel(NativeHost::kVpnChannel);
    EventChannel& status = host.eventChannel(NativeHost::kAppleVpnStatusChannel);
    // Adds enough channels to make a growing container move or rehash its contents; the references
    // taken above must stay valid.
    for (int i = 0; i < 64; ++i) {
        host.methodChannel(QString("extra/%1").arg(i));
        host.eventChannel(QString("extra/%1").arg(i));
    }
    // Compares addresses, and asks with literal names to show that equal text finds the same
    // channel.
    EXPECT_EQ(&host.methodChannel("vesk/vpn"), &vpn);
    EXPECT_EQ(&host.eventChannel("vesk/apple_vpn/status"), &status);
    EXPECT_EQ(vpn.name(), "vesk/vpn");
}

TEST(NativeHostTest, AFakeHostIsTheInstanceWhileItLivesAndRestoresThePreviousOne) {
    // Fails if an earlier test left a host installed, which would spoil the last check.
    ASSERT_EQ(NativeHost::instance(), nullptr);
    {
        FakeNativeHost outer;
        EXPECT_EQ(NativeHost::instance(), &outer);
        {
            // Nested hosts have to end in reverse order, as these scopes do, for each to put back
            // the one before it.
            FakeNativeHost inner;
            EXPECT_EQ(NativeHost::instance(), &inner);
        }
        EXPECT_EQ(NativeHost::instance(), &outer);
    }
    EXPECT_EQ(NativeHost::instance(), nullptr);
}
