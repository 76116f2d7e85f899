/*
 * Only the acquire that takes the count from 0 to 1 starts the timer, and extra releases at 0 do
 * nothing.
 */
#include "core/shared_tick.h"

SharedTick::SharedTick(std::chrono::milliseconds interval, QObject* parent) : QObject(parent), m_interval(interval) {}

void SharedTick::acquire() {
    if (m_holders++ == 0) m_timer.startPeriodic(m_interval, [this] { emit ticked(); });
}

void SharedTick::release() {
    if (m_holders == 0) return;
    if (--m_holders == 0) m_timer.cancel();
}

#include "moc_shared_tick.cpp"
