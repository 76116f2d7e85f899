#include "core/timer_service.h"
#include "support/fake_time.h"
#include "support/event_wait.h"

#include <QCoreApplication>
#include <QStringList>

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
    const std::vector<std::pair<int, std::chrono::milliseconds>> expected{
        {1, 100ms}, {2, 150ms}, {3, 300ms}, {2, 300ms}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(Clock::instance().monotonic() - start, 1320ms);
    EXPECT_EQ(time->pendingTimers(), 0);
}

// The real service on the event loop: due order, a zero delay through the
// loop, cancels from inside callbacks (a periodic timer cancelling itself,
// a single-shot cancelling a sibling) and new timers started while one
// fires, whose Qt ids may be the ones just freed.
TEST(QtTimerServiceTest, FiresInDueOrderAndHonoursCancelsFromCallbacks) {
    QtTimerService timers;
    QStringList fired;
    int ticks = 0;
    TimerService::Id periodic = 0;
    periodic = timers.periodic(5ms, [&] {
        fired << "tick";
        if (++ticks == 3) timers.cancel(periodic);
    });
    const TimerService::Id sibling = timers.singleShot(60ms, [&] { fired << "sibling"; });
    // Registered after the later one: the order is by due time, not by registration.
    timers.singleShot(40ms, [&] {
        fired << "40";
        timers.cancel(sibling);
        timers.singleShot(0ms, [&] { fired << "started by 40"; });
    });
    timers.singleShot(20ms, [&] { fired << "20"; });
    bool zeroFired = false;
    timers.singleShot(0ms, [&] { zeroFired = true; });
    EXPECT_FALSE(zeroFired) << "a zero delay still waits for the event loop";
    EXPECT_TRUE(timers.isActive(sibling));

    waitFor(200ms);

    EXPECT_TRUE(zeroFired);
    // A loaded machine may hold the loop past several due times at once;
    // the single shots still come in due order, and an overdue periodic
    // timer fires once per turn, so its ticks are counted apart.
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(fired.count("tick"), 3);
    fired.removeAll("tick");
    EXPECT_EQ(fired, (QStringList{"20", "40", "started by 40"}));
    EXPECT_FALSE(timers.isActive(periodic));
    EXPECT_FALSE(timers.isActive(sibling));
    timers.cancel(sibling);  // a finished or unknown timer: nothing happens
}
