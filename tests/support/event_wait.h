#pragma once

// Waiting on the event loop without keeping a core busy.
//
// QCoreApplication::processEvents(flags, ms) drops WaitForMoreEvents: it
// returns at once when nothing is pending, so a loop around it spins. These
// sleep until an event arrives or a wake-up timer falls due.

#include "support/fake_time.h"

#include <QElapsedTimer>

#include <chrono>
#include <functional>

// Handles the events that are pending; when there are none, sleeps until the
// next one arrives, at most `atMost`.
void waitForEvents(std::chrono::milliseconds atMost = std::chrono::milliseconds(5));

// Handles events until `done` or `limit` of real time; answers done().
// `eachTurn` runs after every turn (fake timers that are due, say).
template <typename Done>
bool waitUntil(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(5),
               const std::function<void()>& eachTurn = {}) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < limit.count()) {
        waitForEvents();
        if (eachTurn) eachTurn();
    }
    return done();
}

// The same, firing the fake timers that fall due after every turn.
template <typename Done>
bool waitUntil(Done&& done, std::chrono::milliseconds limit, FakeTime& time) {
    return waitUntil(done, limit, [&time] { time.advance(std::chrono::milliseconds(0)); });
}

// Handles events for `span` of real time.
void waitFor(std::chrono::milliseconds span);

// Moves a fake time along with the real time that passes between calls:
// `pace` fake milliseconds for each real one, at most `step` per call. A
// longer gap (a busy machine) is not made up, so fake time never runs more
// than `pace` times as fast as real time; at pace 1 a fake time-out lasts at
// least as long in real time.
class FakeTimePacer {
public:
    FakeTimePacer(FakeTime& time, int pace, std::chrono::milliseconds step);
    // Advances the fake time by what the real time since the last call owes it.
    void advance();

private:
    FakeTime& m_time;
    int m_pace;
    std::chrono::milliseconds m_step;
    QElapsedTimer m_real;
    std::chrono::nanoseconds m_owed{0};
};
