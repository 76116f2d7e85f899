#include "api/app_config_bundle_service.h"

#include "api/config_api.h"
#include "api/site_config_service.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/local_storage.h"
#include "core/neighbour_services.h"

#include <QPointer>

AppConfigBundleService::AppConfigBundleService(ConfigApi& api, LocalStorage& storage, QObject* parent)
    : QObject(parent), m_api(api), m_storage(storage) {}

AppConfigBundleService::~AppConfigBundleService() {
    if (m_neighbourInstalled) NeighbourServices::setConfigItem({});
}

void AppConfigBundleService::onInit() {
    NeighbourServices::setConfigItem([this](const QString& key) { return item(key); });
    m_neighbourInstalled = true;
}

void AppConfigBundleService::onClose() {
    if (!m_neighbourInstalled) return;
    NeighbourServices::setConfigItem({});
    m_neighbourInstalled = false;
}

WireJson AppConfigBundleService::item(const QString& key) const {
    const auto found = m_items.find(key.toStdString());
    return found == m_items.end() ? WireJson() : *found;
}

QList<RuleSetEntry> AppConfigBundleService::ruleSets() const {
    WireJson list = item(QString::fromLatin1(kRuleSetsKey));
    if (list.is_string()) list = tryParseWire(list.get<QString>().toUtf8()).value_or(WireJson());
    QList<RuleSetEntry> entries;
    if (!list.is_array()) return entries;
    for (const WireJson& value : list) {
        if (!value.is_object()) continue;
        const WireJson& tag = jsonMember(value, "tag");
        const WireJson& url = jsonMember(value, "url");
        if (!tag.is_string() || !url.is_string()) continue;
        RuleSetEntry entry{tag.get<QString>(), url.get<QString>(), {}};
        if (entry.tag.isEmpty() || entry.url.isEmpty()) continue;
        const WireJson& sha = jsonMember(value, "sha256");
        if (sha.is_string()) entry.sha256 = sha.get<QString>().toLower();
        entries.append(entry);
    }
    return entries;
}

QCoro::Task<> AppConfigBundleService::refresh() {
    QPointer<AppConfigBundleService> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<WireJson> fetching = m_api.bundle();
        const WireJson data = co_await fetching;
        if (!self) co_return;
        const WireJson& items = jsonMember(data, "items");
        if (items.is_object()) {
            setItems(items);
            QCoro::Task<> caching = m_storage.cache(QString::fromLatin1(kCacheKey), toWireText(items));
            co_await caching;
            if (!self) co_return;
        }
        setLoaded(true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self) co_return;
    AppLog::error(QStringLiteral("AppConfigBundleService.refresh failed"), failure);
    setLoaded(false);
    restoreFromCache();
}

QCoro::Task<> AppConfigBundleService::refreshFull() {
    QPointer<AppConfigBundleService> self(this);
    try {
        QCoro::Task<WireJson> fetching = m_api.bundleFull();
        const WireJson data = co_await fetching;
        if (!self) co_return;
        const WireJson& items = jsonMember(data, "items");
        if (items.is_object()) setItems(items);
        setLoaded(true);
    } catch (...) {
        AppLog::error(QStringLiteral("AppConfigBundleService.refreshFull failed"), std::current_exception());
    }
}

void AppConfigBundleService::restoreFromCache() {
    if (!m_items.empty()) return;
    const QString cached = m_storage.getString(QString::fromLatin1(kCacheKey));
    if (cached.isEmpty()) return;
    std::optional<WireJson> decoded = tryParseWire(cached.toUtf8());
    if (decoded && decoded->is_object()) setItems(std::move(*decoded));
}

void AppConfigBundleService::setItems(WireJson items) {
    if (items == m_items) return;
    m_items = std::move(items);
    emit itemsChanged(m_items);
}

void AppConfigBundleService::setLoaded(bool loaded) {
    if (loaded == m_loaded) return;
    m_loaded = loaded;
    emit loadedChanged(m_loaded);
}

void handleConfigUpdatedEvent() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (auto* site = registry.find<SiteConfigService>()) fireAndForget(site->refresh());
    if (auto* bundle = registry.find<AppConfigBundleService>()) fireAndForget(bundle->refresh());
}

#include "moc_app_config_bundle_service.cpp"
