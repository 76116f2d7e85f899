/*
 * Checks a process-wide gate that holds work back until it is opened or a time limit runs out.
 * Callbacks and awaiting tasks wait while it is held, and go ahead at once while it is open.
 */
#include "core/first_frame_gate.h"
#include "support/fake_time.h"
#include "support/task_runner.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
class FirstFrameGateTest : public ::testing::Test {
protected:
    // The gate is shared by all tests in the process, so one left held would delay work in the
    // next.
    void TearDown() override { gate.open(); }

    ScopedFakeTime time;
    FirstFrameGate& gate = FirstFrameGate::instance();
    QStringList ran;
};
}  // namespace

TEST_F(FirstFrameGateTest, HeldWorkRunsInItsOrderOnceOpenedAndLaterWorkRunsAtOnce) {
    gate.whenOpen([this] { ran << "before hold"; });
    EXPECT_EQ(ran, QStringList{"before hold"});

    gate.hold();
    gate.hold();  // a second hold neither restarts the limit nor drops work
    EXPECT_FALSE(gate.isOpen());
    gate.whenOpen([this] { ran << "a"; });
    TaskProbe<void> waiting(gate.opened());
    gate.whenOpen([this] {
        ran << "b";
        // Added while the held work runs: the gate is open already.
        gate.whenOpen([this] { ran << "added by b"; });
    });
    // One millisecond before the limit nothing may have run, which shows that open() below does
    // the release.
    time->advance(FirstFrameGate::kLimit - 1ms);
    EXPECT_EQ(ran, QStringList{"before hold"});
    EXPECT_FALSE(waiting.isDone());

    gate.open();
    EXPECT_TRUE(gate.isOpen());
    EXPECT_EQ(ran, (QStringList{"before hold", "a", "b", "added by b"}));
    EXPECT_TRUE(waiting.isDone());
    EXPECT_EQ(time->pendingTimers(), 0) << "the limit is cancelled";

    gate.open();
    gate.whenOpen([this] { ran << "after"; });
    EXPECT_EQ(ran.size(), 5);
    TaskProbe<void> open(gate.opened());
    EXPECT_TRUE(open.isDone());
}

TEST_F(FirstFrameGateTest, WithoutAFrameTheLimitRunsTheHeldWork) {
    gate.hold();
    gate.whenOpen([this] { ran << "held"; });
    time->advance(FirstFrameGate::kLimit - 1ms);
    EXPECT_TRUE(ran.isEmpty());
    // This last millisecond reaches the limit exactly, and that is enough to open the gate.
    time->advance(1ms);
    EXPECT_EQ(ran, QStringList{"held"});
    EXPECT_TRUE(gate.isOpen());

    // A new hold has a limit of its own.
    gate.hold();
    // The full limit counts from the second hold().
    gate.whenOpen([this] { ran << "second"; });
    time->advance(FirstFrameGate::kLimit);
    EXPECT_EQ(ran, (QStringList{"held", "second"}));
}
