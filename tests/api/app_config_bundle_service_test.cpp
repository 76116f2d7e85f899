/*
 * Drives AppConfigBundleService against a fake service and a local store, and checks which items
 * it shows after good, failed and malformed answers. A refresh that brings items replaces those in
 * memory and writes them to the cache; a failed first one falls back to the cache, and later
 * failures keep what is shown. The full bundle changes memory but not the cache. Calls are
 * coroutines, so the tests drive the stack until they finish before checking anything.
 */
#include "api/app_config_bundle_service.h"
#include "config_stack.h"
#include "core/neighbour_services.h"
#include "support/failing_writes.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class AppConfigBundleServiceTest : public ::testing::Test {
protected:
    // Runs after every test, including those that never called onInit. It withdraws the items that
    // onInit publishes through NeighbourServices before m_bundle is destroyed.
    void TearDown() override { m_bundle.onClose(); }

    void cache(const char* items) {
        m_config.stack.drive(m_config.store().write(AppConfigBundleService::kCacheKey, QString::fromUtf8(items)));
    }
    QString cached() { return m_config.store().getString(AppConfigBundleService::kCacheKey); }
    void failBundle(int times = -1) {
        m_config.stack.service.setAnswer(kBundlePath, FakeAnswer::error(502, "BAD_GATEWAY", "upstream down"), times);
    }

    ConfigStack m_config;
    // Must stay below m_config: it is built from that stack's API and store, and members are
    // destroyed in reverse order.
    AppConfigBundleService m_bundle{m_config.configApi, m_config.store()};
};

