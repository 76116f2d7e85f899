/*
 * Holds the current site configuration and tells listeners when it changes. A refresh fetches the
 * JSON, publishes the parsed result and then caches the raw data, so that a later restore goes
 * through the same parser. Between onInit and onClose the service also supplies the currency
 * symbol to NeighbourServices.
 */
#include "api/site_config_service.h"

#include "api/config_api.h"
#include "core/app_log.h"
#include "core/local_storage.h"
#include "core/neighbour_services.h"

#include <QPointer>

SiteConfigService::SiteConfigService(ConfigApi& api, LocalStorage& storage, QObject* parent)
    : QObject(parent), m_api(api), m_storage(storage) {}

SiteConfigService::~SiteConfigService() {
    if (m_neighbourInstalled) NeighbourServices::setCurrencySymbol({});
}

void SiteConfigService::onInit() {
    // The lambda holds a bare `this` and reads the symbol at each call, so it follows later
    // refreshes but must be removed before the service is destroyed.
    NeighbourServices::setCurrencySymbol([this]() -> std::optional<QString> { return m_config.currencySymbol; });
    m_neighbourInstalled = true;
}

void SiteConfigService::onClose() {
    if (!m_neighbourInstalled) return;
    NeighbourServices::setCurrencySymbol({});
    m_neighbourInstalled = false;
}

QCoro::Task<> SiteConfigService::refresh() {
    QPointer<SiteConfigService> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<WireJson> fetching = m_api.site();
        const WireJson data = co_await fetching;
        // The service may have been destroyed during the wait, so no member may be touched before
        // this test.
        if (!self) co_return;
        setConfig(SiteConfig::fromJson(data));
        setLoaded(true);
        // The site arrived: a cache that cannot be written fails nothing.
        QCoro::Task<> caching = m_storage.cache(QString::fromLatin1(kCacheKey), toWireText(data));
        co_await caching;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self) co_return;
    AppLog::error(QStringLiteral("SiteConfigService.refresh failed"), failure);
    setLoaded(false);
    restoreFromCache();
}

void SiteConfigService::restoreFromCache() {
    const QString cached = m_storage.getString(QString::fromLatin1(kCacheKey));
    if (cached.isEmpty()) return;
    const std::optional<WireJson> decoded = tryParseWire(cached.toUtf8());
    // An unreadable cache leaves the current configuration in place; it is not reset to the
    // defaults.
    if (!decoded || !decoded->is_object()) return;
    setConfig(SiteConfig::fromJson(*decoded));
}

void SiteConfigService::setConfig(SiteConfig config) {
    if (config == m_config) return;
    m_config = std::move(config);
    emit configChanged(m_config);
}

void SiteConfigService::setLoaded(bool loaded) {
    if (loaded == m_loaded) return;
    m_loaded = loaded;
    emit loadedChanged(m_loaded);
}

#include "moc_site_config_service.cpp"
