#include "support/event_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

using namespace std::chrono_literals;

namespace {
std::chrono::milliseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(now.tv_sec) +
                                                                 std::chrono::nanoseconds(now.tv_nsec));
}
}  // namespace

// A wait with nothing to do sleeps: a loop that polls the event loop keeps a
// core busy for the whole wait, which a test run with more jobs than cores
// pays for in every other test.
TEST(EventWaitTest, AnIdleWaitSleepsInsteadOfPolling) {
    const struct {
        const char* name;
        std::function<void()> wait;
    } cases[] = {
        {"waitFor", [] { waitFor(300ms); }},
        {"waitUntil", [] { EXPECT_FALSE(waitUntil([] { return false; }, 300ms)); }},
    };
    for (const auto& c : cases) {
        QElapsedTimer real;
        real.start();
        const auto cpuBefore = threadCpuTime();
        c.wait();
        const auto cpu = threadCpuTime() - cpuBefore;
        EXPECT_GE(real.elapsed(), 300) << c.name;
        EXPECT_LT(cpu, 60ms) << c.name << " used " << cpu.count() << " ms of processor time in 300 ms";
    }
}

// Whatever arrives ends the sleep at once: a real timer, a queued call, and
// a timer started by a handler during the wait.
TEST(EventWaitTest, ArrivingEventsAreHandledWithoutWaitingForTheWakeUp) {
    QObject context;
    int step = 0;
    QTimer::singleShot(20ms, &context, [&] {
        step = 1;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                step = 2;
                QTimer::singleShot(0ms, &context, [&] { step = 3; });
            },
            Qt::QueuedConnection);
    });
    QElapsedTimer real;
    real.start();
    // A wake-up far off: only the events themselves can end these waits early.
    while (step < 3 && real.elapsed() < 5000) waitForEvents(2s);
    EXPECT_EQ(step, 3);
    EXPECT_LT(real.elapsed(), 2000);
}

TEST(EventWaitTest, AWaitThatIsNotDoneEndsAtItsLimit) {
    QElapsedTimer real;
    real.start();
    bool late = false;
    QObject context;
    QTimer::singleShot(400ms, &context, [&] { late = true; });
    EXPECT_FALSE(waitUntil([&] { return late; }, 100ms));
    EXPECT_GE(real.elapsed(), 100);
    EXPECT_TRUE(waitUntil([&] { return late; }, 5s));
}

// The pacer keeps fake time from running ahead of its pace, which tests that
// mix real sockets with fake time-outs rely on; a gap longer than a step is
// not made up afterwards.
TEST(FakeTimePacerTest, FakeTimeRunsAtMostAtItsPaceAndSkipsWhatALongGapOwes) {
    struct Case {
        int pace;
        std::chrono::milliseconds step;
    };
    for (const Case c : {Case{1, 100ms}, Case{20, 100ms}}) {
        ScopedFakeTime time;
        QElapsedTimer real;
        real.start();
        FakeTimePacer pacer(*time, c.pace, c.step);
        const auto start = time->monotonic();
        while (real.elapsed() < 200) {
            waitForEvents(2ms);
            pacer.advance();
        }
        const auto fake = time->monotonic() - start;
        const auto ran = std::chrono::nanoseconds(real.nsecsElapsed());
        EXPECT_LE(fake, ran * c.pace) << "pace " << c.pace;
        // Each turn is a few milliseconds: nothing near a step is lost.
        EXPECT_GE(fake, ran * c.pace / 2) << "pace " << c.pace;
    }

    ScopedFakeTime time;
    FakeTimePacer pacer(*time, 1, 50ms);
    const auto start = time->monotonic();
    std::this_thread::sleep_for(200ms);
    pacer.advance();
    pacer.advance();
    EXPECT_EQ(time->monotonic() - start, 50ms);
}
