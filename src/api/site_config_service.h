#pragma once

#include "api/site_config.h"
#include "core/service_registry.h"

#include <QCoro/QCoroTask>
#include <QObject>

class ConfigApi;
class LocalStorage;

// The site configuration as the screens and services read it: the default
// until the first load, then the service's, cached in LocalStorage and
// restored from there when a refresh fails. Refreshes are not joined; the
// last to finish wins.
class SiteConfigService : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(SiteConfig config READ config NOTIFY configChanged)
    // The last refresh succeeded.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    static constexpr char kCacheKey[] = "config.site_cache";

    SiteConfigService(ConfigApi& api, LocalStorage& storage, QObject* parent = nullptr);
    ~SiteConfigService() override;

    // Makes the site's currency symbol the one the interface kit shows.
    void onInit() override;
    void onClose() override;

    const SiteConfig& config() const { return m_config; }
    bool loaded() const { return m_loaded; }
    // The site's "plan_change_enable" switch (on while the site gives none),
    // which the plan checkout asks before a change of plan.
    bool planChangeEnabled() const { return m_config.planChangeEnable; }

    // Never fails: a failure is logged, marks the configuration as not
    // loaded and falls back to the cache.
    QCoro::Task<> refresh();
    // The cached configuration, when the cache holds a readable one.
    void restoreFromCache();

signals:
    void configChanged(const SiteConfig& config);
    void loadedChanged(bool loaded);

private:
    void setConfig(SiteConfig config);
    void setLoaded(bool loaded);

    ConfigApi& m_api;
    LocalStorage& m_storage;
    SiteConfig m_config;
    bool m_loaded = false;
    bool m_neighbourInstalled = false;
};
