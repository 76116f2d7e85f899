/*
 * Checks the coroutine helpers that share, limit, race, collect and detach tasks, and the
 * single-flight loader built on the same idea. Small tasks sleep on the timer service for a given
 * time and then return or throw, while a fake clock decides when that happens, so the order of
 * events is exact. The probes start waiting as soon as they are made and keep the result or the
 * error for the checks. The counters tell how many tasks really ran, which the results alone would
 * not show.
 */
#include "core/async.h"
#include "support/fake_time.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Shared by the tasks of a test through a pointer, so it has to live until the last of them has
// finished. A task that fails after its sleep counts as finished too.
struct Counters {
    int started = 0;
    int finished = 0;
};

QCoro::Task<int> valueAfter(int value, std::chrono::milliseconds delay, Counters* counters) {
    // A QCoro task runs as soon as it is called, up to its first wait, so this counts calls and
    // not awaits.
    ++counters->started;
    co_await TimerService::instance().sleepFor(delay);
    ++counters->finished;
    co_return value;
}

// The message is taken by value: it lives in the coroutine frame and is still there after the
// sleep, when the caller's argument is gone.
QCoro::Task<int> failAfter(QString message, std::chrono::milliseconds delay, Counters* counters) {
    ++counters->started;
    co_await TimerService::instance().sleepFor(delay);
    ++counters->finished;
    throw std::runtime_error(message.toStdString());
}

// Has no counters, so its end does not show in the number of finished tasks.
QCoro::Task<> voidFailAfter(std::chrono::milliseconds delay) {
    co_await TimerService::instance().sleepFor(delay);
    throw std::runtime_error("background boom");
}

QString errorOf(const std::exception_ptr& error) {
    return exceptionText(error);
}

}  // namespace

TEST(SharedTaskTest, JoinersShareOneRunAndItsResultOrError) {
    ScopedFakeTime time;
    Counters counters;
    SharedTask<int> shared(valueAfter(7, 100ms, &counters));
    TaskProbe<int> first(shared.wait());
    TaskProbe<int> second(shared.wait());
    time->advance(100ms);
    ASSERT_TRUE(first.isDone() && second.isDone());
    EXPECT_EQ(first.result(), 7);
    EXPECT_EQ(second.result(), 7);
    EXPECT_EQ(counters.started, 1);
    // Joining after completion answers at once.
    EXPECT_EQ(TaskProbe<int>(shared.wait()).result(), 7);

    // A failure is shared in the same way as a result: both waiters get the error of the one run.
    SharedTask<int> failing(failAfter("down", 10ms, &counters));
    TaskProbe<int> a(failing.wait());
    TaskProbe<int> b(failing.wait());
    time->advance(10ms);
    EXPECT_EQ(errorOf(a.error()), "down");
    EXPECT_EQ(errorOf(b.error()), "down");
    EXPECT_TRUE(failing.hasFailed());
}

// The limit belongs to the waiter and not to the operation. At 500 ms the limited waiter fails,
// while the other one still gets the 5 when the task ends at 2 s.
TEST(WithTimeoutTest, AwaitersFailAtTheLimitWhileTheOperationRunsOn) {
    ScopedFakeTime time;
    Counters counters;
    SharedTask<int> shared(valueAfter(5, 2s, &counters));
    TaskProbe<int> limited(withTimeout(shared, 500ms));
    TaskProbe<int> patient(shared.wait());

    // Stops one millisecond short, so the limit can be neither early nor late.
    time->advance(499ms);
    EXPECT_FALSE(limited.isDone());
    time->advance(1ms);
    ASSERT_TRUE(limited.hasFailed());
    EXPECT_THROW(limited.result(), TimeoutError);
    EXPECT_FALSE(patient.isDone());

    time->advance(2s);
    EXPECT_EQ(counters.finished, 1);
    EXPECT_EQ(patient.result(), 5);
    EXPECT_TRUE(shared.isDone());
}

TEST(WithTimeoutTest, InTimeResultPassesAndCancelsTheTimer) {
    ScopedFakeTime time;
    Counters counters;
    TaskProbe<int> probe(withTimeout(valueAfter(9, 100ms, &counters), 1s));
    time->advance(100ms);
    EXPECT_EQ(probe.result(), 9);
    // The 1 s limit must not stay behind as a timer once the result is there at 100 ms.
    EXPECT_EQ(time->pendingTimers(), 0);

    // An error that comes in time passes through unchanged and does not turn into a TimeoutError.
    TaskProbe<int> failing(withTimeout(failAfter("refused", 10ms, &counters), 1s));
    time->advance(10ms);
    EXPECT_EQ(errorOf(failing.error()), "refused");
}

