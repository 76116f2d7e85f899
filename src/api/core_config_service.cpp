/*
 * Holds two sets of base configurations, one read from the assets and one fetched from the
 * service, and picks the document a connect starts from. Both are built in a local set first and
 * stored only when they hold a region, so a failed load leaves the earlier state alone. The
 * selection prefers the fetched set as a whole and then falls back step by step inside the chosen
 * set; the two sets are never mixed.
 */
#include "api/core_config_service.h"

#include "api/core_config_api.h"
#include "core/app_assets.h"
#include "core/app_log.h"
#include "platform/device_info.h"

#include <QPointer>

QStringList CoreConfigSet::regionKeys() const {
    QStringList keys;
    for (const Region& region : m_regions) keys.append(region.key);
    return keys;
}

// A region without the variant does not end the search, so a later entry with the same region key
// can still supply it.
std::optional<QString> CoreConfigSet::document(const QString& region, const QString& variant) const {
    for (const Region& entry : m_regions) {
        if (entry.key != region) continue;
        for (const Variant& candidate : entry.variants)
            if (candidate.key == variant) return candidate.document;
    }
    return std::nullopt;
}

std::optional<QString> CoreConfigSet::firstDocument() const {
    // Regions may be stored with no variants, so these are skipped before first() is called, which
    // needs a non-empty list.
    for (const Region& region : m_regions)
        if (!region.variants.isEmpty()) return region.variants.first().document;
    return std::nullopt;
}

const QStringList& CoreConfigService::builtInRegions() {
    static const QStringList regions{QStringLiteral("cn"), QStringLiteral("global")};
    return regions;
}

const QStringList& CoreConfigService::builtInVariants() {
    static const QStringList variants{QStringLiteral("dual"), QStringLiteral("v4"), QStringLiteral("v6")};
    return variants;
}

CoreConfigService::CoreConfigService(CoreConfigApi& api, QObject* parent) : QObject(parent), m_api(api) {}

void CoreConfigService::loadBuiltInConfigs() {
    // Only a successful load sets m_builtIn, so a call that found no document can be repeated.
    if (m_builtIn) return;
    CoreConfigSet set;
    for (const QString& region : builtInRegions()) {
        CoreConfigSet::Region entry{region, {}};
        for (const QString& variant : builtInVariants()) {
            const std::optional<QByteArray> text =
                AppAssets::read(QString::fromLatin1(kAssetPrefix) + region + u'/' + variant + QStringLiteral(".json"));
            if (text && !text->isEmpty()) entry.variants.append({variant, QString::fromUtf8(*text)});
        }
        // Unlike a fetched set, the built-in one gets no empty regions, so once it exists it holds
        // a document.
        if (!entry.variants.isEmpty()) set.addRegion(std::move(entry));
    }
    if (set.isEmpty()) return;
    AppLog::info("bundled core configs loaded (" + set.regionKeys().join(u',') + u')');
    m_builtIn = std::move(set);
}

QCoro::Task<> CoreConfigService::loadBundle() {
    return m_fetchInFlight.run([this] { return fetchBundle(); });
}

qint64 CoreConfigService::buildNumber() {
    bool ok = false;
    const qint64 build = DeviceFactsReader::instance().package().buildNumber.toLongLong(&ok, 10);
    return ok ? build : 0;
}

QCoro::Task<> CoreConfigService::fetchBundle() {
    // The service can be destroyed while the fetch is awaited; the pointer then turns null and is
    // checked before any member is written.
    QPointer<CoreConfigService> self(this);
    QCoro::Task<WireJson> fetching = m_api.fetch(buildNumber(), QString::fromLatin1(kPlatform));
    const WireJson data = co_await fetching;
    const WireJson& configs = jsonMember(data, "configs");
    if (!configs.is_object()) throw StateError("core-config payload missing \"configs\" map");

    CoreConfigSet set;
    for (const auto& [regionKey, variants] : configs.items()) {
        // One malformed region is left out without failing the whole bundle.
        if (!variants.is_object()) continue;
        CoreConfigSet::Region region{QString::fromStdString(regionKey), {}};
        for (const auto& [variantKey, document] : variants.items()) {
            // A document may come as JSON text or as a nested object, which is written out as
            // text; other types leave the text empty and are dropped below.
            QString text;
            if (document.is_string())
                text = document.get<QString>();
            else if (document.is_object())
                text = toWireText(document);
            if (text.isEmpty()) continue;
            region.variants.append({QString::fromStdString(variantKey), text});
        }
        // Added even when no variant survived, so {"cn": {}} gives a set that is not empty yet has
        // no document.
        set.addRegion(std::move(region));
    }
    if (set.isEmpty()) throw StateError("core-config bundle is empty");
    if (!self) co_return;
    AppLog::info("core base config bundle loaded (regions=" + set.regionKeys().join(u',') + u')');
    self->m_fetched = std::move(set);
}

QString coreRegionKey(CoreRegion region) {
    return region == CoreRegion::cn ? QStringLiteral("cn") : QStringLiteral("global");
}

// The dual case leaves the switch and shares the final return with any value outside the
// enumeration.
QString coreStackKey(CoreStack stack) {
    switch (stack) {
        case CoreStack::v4:
            return QStringLiteral("v4");
        case CoreStack::v6:
            return QStringLiteral("v6");
        case CoreStack::dual:
            break;
    }
    return QStringLiteral("dual");
}

namespace {
std::optional<QString> selectIn(const CoreConfigSet& set, const QString& region, const QString& stack) {
    const QString global = QStringLiteral("global");
    const QString dual = QStringLiteral("dual");
    // The stack outranks the region: for cn and v6 the order is cn/v6, global/v6, cn/dual,
    // global/dual. With global as the region the pairs repeat, which changes nothing.
    for (const auto& [regionKey, variantKey] :
         {std::pair{region, stack}, std::pair{global, stack}, std::pair{region, dual}, std::pair{global, dual}}) {
        if (std::optional<QString> document = set.document(regionKey, variantKey)) return document;
    }
    return set.firstDocument();
}
}  // namespace

std::optional<QString> selectBaseCoreConfig(const CoreConfigService& service, CoreRegion region, CoreStack stack) {
    const QString regionKey = coreRegionKey(region);
    const QString stackKey = coreStackKey(stack);
    // A fetched set replaces the built-in one, also when it holds no document.
    const std::optional<CoreConfigSet>& set = service.fetched() ? service.fetched() : service.builtIn();
    if (!set) return std::nullopt;
    return selectIn(*set, regionKey, stackKey);
}

#include "moc_core_config_service.cpp"
