#include "core/frame_scheduler.h"

FrameScheduler& FrameScheduler::instance() {
    static FrameScheduler scheduler;
    return scheduler;
}

void FrameScheduler::addPostFrameCallback(std::function<void()> callback) {
    m_postFrame.push_back(std::move(callback));
    ensureFrame();
}

FrameScheduler::TickerId FrameScheduler::addTicker(std::function<void()> onFrame) {
    const TickerId id = m_nextTicker++;
    m_tickers.emplace(id, std::move(onFrame));
    ensureFrame();
    return id;
}

void FrameScheduler::removeTicker(TickerId id) {
    m_tickers.erase(id);
}

bool FrameScheduler::isFramePending() const {
    return m_timer != 0 && m_timerGeneration == TimerService::instanceGeneration() &&
           TimerService::instance().isActive(m_timer);
}

void FrameScheduler::ensureFrame() {
    if (isFramePending()) return;
    m_timerGeneration = TimerService::instanceGeneration();
    m_timer = TimerService::instance().singleShot(kFrameInterval, [this] { runFrame(); });
}

void FrameScheduler::runFrame() {
    m_timer = 0;
    ++m_frameCount;
    // Tickers may add or remove tickers while they run: walk a snapshot of
    // the ids and skip the ones removed on the way.
    std::vector<TickerId> ids;
    ids.reserve(m_tickers.size());
    for (const auto& [id, ticker] : m_tickers) ids.push_back(id);
    for (TickerId id : ids) {
        auto it = m_tickers.find(id);
        if (it == m_tickers.end()) continue;
        auto ticker = it->second;
        ticker();
    }
    // Callbacks added by these callbacks wait for the following frame.
    auto callbacks = std::move(m_postFrame);
    m_postFrame.clear();
    for (auto& callback : callbacks) callback();
    if (!m_tickers.empty() || !m_postFrame.empty()) ensureFrame();
}