// The tasks end at 10, 100 and 300 ms. The failure at 10 ms does not decide the race, so the value
// 3 wins at 100 ms, when two tasks have finished. The slowest one still runs to its end.
TEST(FirstOfTest, FirstSuccessWinsAndLosersKeepRunning) {
    ScopedFakeTime time;
    Counters counters;
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(failAfter("fast failure", 10ms, &counters));
    tasks.push_back(valueAfter(2, 300ms, &counters));
    tasks.push_back(valueAfter(3, 100ms, &counters));
    TaskProbe<int> race(firstOf(std::move(tasks)));

    time->advance(100ms);
    ASSERT_TRUE(race.isDone());
    EXPECT_EQ(race.result(), 3);
    EXPECT_EQ(counters.finished, 2);
    time->advance(200ms);
    EXPECT_EQ(counters.finished, 3);
}

// The last failure is the last in time: the task at the head of the list fails at 20 ms, after the
// other, and its error is the one thrown.
TEST(FirstOfTest, AllFailingThrowsTheLastFailure) {
    ScopedFakeTime time;
    Counters counters;
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(failAfter("second", 20ms, &counters));
    tasks.push_back(failAfter("first", 10ms, &counters));
    TaskProbe<int> race(firstOf(std::move(tasks)));
    time->advance(10ms);
    EXPECT_FALSE(race.isDone());
    time->advance(10ms);
    EXPECT_EQ(errorOf(race.error()), "second");
}

// Results follow the list and not the order of finishing: the 2 is ready at 10 ms and the 1 at 30
// ms, yet the list reads 1, 2. Errors follow the list as well, so "late" is reported although
// "early" failed 30 ms before it.
TEST(WhenAllTest, ResultsInListOrderAndFirstFailureAfterAllFinished) {
    ScopedFakeTime time;
    Counters counters;
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(valueAfter(1, 30ms, &counters));
    tasks.push_back(valueAfter(2, 10ms, &counters));
    TaskProbe<std::vector<int>> all(whenAll(std::move(tasks)));
    time->advance(30ms);
    EXPECT_EQ(all.result(), (std::vector<int>{1, 2}));

    std::vector<QCoro::Task<int>> mixed;
    mixed.push_back(valueAfter(1, 50ms, &counters));
    mixed.push_back(failAfter("late", 40ms, &counters));
    mixed.push_back(failAfter("early", 10ms, &counters));
    // The counter already holds the two tasks from above, so only the difference is checked.
    const int finishedBefore = counters.finished;
    TaskProbe<std::vector<int>> partly(whenAll(std::move(mixed)));
    // Both failures have happened by now, but the first task runs until 50 ms and the result waits
    // for it.
    time->advance(40ms);
    EXPECT_FALSE(partly.isDone());
    time->advance(10ms);
    EXPECT_EQ(counters.finished - finishedBefore, 3);
    EXPECT_EQ(errorOf(partly.error()), "late");
}

TEST(FireAndForgetTest, EscapedExceptionReachesTheHook) {
    ScopedFakeTime time;
    QStringList seen;
    setUncaughtErrorHook([&](std::exception_ptr error) { seen << exceptionText(error); });
    Counters counters;
    fireAndForget(voidFailAfter(10ms));
    fireAndForget(failAfter("value task failed", 20ms, &counters));
    fireAndForget(valueAfter(1, 5ms, &counters));
    time->advance(20ms);
    // The hook refers to a local list, so it is removed before the test ends.
    setUncaughtErrorHook(nullptr);
    EXPECT_EQ(seen, (QStringList{"background boom", "value task failed"}));
    // The two counted tasks finished, one with an error and one with a value; the value is dropped
    // without reaching the hook.
    EXPECT_EQ(counters.finished, 2);
}

