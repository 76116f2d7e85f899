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

// Each lane runs on a thread of its own: here the first steps wait for each
// other to have begun, and so do the steps after the application is ready,
// which one thread for both lanes could never do.
TEST(StartWarmUpTest, EveryLaneRunsOnAThreadOfItsOwn) {
    struct Meeting {
        std::promise<void> firstCame;
        std::promise<void> secondCame;
        std::shared_future<void> first = firstCame.get_future().share();
        std::shared_future<void> second = secondCame.get_future().share();
        std::atomic<int> met = 0;
    };
    Meeting atStart;
    Meeting onceReady;
    const auto arrive = [](Meeting& meeting, bool first) -> StartWarmUp::Step {
        return [&meeting, first] {
            (first ? meeting.firstCame : meeting.secondCame).set_value();
            if ((first ? meeting.second : meeting.first).wait_for(5s) == std::future_status::ready) ++meeting.met;
        };
    };
    StartWarmUp warmUp(
        {{arrive(atStart, true), arrive(onceReady, true)}, {arrive(atStart, false), arrive(onceReady, false)}});
    warmUp.applicationReady();
    ASSERT_TRUE(finishesInTime(warmUp));
    EXPECT_EQ(atStart.met, 2);
    EXPECT_EQ(onceReady.met, 2);
}

// Without a ready application no lane runs its second step, though every
// lane ran its first.
TEST(StartWarmUpTest, AnEndBeforeTheApplicationIsReadySkipsTheSecondStepOfEveryLane) {
    std::atomic<int> firstSteps = 0;
    std::atomic<int> secondSteps = 0;
    const StartWarmUp::Lane lane{[&firstSteps] { ++firstSteps; }, [&secondSteps] { ++secondSteps; }};
    StartWarmUp warmUp({lane, lane});
    ASSERT_TRUE(finishesInTime(warmUp));
    warmUp.applicationReady();
    warmUp.finish();
    EXPECT_EQ(firstSteps, 2);
    EXPECT_EQ(secondSteps, 0);
}
