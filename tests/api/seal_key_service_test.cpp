/*
 * Runs SealKeyService against a scripted native host and fake time to check how the key id is
 * fetched, kept and announced. Each test scripts the reply to getSealKeyId, runs ensureKeyId(),
 * then reads keyId(), the call count and the log. A non-empty reply settles the service: the id is
 * stored, ready() completes and waiting callbacks run. An empty, failed or timed-out reply leaves
 * the id unset and raises no error, so a later ensureKeyId() can ask again.
 */
#include "api/seal_key_service.h"

#include "platform/native_host.h"
#include "support/fake_native_host.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace std::chrono_literals;

namespace {

class SealKeyServiceTest : public ::testing::Test {
protected:
    int calls() const { return static_cast<int>(host.callsTo(NativeHost::kVpnChannel, "getSealKeyId").size()); }

    // Members are built in this order and destroyed in reverse: the log capture needs the fake
    // time, and the service goes first so that the host and clock outlive it.
    ScopedFakeTime time;
    LogCapture log{*time};
    FakeNativeHost host;
    SealKeyService service;
};

TEST_F(SealKeyServiceTest, TheAnswerIsKeptAndConcurrentCallersShareOneRequest) {
    // The 50 ms delay keeps the first request open while the second caller arrives. With an
    // immediate answer the second call would find a known id, and the sharing would not be
    // exercised.
    host.answer(NativeHost::kVpnChannel, "getSealKeyId", "core-k7", 50ms);
    QStringList changed;
    QObject listening;
    QObject::connect(&service, &SealKeyService::keyIdChanged, &listening,
                     [&changed](const QString& id) { changed.append(id); });
    TaskProbe<void> ready(service.ready());
    TaskProbe<void> first(service.ensureKeyId());
    TaskProbe<void> second(service.ensureKeyId());
    time->advance(50ms);
    ASSERT_TRUE(first.isDone() && second.isDone());
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(service.keyId(), "core-k7");
    EXPECT_TRUE(ready.isDone());
    EXPECT_EQ(changed, QStringList{"core-k7"});
    EXPECT_TRUE(log.lines().contains("[I] seal key id: core-k7"));

    TaskProbe<void> again(service.ensureKeyId());
    EXPECT_TRUE(again.isDone()) << "a known id completes at once";
    EXPECT_EQ(calls(), 1);
}

TEST_F(SealKeyServiceTest, AnEmptyAnswerLeavesTheIdUnsetAndTheNextCallAsksAgain) {
    host.answer(NativeHost::kVpnChannel, "getSealKeyId", "");
    runTask(service.ensureKeyId());
    EXPECT_FALSE(service.keyId());
    // This probe starts waiting after the empty answer and is checked again below, so one pending
    // ready() has to survive until the second request brings core-k8.
    TaskProbe<void> ready(service.ready());
    EXPECT_FALSE(ready.isDone());

    host.answer(NativeHost::kVpnChannel, "getSealKeyId", "core-k8");
    runTask(service.ensureKeyId());
    EXPECT_EQ(calls(), 2);
    EXPECT_EQ(service.keyId(), "core-k8");
    EXPECT_TRUE(ready.isDone());
}

TEST_F(SealKeyServiceTest, ASilentNativeSideIsCutAfterTenSecondsAndAskedAgainNextTime) {
    host.hang(NativeHost::kVpnChannel, "getSealKeyId");
    TaskProbe<void> waiting(service.ensureKeyId());
    // 9,999 ms and then 1 ms land exactly on the ten-second limit, so a cut that came early or
    // late by a millisecond would fail one of the checks.
    time->advance(9'999ms);
    EXPECT_FALSE(waiting.isDone());
    time->advance(1ms);
    ASSERT_TRUE(waiting.isDone());
    EXPECT_FALSE(waiting.hasFailed()) << "the service never fails its caller";
    EXPECT_FALSE(service.keyId());
    const QStringList lines = log.lines();
    EXPECT_EQ(lines.filter(QRegularExpression("^\\[W\\] getSealKeyId failed: ")).size(), 1)
        << lines.join('\n').toStdString();

    host.answer(NativeHost::kVpnChannel, "getSealKeyId", "core-k9");
    runTask(service.ensureKeyId());
    EXPECT_EQ(calls(), 2);
    EXPECT_EQ(service.keyId(), "core-k9");
}

TEST_F(SealKeyServiceTest, APlatformErrorIsLoggedAndChangesNothing) {
    host.fail(NativeHost::kVpnChannel, "getSealKeyId", "NO_CORE", "core not installed");
    runTask(service.ensureKeyId());
    EXPECT_FALSE(service.keyId());
    EXPECT_EQ(log.lines().filter(QRegularExpression("^\\[W\\] getSealKeyId failed: .*core not installed")).size(), 1);
}

}  // namespace

TEST(SealKeyServiceReady, WhenKeyReadyRunsEachCallbackOnceOnTheFirstId) {
    ScopedFakeTime time;
    FakeNativeHost host;
    SealKeyService service;
    int early = 0;
    service.whenKeyReady([&early] { ++early; });
    host.answer(NativeHost::kVpnChannel, "getSealKeyId", "");
    runTask(service.ensureKeyId());
    EXPECT_EQ(early, 0) << "an empty answer is no key";

    host.answer(NativeHost::kVpnChannel, "getSealKeyId", "core-k1");
    runTask(service.ensureKeyId());
    EXPECT_EQ(early, 1);
    int late = 0;
    service.whenKeyReady([&late] { ++late; });
    EXPECT_EQ(late, 1) << "a known id runs the callback at once";
    // A later signal (none is expected, but the connection must be gone) calls nobody twice.
    emit service.keyIdChanged("core-k1");
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 1);
}
