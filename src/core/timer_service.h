#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

// Every timer of the client goes through this service: single-shot and
// periodic callbacks and awaited sleeps. The real service runs on Qt timers;
// tests install a fake whose time they advance by hand.
class TimerService {
public:
    using Id = quint64;
    using Callback = std::function<void()>;

    virtual ~TimerService() = default;

    virtual Id singleShot(std::chrono::milliseconds delay, Callback callback) = 0;
    virtual Id periodic(std::chrono::milliseconds interval, Callback callback) = 0;
    // Cancelling an unknown or finished timer does nothing.
    virtual void cancel(Id id) = 0;
    virtual bool isActive(Id id) const = 0;

    // Resumes the awaiting coroutine after the delay (through the event loop,
    // even for a zero delay).
    QCoro::Task<> sleepFor(std::chrono::milliseconds delay);

    static TimerService& instance();
    // Installs a timer service for the process; nullptr restores the real one.
    static void setInstance(TimerService* service);
    // Changes with every setInstance: an id kept from before a change names
    // nothing in the current service, even when the two reuse ids.
    static quint64 instanceGeneration();
};

// Cancels its timer when it goes away or is replaced: the usual way a
// long-lived object keeps a timer.
class ScopedTimer {
public:
    ScopedTimer() = default;
    explicit ScopedTimer(TimerService::Id id) : m_id(id) {}
    ScopedTimer(ScopedTimer&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}
    ScopedTimer& operator=(ScopedTimer&& other) noexcept;
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ~ScopedTimer() { cancel(); }

    void startSingleShot(std::chrono::milliseconds delay, TimerService::Callback callback);
    void startPeriodic(std::chrono::milliseconds interval, TimerService::Callback callback);
    void cancel();
    bool isActive() const;

private:
    TimerService::Id m_id = 0;
};

// The real timers: Qt timers of one host object on the thread that starts
// the first one (the UI thread; the service is not shared between threads).
// A request arms and cancels a timer every time, so no timer costs an
// object of its own or a deferred delete.
class QtTimerService final : public TimerService {
public:
    QtTimerService();
    ~QtTimerService() override;

    Id singleShot(std::chrono::milliseconds delay, Callback callback) override;
    Id periodic(std::chrono::milliseconds interval, Callback callback) override;
    void cancel(Id id) override;
    bool isActive(Id id) const override;

private:
    class Host;
    struct Entry {
        int qtTimerId = 0;
        bool single = true;
        // Shared so that a periodic callback that cancels its own timer
        // finishes running before it goes away.
        std::shared_ptr<const Callback> callback;
    };

    Id start(std::chrono::milliseconds interval, bool single, Callback callback);
    void fire(int qtTimerId);

    std::unique_ptr<Host> m_host;
    Id m_nextId = 1;
    QHash<Id, Entry> m_timers;
    QHash<int, Id> m_byQtTimerId;
};
