#include "core/frame_scheduler.h"

#include "core/clock.h"

#include <algorithm>

namespace {
// A frame may come a little early (coarse timers): a ticker whose call is
// that close to due takes this frame rather than one a whole frame later.
constexpr std::chrono::milliseconds kEarly{4};
}  // namespace

FrameScheduler& FrameScheduler::instance() {
    static FrameScheduler scheduler;
    return scheduler;
}

void FrameScheduler::addPostFrameCallback(std::function<void()> callback) {
    m_postFrame.push_back(std::move(callback));
    ensureFrame();
}

FrameScheduler::TickerId FrameScheduler::addTicker(std::function<void()> onFrame, std::chrono::milliseconds interval) {
    const TickerId id = m_nextTicker++;
    const std::chrono::milliseconds every = std::max(interval, kFrameInterval);
    // Due at once: it takes the next frame, whenever that comes.
    m_tickers.emplace(id, Ticker{std::move(onFrame), every, Clock::instance().monotonic()});
    ensureFrame();
    return id;
}

void FrameScheduler::removeTicker(TickerId id) {
    m_tickers.erase(id);
    // A frame nobody needs any more is not run: it would only wake the
    // process (a pulse's frame is armed up to its interval ahead).
    if (m_tickers.empty() && m_postFrame.empty() && isFramePending()) {
        TimerService::instance().cancel(m_timer);
        m_timer = 0;
    }
}

void FrameScheduler::setTickerInterval(TickerId id, std::chrono::milliseconds interval) {
    auto it = m_tickers.find(id);
    if (it == m_tickers.end()) return;
    it->second.interval = std::max(interval, kFrameInterval);
    it->second.due = Clock::instance().monotonic() + it->second.interval;
    ensureFrame();
}

bool FrameScheduler::isFramePending() const {
    return m_timer != 0 && m_timerGeneration == TimerService::instanceGeneration() &&
           TimerService::instance().isActive(m_timer);
}

void FrameScheduler::ensureFrame() {
    const std::chrono::milliseconds now = Clock::instance().monotonic();
    // The next frame anybody needs: the next frame for post-frame callbacks,
    // else the first ticker that falls due, never sooner than a frame away.
    if (m_postFrame.empty() && m_tickers.empty()) return;
    std::chrono::milliseconds at = now + kFrameInterval;
    if (m_postFrame.empty()) {
        std::chrono::milliseconds due = m_tickers.begin()->second.due;
        for (const auto& [id, ticker] : m_tickers) due = std::min(due, ticker.due);
        at = std::max(at, due);
    }
    if (isFramePending()) {
        if (m_frameAt <= at) return;
        TimerService::instance().cancel(m_timer);
    }
    m_timerGeneration = TimerService::instanceGeneration();
    m_frameAt = at;
    m_timer = TimerService::instance().singleShot(at - now, [this] { runFrame(); });
}

void FrameScheduler::runFrame() {
    m_timer = 0;
    ++m_frameCount;
    const std::chrono::milliseconds now = Clock::instance().monotonic();
    // Tickers may add or remove tickers while they run: walk a snapshot of
    // the ids and skip the ones removed on the way.
    std::vector<TickerId> ids;
    ids.reserve(m_tickers.size());
    auto earlyFor = [](std::chrono::milliseconds interval) {
        return std::clamp(interval - kFrameInterval, kEarly, kFrameInterval - std::chrono::milliseconds(1));
    };
    for (const auto& [id, ticker] : m_tickers) {
        // Tickers of a longer interval take this frame when the next one
        // would be later than their due is early.
        if (ticker.due <= now + earlyFor(ticker.interval)) ids.push_back(id);
    }
    for (TickerId id : ids) {
        auto it = m_tickers.find(id);
        if (it == m_tickers.end()) continue;
        const std::chrono::milliseconds every = it->second.interval;
        // A longer interval falls on the multiples of itself on the clock,
        // so tickers of one interval started at different times share their
        // frames instead of each taking frames of its own.
        it->second.due = every == kFrameInterval ? now + every : ((now + earlyFor(every)) / every + 1) * every;
        auto onFrame = it->second.onFrame;
        onFrame();
    }
    // Callbacks added by these callbacks wait for the following frame.
    auto callbacks = std::move(m_postFrame);
    m_postFrame.clear();
    for (auto& callback : callbacks) callback();
    if (!m_tickers.empty() || !m_postFrame.empty()) ensureFrame();
}