// The window runs from the start of a load. The first starts at 0 s and is reused at 29 s; the
// forced one starts at 29 s and is 32 s old at 61 s, so a third begins.
TEST(SingleFlightTest, JoinsRunningAndRecentLoadsOnly) {
    ScopedFakeTime time;
    Counters counters;
    SingleFlight<int> flight(30s);
    int nextValue = 0;
    // Each call gives a new number, so a result tells which load answered. The unbroken 1, 2, 3
    // also shows that start is not called for those who join.
    auto start = [&] { return valueAfter(++nextValue, 1s, &counters); };

    TaskProbe<int> a(flight.run(start));
    TaskProbe<int> b(flight.run(start));
    EXPECT_TRUE(flight.isRunning());
    time->advance(1s);
    EXPECT_EQ(a.result(), 1);
    EXPECT_EQ(b.result(), 1);
    EXPECT_EQ(counters.started, 1);

    // 29 s after the start the finished load is still reused.
    time->advance(28s);
    EXPECT_EQ(TaskProbe<int>(flight.run(start)).result(), 1);
    EXPECT_EQ(counters.started, 1);

    // Forcing starts a new one even inside the window.
    TaskProbe<int> forced(flight.run(start, true));
    time->advance(1s);
    EXPECT_EQ(forced.result(), 2);

    // Past the window a new load starts.
    time->advance(31s);
    TaskProbe<int> later(flight.run(start));
    time->advance(1s);
    EXPECT_EQ(later.result(), 3);
    EXPECT_EQ(counters.started, 3);
}

// A failure is not kept: the retry begins at the very moment of the failure and still gets a new
// load.
TEST(SingleFlightTest, FailedLoadIsNotReused) {
    ScopedFakeTime time;
    Counters counters;
    SingleFlight<int> flight;
    bool fail = true;
    auto start = [&] { return fail ? failAfter("offline", 10ms, &counters) : valueAfter(4, 10ms, &counters); };
    TaskProbe<int> first(flight.run(start));
    time->advance(10ms);
    EXPECT_TRUE(first.hasFailed());
    fail = false;
    TaskProbe<int> retry(flight.run(start));
    time->advance(10ms);
    EXPECT_EQ(retry.result(), 4);
}

// In this mode a load is joined only while it runs and is young enough. The first starts at 0 s
// and takes 40 s, so the call at 29 s joins it and the one at 31 s does not.
TEST(SingleFlightTest, RunningWithinWindowJoinsOnlyAYoungRunningLoad) {
    ScopedFakeTime time;
    Counters counters;
    SingleFlight<int> flight(30s, SingleFlightJoin::runningWithinWindow);
    int nextValue = 0;
    auto start = [&] { return valueAfter(++nextValue, 40s, &counters); };

    TaskProbe<int> a(flight.run(start));
    time->advance(29s);
    TaskProbe<int> b(flight.run(start));
    EXPECT_EQ(counters.started, 1);
    // Still running, but started more than 30 s ago: a new load.
    time->advance(2s);
    TaskProbe<int> c(flight.run(start));
    EXPECT_EQ(counters.started, 2);
    // A forced call never joins.
    TaskProbe<int> d(flight.run(start, true));
    EXPECT_EQ(counters.started, 3);
    // Reaches 40 s, the end of the first load, which answers its two waiters even though newer
    // loads have started since.
    time->advance(9s);
    EXPECT_EQ(a.result(), 1);
    EXPECT_EQ(b.result(), 1);

    time->advance(40s);
    EXPECT_EQ(c.result(), 2);
    EXPECT_EQ(d.result(), 3);
    // Finished less than 30 s ago, and still not reused.
    time->advance(1s);
    TaskProbe<int> e(flight.run(start));
    EXPECT_EQ(counters.started, 4);
    time->advance(40s);
    EXPECT_EQ(e.result(), 4);
}

TEST(TaskRunnerTest, RethrowsAndReportsUnfinishedTasks) {
    // Runs before the fake clock is set up, so the sleep of 0 ms ends by itself and the exception
    // comes out of runTask.
    EXPECT_THROW(runTask(voidFailAfter(0ms)), std::runtime_error);
    ScopedFakeTime time;  // fake timers never fire on their own
    Counters counters;
    EXPECT_THROW(runTask(valueAfter(1, 1s, &counters), 50ms), TaskDidNotFinish);
}

// The task is a temporary that nobody else holds. After the timeout at 1 s it must still run on to
// its end at 2 s, with no waiter left to take its value.
TEST(WithTimeoutTest, LateCompletionOfATemporaryTaskIsHarmless) {
    ScopedFakeTime time;
    Counters counters;
    TaskProbe<int> probe(withTimeout(valueAfter(1, 2s, &counters), 1s));
    time->advance(1s);
    EXPECT_THROW(probe.result(), TimeoutError);
    time->advance(1s);
    EXPECT_EQ(counters.finished, 1);
}