TEST_F(AppConfigBundleServiceTest, AFailedFirstRefreshRestoresTheCachedItems) {
    cache(R"({"app.feature.enable_cdn_optimize":true,"app.brand.tos_url":"https://old.example/terms"})");
    failBundle();
    m_config.stack.drive(m_bundle.refresh());
    // Restored items do not count as loaded; that flag stands for an answer from the service.
    EXPECT_FALSE(m_bundle.loaded());
    // Comparing text also checks key order: the feature key comes first here, although the brand
    // key would sort before it.
    EXPECT_EQ(toWireText(m_bundle.items()),
              R"({"app.feature.enable_cdn_optimize":true,"app.brand.tos_url":"https://old.example/terms"})");
    EXPECT_EQ(m_config.stack.log.lines().filter("[E] AppConfigBundleService.refresh failed |").size(), 1);
}

TEST_F(AppConfigBundleServiceTest, ARefreshCachesItsItemsAndALaterFailureKeepsWhatIsShown) {
    m_bundle.onInit();
    EXPECT_TRUE(NeighbourServices::hasConfigBundle());
    m_config.stack.drive(m_bundle.refresh());
    EXPECT_TRUE(m_bundle.loaded());
    EXPECT_EQ(m_bundle.item("app.brand.tos_url"), "https://veskvpn.example/terms");
    EXPECT_EQ(NeighbourServices::configItem("app.brand.privacy_url"), "https://veskvpn.example/privacy");
    EXPECT_TRUE(m_bundle.item("app.no_such_key").is_null());
    EXPECT_EQ(cached(), toWireText(m_bundle.items()));
    const WireJson shown = m_bundle.items();

    // An older cache does not replace what is shown.
    cache(R"({"app.brand.tos_url":"https://old.example/terms"})");
    failBundle(1);
    m_config.stack.drive(m_bundle.refresh());
    EXPECT_FALSE(m_bundle.loaded());
    EXPECT_EQ(m_bundle.items(), shown);

    // An answer without items counts as loaded and changes nothing.
    m_config.stack.service.setAnswer(kBundlePath, FakeAnswer::ok({{"items", {"not", "a", "map"}}}), 1);
    m_config.stack.drive(m_bundle.refresh());
    // The failed refresh above left loaded() false, so this shows that the malformed answer itself
    // set it again.
    EXPECT_TRUE(m_bundle.loaded());
    EXPECT_EQ(m_bundle.items(), shown);
}

TEST_F(AppConfigBundleServiceTest, TheFullBundleReplacesTheItemsWithoutCachingAndItsFailureChangesNothing) {
    Registered<SessionServiceInterface, RecordingSession> session;
    session->signedIn = true;
    session->token = "tok-1";
    m_config.stack.drive(m_bundle.refresh());
    const QString cachedBefore = cached();

    m_config.stack.drive(m_bundle.refreshFull());
    EXPECT_EQ(m_bundle.item("app.account.support_chat_enabled"), 1);
    EXPECT_EQ(cached(), cachedBefore);

    const WireJson shown = m_bundle.items();
    m_config.stack.service.setAnswer(kBundleFullPath, FakeAnswer::ok("not an object"));
    // A failed plain refresh first puts loaded() back to false. Without it, the check after
    // refreshFull could not tell whether a failing full refresh leaves the flag alone.
    failBundle(1);
    m_config.stack.drive(m_bundle.refresh());
    ASSERT_FALSE(m_bundle.loaded());
    m_config.stack.drive(m_bundle.refreshFull());
    EXPECT_FALSE(m_bundle.loaded());
    EXPECT_EQ(m_bundle.items(), shown);
    EXPECT_FALSE(m_config.stack.log.lines()
                     .filter("[E] AppConfigBundleService.refreshFull failed | Invalid config bundleFull "
                             "response: ")
                     .isEmpty());
}

TEST_F(AppConfigBundleServiceTest, RuleSetEntriesNeedATagAndAUrlAndTheirDigestsAreLowerCased) {
    struct Case {
        const char* name;
        WireJson item;
        QList<RuleSetEntry> entries;
    };
    const WireJson list = WireJson::parse(R"([
        {"tag": "geosite-cn", "url": "https://cdn.example/geosite-cn.srs", "sha256": "ABCDEF01"},
        {"tag": "geoip-cn", "url": "https://cdn.example/geoip-cn.srs"},
        {"tag": "", "url": "https://cdn.example/x.srs"},
        {"tag": "no-url", "url": ""},
        {"tag": 5, "url": "https://cdn.example/5.srs"},
        "geosite-ads"
    ])");
    // Two of the six list members survive. The first digest turns from ABCDEF01 into abcdef01 and
    // the missing one becomes empty text. An empty tag, an empty URL, a numeric tag and a bare
    // string each drop their entry without spoiling the rest.
    const QList<RuleSetEntry> expected{{"geosite-cn", "https://cdn.example/geosite-cn.srs", "abcdef01"},
                                       {"geoip-cn", "https://cdn.example/geoip-cn.srs", ""}};
    // The value may be a list or a string holding the JSON of a list. Broken JSON, an object and a
    // missing key give no entries rather than an error.
    const Case cases[] = {
        {"list", list, expected},
        {"text of a list", list.dump(), expected},
        {"text that is no JSON", "[{", {}},
        {"object", WireJson::object({{"tag", "geosite-cn"}}), {}},
        {"absent", nullptr, {}},
    };
    for (const Case& vector : cases) {
        SCOPED_TRACE(vector.name);
        WireJson items = WireJson::object();
        // A null item means the key is left out altogether, which is a different case from a key
        // with a null value.
        if (!vector.item.is_null()) items[AppConfigBundleService::kRuleSetsKey] = vector.item;
        m_config.stack.service.setAnswer(kBundlePath, FakeAnswer::ok({{"items", items}}), 1);
        m_config.stack.drive(m_bundle.refresh());
        EXPECT_EQ(m_bundle.ruleSets(), vector.entries);
    }
}

TEST_F(AppConfigBundleServiceTest, TheConfigUpdatedEventRefreshesWhatIsRegistered) {
    handleConfigUpdatedEvent();  // nothing registered: nothing to do

    auto site = std::make_shared<SiteConfigService>(m_config.configApi, m_config.store());
    auto bundle = std::make_shared<AppConfigBundleService>(m_config.configApi, m_config.store());
    ServiceRegistry::instance().put<SiteConfigService>(site);
    ServiceRegistry::instance().put<AppConfigBundleService>(bundle);
    handleConfigUpdatedEvent();
    // The event handler starts the refreshes without waiting for them, so the loop has to be
    // pumped until both services report loaded.
    m_config.stack.pumpUntil([&] { return site->loaded() && bundle->loaded(); });
    // The registry outlives this test while the services use the fixture's API and store, so they
    // are taken out here. The local shared pointers keep both objects readable for the checks
    // below.
    ServiceRegistry::instance().remove<SiteConfigService>();
    ServiceRegistry::instance().remove<AppConfigBundleService>();
    // One request in total also shows that the first event, sent with nothing registered, caused
    // no traffic.
    EXPECT_EQ(m_config.stack.requestsTo(kBundlePath).size(), 1);
    EXPECT_EQ(m_config.stack.requestsTo(kSitePath).size(), 1);
    EXPECT_EQ(bundle->item("app.feature.enable_auto_select"), 1);
    EXPECT_FALSE(NeighbourServices::hasConfigBundle()) << "closing the service takes its items away from the kit";
}

}  // namespace

TEST_F(AppConfigBundleServiceTest, ItemsThatArriveAreLoadedEvenWhenTheDiskIsTooFullToCacheThem) {
    cache(R"({"app.brand.tos_url":"https://old.example/terms"})");
    // Has to come after cache(), whose own write must still succeed. From here on writes fail with
    // ENOSPC, so the refresh gets its items but cannot store them.
    ScopedFailingWrites full(ENOSPC);
    m_config.stack.drive(m_bundle.refresh());
    EXPECT_TRUE(m_bundle.loaded());
    EXPECT_EQ(m_bundle.item("app.brand.tos_url"), "https://veskvpn.example/terms");
    // The failed write is reported by the store as a warning and must not turn the refresh itself
    // into a failure.
    EXPECT_TRUE(m_config.stack.log.lines().filter("AppConfigBundleService.refresh failed").isEmpty());
    EXPECT_FALSE(m_config.stack.log.lines().filter("[W] LocalStorage: persist failed").isEmpty());
}
