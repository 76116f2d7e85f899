#pragma once

#include "api/rule_set_entry.h"
#include "core/service_registry.h"
#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

class ConfigApi;
class LocalStorage;

// The configuration bundle: a flat map of keys to values (feature flags,
// brand and connection links, the rule-set list), as the service sent it.
// Each reader treats a missing key by its own default. The last items of a
// refresh are cached in LocalStorage and restored when a refresh fails
// while nothing is shown yet. Refreshes are not joined.
class AppConfigBundleService : public QObject, public RegistryLifecycle {
    Q_OBJECT
    // A JSON object: key → value.
    Q_PROPERTY(WireJson items READ items NOTIFY itemsChanged)
    // The last refresh succeeded.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    static constexpr char kCacheKey[] = "config.bundle_cache";
    static constexpr char kRuleSetsKey[] = "app.rule_sets";

    AppConfigBundleService(ConfigApi& api, LocalStorage& storage, QObject* parent = nullptr);
    ~AppConfigBundleService() override;

    // Lets the interface kit read the bundle's items.
    void onInit() override;
    void onClose() override;

    const WireJson& items() const { return m_items; }
    bool loaded() const { return m_loaded; }
    // The item under `key`; null when the bundle lacks it.
    WireJson item(const QString& key) const;
    // "app.rule_sets": a list, or the JSON text of a list, of
    // {"tag", "url", "sha256"}; entries without a tag text and a url text are
    // left out, digests are lower-cased.
    QList<RuleSetEntry> ruleSets() const;

    // Never fail: a failure is logged, marks the bundle as not loaded and
    // restores the cache (refreshFull changes nothing on failure).
    QCoro::Task<> refresh();
    QCoro::Task<> refreshFull();
    // The cached items, only while no items are shown.
    void restoreFromCache();

signals:
    void itemsChanged(const WireJson& items);
    void loadedChanged(bool loaded);

private:
    void setItems(WireJson items);
    void setLoaded(bool loaded);

    ConfigApi& m_api;
    LocalStorage& m_storage;
    WireJson m_items = WireJson::object();
    bool m_loaded = false;
    bool m_neighbourInstalled = false;
};

// The reaction to the server event "config_updated": starts a refresh of the
// site configuration and of the bundle, each when registered; awaits neither.
void handleConfigUpdatedEvent();
