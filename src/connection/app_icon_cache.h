#pragma once

#include "core/async.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

// The application icons of the run, shared by every row that shows one: a
// finished load is kept (bytes or none) and answered at once, a load in
// flight is joined, and a failed load is forgotten so the next lookup tries
// again.
class AppIconCache {
public:
    using Icon = std::optional<QByteArray>;
    using Loader = std::function<QCoro::Task<Icon>(QString id)>;

    static AppIconCache& instance();

    // The icon of `id`: the kept one, the load in flight, or a new load
    // from `loader`. A failed load answers none.
    QCoro::Task<Icon> lookup(QString id, Loader loader);
    // The kept icon of `id` when its load has finished.
    std::optional<Icon> cached(const QString& id) const;
    bool isLoading(const QString& id) const { return m_inFlight.contains(id); }

    void resetForTesting();

private:
    // The cache lives for the whole run, so the load may hold it.
    static QCoro::Task<Icon> load(AppIconCache* cache, QString id, Loader loader, quint64 generation);

    QHash<QString, Icon> m_done;
    QHash<QString, SharedTask<Icon>> m_inFlight;
    quint64 m_generation = 0;
};
