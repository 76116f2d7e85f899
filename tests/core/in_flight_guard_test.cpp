/*
 * Checks the frame scheduler and the guards that ignore a repeated action. The free
 * runOncePerFrame() and the guard's method of that name block repeats until the next frame has
 * passed, while InFlightGuard::run() blocks them until its task ends. Fake time drives the frames,
 * so one kFrameInterval is one frame.
 */
#include "core/in_flight_guard.h"
#include "core/frame_scheduler.h"
#include "support/fake_time.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Counts before it suspends, so a run shows up as soon as it starts.
QCoro::Task<> countAfter(int* counter, std::chrono::milliseconds delay) {
    ++*counter;
    co_await TimerService::instance().sleepFor(delay);
}

QCoro::Task<> failAfter(std::chrono::milliseconds delay) {
    co_await TimerService::instance().sleepFor(delay);
    throw std::runtime_error("action failed");
}
}  // namespace

TEST(FrameSchedulerTest, PostFrameCallbacksRunOnceAfterTheNextFrame) {
    ScopedFakeTime time;
    auto& frames = FrameScheduler::instance();
    int runs = 0;
    frames.addPostFrameCallback([&] { ++runs; });
    time->advance(FrameScheduler::kFrameInterval - 1ms);
    EXPECT_EQ(runs, 0);
    time->advance(1ms);
    EXPECT_EQ(runs, 1);
    time->advance(100ms);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(frames.isFramePending());
}

TEST(FrameSchedulerTest, TickersRunEveryFrameUntilRemovedEvenFromInsideATick) {
    ScopedFakeTime time;
    auto& frames = FrameScheduler::instance();
    int ticks = 0;
    FrameScheduler::TickerId id = 0;
    // The callback captures id by reference because its value is known only after addTicker()
    // returns. Ten frames pass but the ticker removes itself in the third, so the count stays at
    // three.
    id = frames.addTicker([&] {
        if (++ticks == 3) frames.removeTicker(id);
    });
    time->advance(FrameScheduler::kFrameInterval * 10);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(frames.isFramePending());
}

TEST(RunOncePerFrameTest, SecondGuardedTapInTheSameFrameIsIgnored) {
    ScopedFakeTime time;
    int first = 0;
    int second = 0;
    runOncePerFrame([&] { ++first; });
    runOncePerFrame([&] { ++second; });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    time->advance(FrameScheduler::kFrameInterval);
    runOncePerFrame([&] { ++second; });
    EXPECT_EQ(second, 1);
    // Lets the frame pass so that the shared guard is free again for the next test.
    time->advance(FrameScheduler::kFrameInterval);
}

TEST(RunOncePerFrameTest, AThrowingActionStillFreesTheGuardAfterTheFrame) {
    ScopedFakeTime time;
    EXPECT_THROW(runOncePerFrame([] { throw std::runtime_error("tap failed"); }), std::runtime_error);
    int runs = 0;
    runOncePerFrame([&] { ++runs; });
    // The guard stays taken for the rest of the frame even though the action threw.
    EXPECT_EQ(runs, 0);
    time->advance(FrameScheduler::kFrameInterval);
    runOncePerFrame([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    time->advance(FrameScheduler::kFrameInterval);
}

TEST(InFlightGuardTest, RunIgnoresCallsWhileBusyAndFreesOnSuccessAndFailure) {
    ScopedFakeTime time;
    InFlightGuard guard;
    int started = 0;
    TaskProbe<void> first(guard.run([&] { return countAfter(&started, 100ms); }));
    EXPECT_TRUE(guard.isBusy());
    TaskProbe<void> second(guard.run([&] { return countAfter(&started, 100ms); }));
    // A refused call finishes at once and without error; it does not wait for the first.
    EXPECT_TRUE(second.isDone());
    EXPECT_EQ(started, 1);
    time->advance(100ms);
    EXPECT_TRUE(first.isDone());
    EXPECT_FALSE(guard.isBusy());

    // The guard must be released on the failure path too, and the exception must still reach the
    // caller.
    TaskProbe<void> failing(guard.run([] { return failAfter(10ms); }));
    time->advance(10ms);
    ASSERT_TRUE(failing.hasFailed());
    EXPECT_THROW(failing.result(), std::runtime_error);
    EXPECT_FALSE(guard.isBusy());
}

TEST(InFlightGuardTest, RunOncePerFrameFreesAfterTheFrameAndDoesNotTouchAGoneGuard) {
    ScopedFakeTime time;
    int runs = 0;
    {
        InFlightGuard guard;
        guard.runOncePerFrame([&] { ++runs; });
        guard.runOncePerFrame([&] { ++runs; });
        EXPECT_EQ(runs, 1);
        time->advance(FrameScheduler::kFrameInterval);
        // Takes the guard again just before the scope ends, so a frame is still outstanding when
        // the guard is destroyed.
        guard.runOncePerFrame([&] { ++runs; });
        EXPECT_EQ(runs, 2);
    }
    // The guard is gone before its frame: the frame must not write to it.
    time->advance(FrameScheduler::kFrameInterval);
    EXPECT_EQ(runs, 2);
}
