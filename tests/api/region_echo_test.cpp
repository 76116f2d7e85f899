// The region detection's echo probe against the fake service: the public
// address from the echo services, then the service's country for it.

#include "config_stack.h"
#include "connection/region_service.h"
#include "connection/vpn_settings_controller.h"
#include "core/service_registry.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Member order counts: the constructor builds vpn from config's store, and because vpn is declared
// after config it is destroyed before it.
class RegionEchoTest : public ::testing::Test {
protected:
    RegionEchoTest() {
        vpn = std::make_unique<VpnSettingsController>(config.store());
        vpn->load();
        // The deleter does nothing because config owns the ConfigApi, and a normal shared_ptr
        // would delete a plain member. The destructor takes the entry out of the registry again
        // while config is still alive.
        ServiceRegistry::instance().put<ConfigApi>(std::shared_ptr<ConfigApi>(&config.configApi, [](ConfigApi*) {}));
        // A China time zone with an English language and no address: the echo decides.
        config.stack.host.answer(NativeHost::kDeviceRegionChannel, "getSignals",
                                 QVariantMap{{"timezone", "Asia/Shanghai"}, {"language_tag", "en-US"}});
    }
    ~RegionEchoTest() override { ServiceRegistry::instance().remove<ConfigApi>(); }

    // requestLimit bounds a single echo request, not the whole lookup. The fake's own certificate
    // authority is added so that its https endpoints are accepted.
    std::unique_ptr<RegionService> makeService(QStringList echoUrls, std::chrono::milliseconds requestLimit = 2s) {
        RegionService::Settings settings;
        settings.ipRequestTimeout = requestLimit;
        settings.ipEchoUrls = std::move(echoUrls);
        settings.extraCaCertificates = {config.stack.service.certificates().caCertificate()};
        return std::make_unique<RegionService>(config.store(), *vpn, settings);
    }
    QString echoUrl() const { return config.stack.endpoint->url() + "/ip"; }
    QString stored(const char* key) { return config.store().getString(QString::fromLatin1(key)); }

    ConfigStack config;
    std::unique_ptr<VpnSettingsController> vpn;
};

TEST_F(RegionEchoTest, AnEchoOfChinaDecidesOncePerProcess) {
    config.stack.service.setPublicAddress(QStringLiteral("36.110.0.9"));
    config.stack.service.config().countriesByAddress["36.110.0.9"] = "cn";  // the client upper-cases it
    auto service = makeService({echoUrl()});

    EXPECT_EQ(config.stack.drive(service->detect()), "CN");
    EXPECT_EQ(service->source(), "echo");
    EXPECT_TRUE(service->isCn());
    EXPECT_EQ(stored("device.country"), "CN");
    EXPECT_EQ(stored("detected.region"), "cn");
    EXPECT_TRUE(config.stack.log.lines().contains("[I] [region] echo probe: country=CN"));
    ASSERT_EQ(config.stack.requestsTo(ConfigApi::kGeoResolvePath).size(), 1);
    EXPECT_EQ(config.stack.requestsTo(ConfigApi::kGeoResolvePath).first().opened["ip"], "36.110.0.9");

    // Sticky now; and the echo never runs twice in one process.
    EXPECT_EQ(config.stack.drive(service->detect()), "CN");
    // The requests were not cleared in between, so still 1 means the second detect() added none.
    EXPECT_EQ(config.stack.requestsTo(ConfigApi::kGeoResolvePath).size(), 1);
}

TEST_F(RegionEchoTest, OnlyAWholePublicAddressIsProbed) {
    // A private address in the echo's answer is no address to ask about.
    config.stack.service.setPublicAddress(QStringLiteral("10.1.2.3"));
    auto service = makeService({echoUrl()});
    EXPECT_EQ(config.stack.drive(service->detect()), std::nullopt);
    EXPECT_TRUE(service->echoProbed());
    EXPECT_TRUE(config.stack.requestsTo(ConfigApi::kGeoResolvePath).isEmpty());
    EXPECT_FALSE(service->isCn());
}

TEST_F(RegionEchoTest, AFailingEchoServiceGivesWayToTheOther) {
    config.stack.service.setPublicAddress(QStringLiteral("36.110.0.9"));
    config.stack.service.config().countriesByAddress["36.110.0.9"] = "CN";
    auto service = makeService({config.stack.endpoint->url() + "/no-such-echo", echoUrl()});
    EXPECT_EQ(config.stack.drive(service->lookupPublicIp()), "36.110.0.9");
}

// The answer would come after 10 s and the request gives up after 20 s. Still open at 2.4 s and
// ended at 2.6 s, the lookup must have a limit between the two.
TEST_F(RegionEchoTest, ASilentEchoIsCutAfterTheLookupLimit) {
    FakeAnswer slow = FakeAnswer::raw(200, "36.110.0.9");
    slow.delay = 10s;
    config.stack.service.setAnswer("/ip", slow);
    // The requests' own limits are longer here, so the lookup's limit is what ends it.
    auto service = makeService({echoUrl()}, 20s);
    TaskProbe<std::optional<QString>> lookup(service->lookupPublicIp());
    // Fake time may move only once the request has reached the service; otherwise the test would
    // not cover a request that is waiting for its answer.
    config.stack.pumpUntil([&] { return config.stack.service.requestsTo("/ip").size() == 1; });
    config.stack.time->advance(2400ms);
    config.stack.pumpUntil([] { return false; }, 50ms);
    EXPECT_FALSE(lookup.isDone());
    config.stack.time->advance(200ms);
    config.stack.pumpUntil([&] { return lookup.isDone(); });
    ASSERT_TRUE(lookup.isDone());
    EXPECT_EQ(lookup.result(), std::nullopt);
}

}  // namespace

TEST_F(RegionEchoTest, ARedetectRefreshesTheSiteConfigurationAndUsesItsClientCountry) {
    auto service = makeService({});
    SiteConfigService site(config.configApi, config.store());
    ServiceRegistry& registry = ServiceRegistry::instance();
    redetectRegion();  // nothing registered: nothing asked
    // redetectRegion() is called without anything to wait on, so a wrong request gets 50 ms of
    // real time to show up.
    config.stack.pumpUntil([] { return false; }, 50ms);
    EXPECT_TRUE(config.stack.requestsTo(ConfigApi::kSitePath).isEmpty());

    registry.put<RegionService>(std::shared_ptr<RegionService>(service.get(), [](RegionService*) {}));
    registry.put<SiteConfigService>(std::shared_ptr<SiteConfigService>(&site, [](SiteConfigService*) {}));
    redetectRegion();
    config.stack.pumpUntil([&] { return stored("device.country") == "DE"; });
    EXPECT_EQ(stored("device.country"), "DE");
    EXPECT_EQ(config.stack.requestsTo(ConfigApi::kSitePath).size(), 1);
    EXPECT_FALSE(service->isCn());
    // Both entries point to objects that this test owns and must go before those are destroyed.
    // The checks above are EXPECTs, which do not leave the test early, so these lines are reached.
    registry.remove<SiteConfigService>();
    registry.remove<RegionService>();
}
