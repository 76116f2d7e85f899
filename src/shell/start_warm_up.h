#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Start-up work of the toolkit that the first drawn frame would otherwise
// wait for, done meanwhile on threads of their own: fontconfig's
// configuration and font list (its XML files and caches) as soon as the
// process starts, and then, once the application object exists, the
// toolkit's font database (its list of the installed fonts, otherwise read by
// the first text the window lays out) on that thread, and the TLS back-end
// (its plugin, its library and its cipher list, otherwise set up by the first
// certificate read) on another. All of it is safe from any thread; whoever
// needs a part first takes it ready or waits for it.
class StartWarmUp {
public:
    using Step = std::function<void()>;

    StartWarmUp();
    // `atStart` runs at once; the first step of `onceReady` after it and
    // after `applicationReady`, every further one at that time on a thread of
    // its own (the tests' form).
    StartWarmUp(Step atStart, std::vector<Step> onceReady);
    StartWarmUp(Step atStart, Step onceReady);
    // Finishes.
    ~StartWarmUp();

    StartWarmUp(const StartWarmUp&) = delete;
    StartWarmUp& operator=(const StartWarmUp&) = delete;

    // The application object exists.
    void applicationReady();
    // Waits for the threads, which skip the steps that wait for the
    // application when it never got ready. Called before the application
    // object goes.
    void finish();

private:
    enum class State { starting, ready, finishing };

    // Runs `before`, then `onceReady` when the application gets ready.
    void run(const Step& before, const Step& onceReady);

    Step m_atStart;
    std::vector<Step> m_onceReady;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::starting;
    std::vector<std::thread> m_threads;
};
