#include "core/timer_service.h"

#include <QTimer>
#include <memory>

namespace {
TimerService* g_timers = nullptr;
quint64 g_generation = 0;

QtTimerService& realTimers() {
    static QtTimerService service;
    return service;
}

struct SleepAwaiter {
    TimerService* timers;
    std::chrono::milliseconds delay;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        timers->singleShot(delay, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};
}  // namespace

TimerService& TimerService::instance() {
    return g_timers ? *g_timers : realTimers();
}

void TimerService::setInstance(TimerService* service) {
    g_timers = service;
    ++g_generation;
}

quint64 TimerService::instanceGeneration() {
    return g_generation;
}

QCoro::Task<> TimerService::sleepFor(std::chrono::milliseconds delay) {
    co_await SleepAwaiter{this, delay};
}

ScopedTimer& ScopedTimer::operator=(ScopedTimer&& other) noexcept {
    if (this != &other) {
        cancel();
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void ScopedTimer::startSingleShot(std::chrono::milliseconds delay, TimerService::Callback callback) {
    cancel();
    m_id = TimerService::instance().singleShot(delay, std::move(callback));
}

void ScopedTimer::startPeriodic(std::chrono::milliseconds interval, TimerService::Callback callback) {
    cancel();
    m_id = TimerService::instance().periodic(interval, std::move(callback));
}

void ScopedTimer::cancel() {
    if (m_id != 0) TimerService::instance().cancel(std::exchange(m_id, 0));
}

bool ScopedTimer::isActive() const {
    return m_id != 0 && TimerService::instance().isActive(m_id);
}

QtTimerService::QtTimerService() = default;

QtTimerService::~QtTimerService() {
    for (QTimer* timer : std::as_const(m_timers)) delete timer;
}

TimerService::Id QtTimerService::singleShot(std::chrono::milliseconds delay, Callback callback) {
    return start(delay, true, std::move(callback));
}

TimerService::Id QtTimerService::periodic(std::chrono::milliseconds interval, Callback callback) {
    return start(interval, false, std::move(callback));
}

TimerService::Id QtTimerService::start(std::chrono::milliseconds interval, bool single, Callback callback) {
    const Id id = m_nextId++;
    auto* timer = new QTimer;
    timer->setSingleShot(single);
    timer->setTimerType(interval < std::chrono::seconds(2) ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer->setInterval(std::max(interval, std::chrono::milliseconds(0)));
    QObject::connect(timer, &QTimer::timeout, [this, id, single, callback = std::move(callback)] {
        if (single) {
            // Take the timer out first: the callback may start or cancel timers.
            if (QTimer* done = m_timers.take(id)) done->deleteLater();
        }
        callback();
    });
    m_timers.insert(id, timer);
    timer->start();
    return id;
}

void QtTimerService::cancel(Id id) {
    if (QTimer* timer = m_timers.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

bool QtTimerService::isActive(Id id) const {
    return m_timers.contains(id);
}
