#include "support/fake_time.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(FakeTimeTest, FiresTimersInDueOrderWithClockAtDueTime) {
    ScopedFakeTime time;
    const auto start = Clock::instance().monotonic();
    std::vector<std::pair<int, std::chrono::milliseconds>> fired;
    TimerService::instance().singleShot(300ms, [&] { fired.push_back({3, Clock::instance().monotonic() - start}); });
    TimerService::instance().singleShot(100ms, [&] { fired.push_back({1, Clock::instance().monotonic() - start}); });
    const auto periodic = TimerService::instance().periodic(150ms, [&] {
        fired.push_back({2, Clock::instance().monotonic() - start});
    });
    time->advance(320ms);
    TimerService::instance().cancel(periodic);
    time->advance(1s);
    const std::vector<std::pair<int, std::chrono::milliseconds>> expected{{1, 100ms}, {2, 150ms}, {3, 300ms}, {2, 300ms}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(Clock::instance().monotonic() - start, 1320ms);
    EXPECT_EQ(time->pendingTimers(), 0);
}
