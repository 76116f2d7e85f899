#pragma once

#include "core/timer_service.h"

#include <QObject>

#include <chrono>

// One periodic timer of the timer service shared by everybody who needs the
// same beat (the live countdowns of a list's rows): it runs only while at
// least one holder has acquired it, and each beat is one signal, so a
// screen of countdowns costs one timer instead of one per countdown.
class SharedTick : public QObject {
    Q_OBJECT

public:
    explicit SharedTick(std::chrono::milliseconds interval, QObject* parent = nullptr);

    std::chrono::milliseconds interval() const { return m_interval; }
    // Starts the timer with the first holder; release() once per acquire().
    void acquire();
    void release();
    int holders() const { return m_holders; }
    bool isRunning() const { return m_timer.isActive(); }

signals:
    void ticked();

private:
    std::chrono::milliseconds m_interval;
    int m_holders = 0;
    ScopedTimer m_timer;
};
