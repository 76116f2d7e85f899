#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Start-up work of the toolkit that the first drawn frame would otherwise
// wait for, done meanwhile on a thread of its own: fontconfig's
// configuration and font list (its XML files and caches, otherwise read by
// the first text the window lays out) as soon as the process starts, and the
// TLS back-end (its plugin and library, otherwise loaded by the first
// certificate read) once the application object exists. Both are safe from
// any thread; whoever needs one first takes it ready or waits for it.
class StartWarmUp {
public:
    using Step = std::function<void()>;

    StartWarmUp();
    // `atStart` runs at once, `onceReady` after `applicationReady` (the
    // tests' form).
    StartWarmUp(Step atStart, Step onceReady);
    // Finishes.
    ~StartWarmUp();

    StartWarmUp(const StartWarmUp&) = delete;
    StartWarmUp& operator=(const StartWarmUp&) = delete;

    // The application object exists.
    void applicationReady();
    // Waits for the thread, which skips the second step when the application
    // never got ready. Called before the application object goes.
    void finish();

private:
    enum class State { starting, ready, finishing };

    void run();

    Step m_atStart;
    Step m_onceReady;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::starting;
    std::thread m_thread;
};
