/*
 * Provides timers through a service that can be swapped at run time, with a Qt-backed one as the
 * default. ScopedTimer holds at most one timer id and asks the current service on each call.
 * QtTimerService keeps two maps: one leads from a Qt timer event to the callback, the other from a
 * caller's id to the Qt timer to kill. Both must change together.
 */
#include "core/timer_service.h"

#include <QTimerEvent>

#include <algorithm>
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

    // Even a zero delay suspends, so the code after a sleep continues from the timer's callback.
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

// The pointer is borrowed, and null brings back the real service. The generation rises on each
// call, even when the same service is set again.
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
    // Moving onto itself must not reach cancel(), which would end the very timer being kept.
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
    // The id is zeroed before the service is called, so a second cancel() finds nothing to do.
    if (m_id != 0) TimerService::instance().cancel(std::exchange(m_id, 0));
}

bool ScopedTimer::isActive() const {
    // A fired single shot leaves m_id nonzero, so the service has to be asked as well.
    return m_id != 0 && TimerService::instance().isActive(m_id);
}

class QtTimerService::Host final : public QObject {
public:
    explicit Host(QtTimerService* service) : m_service(service) {}

protected:
    void timerEvent(QTimerEvent* event) override { m_service->fire(event->timerId()); }

private:
    QtTimerService* m_service;
};

QtTimerService::QtTimerService() = default;

// The host's timers end with it.
QtTimerService::~QtTimerService() = default;

TimerService::Id QtTimerService::singleShot(std::chrono::milliseconds delay, Callback callback) {
    return start(delay, true, std::move(callback));
}

TimerService::Id QtTimerService::periodic(std::chrono::milliseconds interval, Callback callback) {
    return start(interval, false, std::move(callback));
}

TimerService::Id QtTimerService::start(std::chrono::milliseconds interval, bool single, Callback callback) {
    if (!m_host) m_host = std::make_unique<Host>(this);
    const Id id = m_nextId++;
    // An interval of 1,999 ms is precise, while 2,000 ms is coarse, which Qt may shift by about
    // 5%, here 100 ms.
    const Qt::TimerType type = interval < std::chrono::seconds(2) ? Qt::PreciseTimer : Qt::CoarseTimer;
    // A negative delay is raised to 0 and fires as soon as the event loop allows.
    const int qtTimerId = m_host->startTimer(std::max(interval, std::chrono::milliseconds(0)), type);
    m_timers.insert(id, Entry{qtTimerId, single, std::make_shared<const Callback>(std::move(callback))});
    // Without an event loop on this thread Qt starts nothing (0): the timer
    // stays pending and never fires, as a QTimer would.
    if (qtTimerId != 0) m_byQtTimerId.insert(qtTimerId, id);
    return id;
}

void QtTimerService::fire(int qtTimerId) {
    const auto byQt = m_byQtTimerId.constFind(qtTimerId);
    if (byQt == m_byQtTimerId.constEnd()) return;
    const Id id = *byQt;
    const auto found = m_timers.find(id);
    if (found == m_timers.end()) return;
    // This shared copy keeps the callback alive while it runs, since a periodic callback may
    // cancel its own timer and erase the entry.
    const std::shared_ptr<const Callback> callback = found->callback;
    if (found->single) {
        // Take the timer out first: the callback may start or cancel timers.
        m_host->killTimer(qtTimerId);
        m_byQtTimerId.remove(qtTimerId);
        m_timers.erase(found);
    }
    (*callback)();
}

void QtTimerService::cancel(Id id) {
    const auto found = m_timers.find(id);
    if (found == m_timers.end()) return;
    // An entry whose Qt timer never started has no Qt side to undo.
    if (found->qtTimerId != 0) {
        m_host->killTimer(found->qtTimerId);
        m_byQtTimerId.remove(found->qtTimerId);
    }
    m_timers.erase(found);
}

bool QtTimerService::isActive(Id id) const {
    // Also true for a pending timer that Qt did not start.
    return m_timers.contains(id);
}
