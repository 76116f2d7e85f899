/*
 * Lookups of one id share a single load: lookup consults the finished answers, then the running
 * loads, and load files its result only under the generation it began with.
 */
#include "connection/app_icon_cache.h"

AppIconCache& AppIconCache::instance() {
    static AppIconCache cache;
    return cache;
}

std::optional<AppIconCache::Icon> AppIconCache::cached(const QString& id) const {
    const auto found = m_done.constFind(id);
    if (found == m_done.cend()) return std::nullopt;
    return *found;
}

QCoro::Task<AppIconCache::Icon> AppIconCache::lookup(QString id, Loader loader) {
    if (const std::optional<Icon> kept = cached(id)) co_return *kept;
    auto running = m_inFlight.constFind(id);
    // load can finish before this line returns, and its own removal from m_inFlight would then
    // come before the insertion; the isDone test below keeps such an entry out.
    SharedTask<Icon> shared =
        running != m_inFlight.cend() ? *running : SharedTask<Icon>(load(this, id, loader, m_generation));
    // A load that finished at once has already kept its answer (or failed).
    if (running == m_inFlight.cend() && !shared.isDone()) m_inFlight.insert(id, shared);
    QCoro::Task<Icon> waiting = shared.wait();
    try {
        Icon icon = co_await waiting;
        co_return icon;
    } catch (...) {
        co_return Icon();
    }
}

QCoro::Task<AppIconCache::Icon> AppIconCache::load(AppIconCache* self, QString id, Loader loader, quint64 generation) {
    AppIconCache& cache = *self;
    try {
        QCoro::Task<Icon> loading = loader(id);
        Icon icon = co_await loading;
        // A reset during the load raises the generation, so an old answer neither enters the
        // emptied table nor removes a newer load of the same id.
        if (cache.m_generation == generation) {
            cache.m_done.insert(id, icon);
            cache.m_inFlight.remove(id);
        }
        co_return icon;
    } catch (...) {
        if (cache.m_generation == generation) cache.m_inFlight.remove(id);
        throw;
    }
}

void AppIconCache::resetForTesting() {
    m_done.clear();
    m_inFlight.clear();
    ++m_generation;
}
