#include "shell/start_warm_up.h"

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The steps of one warm-up, as its thread saw them.
struct Seen {
    std::promise<void> started;
    std::atomic<bool> applicationReadyCalled = false;
    std::atomic<int> secondStepRuns = 0;
    std::atomic<bool> secondStepSawTheApplication = false;
};

StartWarmUp::Step secondStepOf(Seen& seen) {
    return [&seen] {
        seen.secondStepSawTheApplication = seen.applicationReadyCalled.load();
        ++seen.secondStepRuns;
    };
}

// Runs `finish` on a thread of its own: a warm-up that waits for an
// application that never comes fails here instead of hanging the test.
bool finishesInTime(StartWarmUp& warmUp) {
    auto finished = std::async(std::launch::async, [&warmUp] { warmUp.finish(); });
    return finished.wait_for(5s) == std::future_status::ready;
}

}  // namespace

// The first step runs at once, before anyone says the application is ready;
// the second only after that, and finishing waits for it.
TEST(StartWarmUpTest, TheFirstStepRunsAtOnceAndTheSecondOnceTheApplicationIsReady) {
    Seen seen;
    std::future<void> started = seen.started.get_future();
    StartWarmUp warmUp([&seen] { seen.started.set_value(); }, secondStepOf(seen));
    ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(seen.secondStepRuns, 0);

    seen.applicationReadyCalled = true;
    warmUp.applicationReady();
    ASSERT_TRUE(finishesInTime(warmUp));
    EXPECT_EQ(seen.secondStepRuns, 1);
    EXPECT_TRUE(seen.secondStepSawTheApplication);
}

// A start that ends before its application is ready (a link handed to the
// running client) finishes without the second step, whichever way it ends.
TEST(StartWarmUpTest, AnEndBeforeTheApplicationIsReadySkipsTheSecondStep) {
    {
        Seen seen;
        StartWarmUp warmUp([] {}, secondStepOf(seen));
        ASSERT_TRUE(finishesInTime(warmUp));
        warmUp.applicationReady();
        warmUp.finish();
        EXPECT_EQ(seen.secondStepRuns, 0);
    }
    {
        Seen seen;
        auto ended = std::async(std::launch::async, [&seen] { StartWarmUp warmUp([] {}, secondStepOf(seen)); });
        ASSERT_EQ(ended.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(seen.secondStepRuns, 0);
    }
}

// Finishing twice, or after the thread is done, returns at once.
TEST(StartWarmUpTest, FinishingAgainReturnsAtOnce) {
    Seen seen;
    StartWarmUp warmUp([] {}, secondStepOf(seen));
    warmUp.applicationReady();
    ASSERT_TRUE(finishesInTime(warmUp));
    ASSERT_TRUE(finishesInTime(warmUp));
    EXPECT_EQ(seen.secondStepRuns, 1);
}

// The steps after the first that wait for the application run each on a
// thread of its own, at the same time as the first: here each waits for the
// other to have begun, which one thread for both could never do.
TEST(StartWarmUpTest, EveryFurtherStepRunsBesideTheFirstOnceTheApplicationIsReady) {
    std::promise<void> firstBegan;
    std::promise<void> secondBegan;
    std::shared_future<void> first = firstBegan.get_future().share();
    std::shared_future<void> second = secondBegan.get_future().share();
    std::atomic<bool> firstSawSecond = false;
    std::atomic<bool> secondSawFirst = false;
    StartWarmUp warmUp(
        [] {}, std::vector<StartWarmUp::Step>{[&] {
                                                  firstBegan.set_value();
                                                  firstSawSecond = second.wait_for(5s) == std::future_status::ready;
                                              },
                                              [&] {
                                                  secondBegan.set_value();
                                                  secondSawFirst = first.wait_for(5s) == std::future_status::ready;
                                              }});
    warmUp.applicationReady();
    ASSERT_TRUE(finishesInTime(warmUp));
    EXPECT_TRUE(firstSawSecond);
    EXPECT_TRUE(secondSawFirst);
}

// Without a ready application none of them runs.
TEST(StartWarmUpTest, AnEndBeforeTheApplicationIsReadySkipsEveryStepThatWaitsForIt) {
    std::atomic<int> runs = 0;
    StartWarmUp warmUp([] {}, std::vector<StartWarmUp::Step>{[&runs] { ++runs; }, [&runs] { ++runs; }});
    ASSERT_TRUE(finishesInTime(warmUp));
    warmUp.applicationReady();
    warmUp.finish();
    EXPECT_EQ(runs, 0);
}
