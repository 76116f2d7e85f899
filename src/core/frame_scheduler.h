#pragma once

#include "core/timer_service.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

// The client's one frame clock. Animations tick on it and "after the next
// frame" work waits for it. Frames come from the timer service every
// kFrameInterval while anybody needs one, so fake time drives them in tests
// exactly as the real timers do on screen. A ticker may ask for a longer
// interval (a slow pulse needs fewer frames than a turning spinner): while
// only such tickers run, frames come that much less often, and tickers of
// one interval take the same frames (the multiples of the interval on the
// monotonic clock).
class FrameScheduler {
public:
    using TickerId = quint64;
    static constexpr std::chrono::milliseconds kFrameInterval{16};

    static FrameScheduler& instance();

    // Runs `callback` once, right after the next frame.
    void addPostFrameCallback(std::function<void()> callback);
    // Calls `onFrame` on every frame, or on the first frame once `interval`
    // (best a whole number of frames) has passed since its last call, until
    // removed. Removing a ticker from inside any frame callback is safe.
    TickerId addTicker(std::function<void()> onFrame, std::chrono::milliseconds interval = kFrameInterval);
    void removeTicker(TickerId id);
    // A new interval for a ticker, counted from now: its next call comes
    // `interval` from now (a ticker that knows its picture stays the same
    // until then sleeps through the frames between).
    void setTickerInterval(TickerId id, std::chrono::milliseconds interval);

    bool isFramePending() const;
    // Tickers registered now (a removed animation leaves none behind).
    int tickerCount() const { return static_cast<int>(m_tickers.size()); }
    // Frames run so far (tests tell frames apart with it).
    quint64 frameCount() const { return m_frameCount; }

private:
    struct Ticker {
        std::function<void()> onFrame;
        std::chrono::milliseconds interval;
        // When it wants its next call, on the monotonic clock.
        std::chrono::milliseconds due;
    };

    void ensureFrame();
    void runFrame();

    std::map<TickerId, Ticker> m_tickers;
    std::vector<std::function<void()>> m_postFrame;
    TickerId m_nextTicker = 1;
    TimerService::Id m_timer = 0;
    quint64 m_timerGeneration = 0;
    // When the pending frame runs, on the monotonic clock.
    std::chrono::milliseconds m_frameAt{0};
    quint64 m_frameCount = 0;
};
