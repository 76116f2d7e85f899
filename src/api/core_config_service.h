#pragma once

#include "connection/connection_enums.h"
#include "core/async.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class CoreConfigApi;

// One set of proxy-core base configurations: region key ("cn", "global") →
// variant key ("dual", "v4", "v6") → the document's JSON text, kept in the
// order the set was filled. The documents are opaque here.
class CoreConfigSet {
public:
    struct Variant {
        QString key;
        QString document;
        bool operator==(const Variant&) const = default;
    };
    struct Region {
        QString key;
        QList<Variant> variants;
        bool operator==(const Region&) const = default;
    };

    // Appends a region (its variant list may be empty).
    void addRegion(Region region) { m_regions.append(std::move(region)); }
    const QList<Region>& regions() const { return m_regions; }
    QStringList regionKeys() const;
    bool isEmpty() const { return m_regions.isEmpty(); }

    std::optional<QString> document(const QString& region, const QString& variant) const;
    // The first document in the set's order (regions, then their variants).
    std::optional<QString> firstDocument() const;

    bool operator==(const CoreConfigSet&) const = default;

private:
    QList<Region> m_regions;
};

// The base configurations every connect starts from: the set fetched from
// the service (replaced by each successful fetch) and the set built into the
// assets ("assets/core_config/<region>/<variant>.json"), the fallback when
// the service cannot be reached.
class CoreConfigService : public QObject {
    Q_OBJECT
public:
    static constexpr char kPlatform[] = "macos";
    static constexpr char kAssetPrefix[] = "assets/core_config/";
    // The built-in regions and variants, in the order they are loaded.
    static const QStringList& builtInRegions();
    static const QStringList& builtInVariants();

    explicit CoreConfigService(CoreConfigApi& api, QObject* parent = nullptr);

    // Fills builtIn() once from the assets; a missing or empty asset only
    // leaves its variant out.
    void loadBuiltInConfigs();

    // The shared fetch: every caller while one runs joins it; a call after it
    // ended starts a new one. Fails with the fetch's error, leaving fetched()
    // as it was.
    QCoro::Task<> loadBundle();

    // None until a fetch succeeded.
    const std::optional<CoreConfigSet>& fetched() const { return m_fetched; }
    // None until loadBuiltInConfigs found at least one document.
    const std::optional<CoreConfigSet>& builtIn() const { return m_builtIn; }

    // The application's build number as the fetch sends it: a decimal
    // integer, 0 when it is anything else.
    static qint64 buildNumber();

private:
    QCoro::Task<> fetchBundle();

    CoreConfigApi& m_api;
    std::optional<CoreConfigSet> m_fetched;
    std::optional<CoreConfigSet> m_builtIn;
    SingleFlight<> m_fetchInFlight{std::chrono::milliseconds(0)};
};

// The set's key of a region ("cn" for cn, "global" otherwise) and of a stack
// ("dual", "v4", "v6").
QString coreRegionKey(CoreRegion region);
QString coreStackKey(CoreStack stack);

// The base configuration for a connect: from the fetched set, else the
// built-in one. In a set the first of: the region's stack variant, the
// "global" region's stack variant, the region's "dual", "global"'s "dual", the
// set's first document. None when the set holds no document (a fetched set
// whose regions came with empty maps) or neither set exists; never fails.
std::optional<QString> selectBaseCoreConfig(const CoreConfigService& service, CoreRegion region, CoreStack stack);
