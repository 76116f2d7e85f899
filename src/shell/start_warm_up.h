#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Start-up work of the toolkit that the first drawn frame would otherwise
// wait for, done meanwhile on threads of their own. One thread reads
// fontconfig's configuration and font list (its XML files and caches) as soon
// as the process starts and, once the application object exists, fills the
// toolkit's font database (its list of the installed fonts, otherwise read by
// the first text the window lays out). Another loads the TLS library and sets
// up its default provider at once, and then the toolkit's TLS back-end (its
// plugin and its cipher list, otherwise set up by the first certificate
// read). All of it is safe from any thread; whoever needs a part first takes
// it ready or waits for it.
class StartWarmUp {
public:
    using Step = std::function<void()>;
    // The steps of one thread: `atStart` at once, `onceReady` after
    // `applicationReady`.
    struct Lane {
        Step atStart;
        Step onceReady;
    };

    StartWarmUp();
    // A thread for each lane (the tests' forms).
    explicit StartWarmUp(std::vector<Lane> lanes);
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

    void run(const Lane& lane);

    std::vector<Lane> m_lanes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::starting;
    std::vector<std::thread> m_threads;
};
