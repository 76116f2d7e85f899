/*
 * Waits by running the Qt event loop, so events are still handled meanwhile, and advances fake
 * time at a multiple of real time.
 */
#include "support/event_wait.h"

#include <QCoreApplication>
#include <QTimer>


void waitForEvents(std::chrono::milliseconds atMost) {
    // The wake-up: processEvents with WaitForMoreEvents returns after the
    // first batch of events, this timer's own included.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(atMost);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void waitFor(std::chrono::milliseconds span) {
    QElapsedTimer elapsed;
    elapsed.start();
    // One wait may end early on any event, so the remainder is measured again each round.
    for (qint64 left = span.count(); left > 0; left = span.count() - elapsed.elapsed())
        waitForEvents(std::chrono::milliseconds(left));
}

FakeTimePacer::FakeTimePacer(FakeTime& time, int pace, std::chrono::milliseconds step)
    : m_time(time), m_pace(pace), m_step(step) {
    m_real.start();
}

void FakeTimePacer::advance() {
    m_owed += std::chrono::nanoseconds(m_real.nsecsElapsed()) * m_pace;
    m_real.restart();
    auto by = std::chrono::duration_cast<std::chrono::milliseconds>(m_owed);
    // After a stall, time beyond one step is dropped; otherwise the fraction below a millisecond
    // carries over.
    if (by >= m_step) {
        by = m_step;
        m_owed = std::chrono::nanoseconds(0);
    } else {
        m_owed -= by;
    }
    m_time.advance(by);
}
