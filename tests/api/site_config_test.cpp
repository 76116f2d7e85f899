/*
 * Checks how the site's JSON becomes a SiteConfig and how SiteConfigService refreshes, publishes
 * and caches it. The parsing tests pass literal JSON through parse() and compare fields, including
 * what absent or malformed values turn into. The service tests run refresh() on a ConfigStack,
 * whose fake service holds the site data and whose store holds the cache. A good answer is
 * published and cached; a failed one leaves loaded() false and falls back to the cached text, or
 * to the defaults if that text is unusable.
 */
#include "api/site_config.h"
#include "config_stack.h"
#include "core/neighbour_services.h"
#include "support/failing_writes.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

SiteConfig parse(const char* json) {
    return SiteConfig::fromJson(WireJson::parse(json));
}

// The amount is multiplied by 100 and rounded: 12.5 gives 1250, and " 7.125 " is trimmed, becomes
// 712.5 and rounds to 713. Words, booleans, null, infinity and an absent key give the default
// 10000. So does 1e12, which would be 1e14 hundredths and overflow a 32-bit int. Zero is a real
// limit and stays 0 instead of turning into the default.
TEST(SiteConfigTest, WithdrawLimitIsHundredthsOfWholeUnits) {
    const std::pair<const char*, int> cases[] = {
        {R"({"withdraw_limit_yuan": 12.5})", 1250},
        {R"({"withdraw_limit_yuan": "50"})", 5000},
        {R"({"withdraw_limit_yuan": " 7.125 "})", 713},
        {R"({"withdraw_limit_yuan": 0})", 0},
        {R"({"withdraw_limit_yuan": "fifty"})", 10000},
        {R"({"withdraw_limit_yuan": ""})", 10000},
        {R"({"withdraw_limit_yuan": true})", 10000},
        {R"({"withdraw_limit_yuan": null})", 10000},
        {R"({"withdraw_limit_yuan": "inf"})", 10000},
        {R"({"withdraw_limit_yuan": 1e12})", 10000},
        {R"({})", 10000},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(parse(json).withdrawLimit, expected) << json;
}

// Null is not the same as absent here: an absent key leaves the flag on, while a present null
// turns it off. Text is matched without regard to case, so "True" is on, and the number 2 also
// counts as on, but "yes" is not an accepted word.
TEST(SiteConfigTest, FlagsThatDefaultOnAreOnOnlyWhileAbsent) {
    struct Case {
        const char* json;
        bool giftcards;
        bool planChange;
    };
    const Case cases[] = {
        {R"({})", true, true},
        {R"({"is_giftcard_enable": 0, "plan_change_enable": "0"})", false, false},
        {R"({"is_giftcard_enable": "True", "plan_change_enable": 2})", true, true},
        {R"({"is_giftcard_enable": null, "plan_change_enable": "yes"})", false, false},
    };
    for (const Case& vector : cases) {
        const SiteConfig config = parse(vector.json);
        EXPECT_EQ(config.isGiftcardEnable, vector.giftcards) << vector.json;
        EXPECT_EQ(config.planChangeEnable, vector.planChange) << vector.json;
    }
    // The other flags are off while absent and read leniently.
    const SiteConfig on = parse(R"({"is_email_verify": "1", "is_invite_force": true, "is_anonymous_register": "TRUE",
                                    "withdraw_close": 1, "surplus_enable": "true"})");
    EXPECT_TRUE(on.isEmailVerify && on.isInviteForce && on.isAnonymousRegister && on.withdrawClose && on.surplusEnable);
    const SiteConfig off = parse(R"({"is_email_verify": "yes", "is_invite_force": 0, "surplus_enable": "false"})");
    EXPECT_FALSE(off.isEmailVerify || off.isInviteForce || off.surplusEnable);
}

// A bare text serves as both value and label, and an object needs a non-empty value. Of the six
// entries in the first list only "m1" and the object with "m2" pass; the bare number, the empty
// texts and the object with just a label are dropped.
TEST(SiteConfigTest, WithdrawMethodsKeepTextsAndObjectsWithAValue) {
    EXPECT_EQ(
        parse(R"({"withdraw_methods": ["m1", {"value": "m2"}, {"value": ""}, 7, "", {"label": "x"}]})").withdrawMethods,
        (QList<WithdrawMethod>{{"m1", "m1"}, {"m2", "m2"}}));
    // Inside an object a number is accepted as the value, so 3 becomes "3", and its empty label is
    // then filled from the value.
    EXPECT_EQ(parse(R"({"withdraw_methods": [{"value": "usdt", "label": "USDT"}, {"value": 3, "label": ""}]})")
                  .withdrawMethods,
              (QList<WithdrawMethod>{{"usdt", "USDT"}, {"3", "3"}}));
    EXPECT_TRUE(parse(R"({"withdraw_methods": "alipay"})").withdrawMethods.isEmpty());
}

TEST(SiteConfigTest, TextsAndTheUrgentNotice) {
    // A notice with neither title nor content counts as no notice, and a plain text is not taken
    // in place of the object.
    EXPECT_EQ(parse(R"({"urgent_notice": {"title": "", "content": ""}})").urgentNotice, std::nullopt);
    EXPECT_EQ(parse(R"({"urgent_notice": "down for maintenance"})").urgentNotice, std::nullopt);
    // A title of the wrong type reads as empty, and the content alone is enough to keep the
    // notice.
    EXPECT_EQ(parse(R"({"urgent_notice": {"content": "Maintenance at 02:00", "title": 5}})").urgentNotice,
              (UrgentNotice{"", "Maintenance at 02:00"}));

    const SiteConfig config = parse(R"({"website_url": "https://veskvpn.example", "client_ip_region": 49,
                                        "currency_symbol": "$", "app_default_region": "cn"})");
    EXPECT_EQ(config.websiteUrl, "https://veskvpn.example");
    // The number 49 is not turned into the text "49", unlike a payout method's value; the region
    // is simply unset.
    EXPECT_EQ(config.clientIpRegion, std::nullopt);
    EXPECT_EQ(config.currencySymbol, "$");
    EXPECT_EQ(parse(R"({"currency_symbol": null})").currencySymbol, "¥");
    // An answer that is not an object gives the same defaults as an empty object.
    EXPECT_EQ(SiteConfig::fromJson(WireJson::array()), SiteConfig());
    EXPECT_EQ(parse("{}"), SiteConfig());
}

class SiteConfigServiceTest : public ::testing::Test {
protected:
    // Closes the service while the stack it refers to is still alive.
    void TearDown() override { m_service.onClose(); }

    // Declared before the service because the service is built from its API and store, and so also
    // destroyed after it.
    ConfigStack m_config;
    SiteConfigService m_service{m_config.configApi, m_config.store()};
};

TEST_F(SiteConfigServiceTest, ARefreshPublishesAndCachesTheSiteAndAFailureFallsBackToTheCache) {
    m_service.onInit();
    EXPECT_EQ(NeighbourServices::currencySymbol(), "¥");
    m_config.stack.service.config().site["currency_symbol"] = "€";

    m_config.stack.drive(m_service.refresh());
    EXPECT_TRUE(m_service.loaded());
    EXPECT_EQ(m_service.config().currencySymbol, "€");
    EXPECT_EQ(m_service.config().withdrawLimit, 10000);
    EXPECT_EQ(m_service.config().clientIpRegion, "DE");
    // Each payout method by the name the service gives it in the client's language.
    EXPECT_EQ(m_service.config().withdrawMethods,
              (QList<WithdrawMethod>{{"alipay", "Alipay"}, {"usdt", "USDT (TRC20)"}}));
    EXPECT_EQ(NeighbourServices::currencySymbol(), "€");
    const WireJson cached = WireJson::parse(m_config.store().getString(SiteConfigService::kCacheKey).toStdString());
    EXPECT_EQ(cached["app_default_region"], "global") << "the whole data object is cached";

    // A later failure marks it as not loaded and shows the cached one.
    m_config.stack.service.config().site["currency_symbol"] = "$";
    // The site data now says "$", but this error is answered in its place, so the "€" checked
    // below cannot have come from a new answer.
    m_config.stack.service.setAnswer(kSitePath, FakeAnswer::error(503, "UNAVAILABLE", "down for maintenance"));
    m_config.stack.drive(m_service.refresh());
    EXPECT_FALSE(m_service.loaded());
    EXPECT_EQ(m_service.config().currencySymbol, "€");
    EXPECT_TRUE(m_config.stack.log.lines().filter("[E] SiteConfigService.refresh failed |").size() == 1);
}

TEST_F(SiteConfigServiceTest, AFailedFirstRefreshRestoresTheCacheAndACorruptCacheIsIgnored) {
    // The status is 200, but `data` is an array instead of an object, so the refresh counts as
    // failed. The answer stays in force for all three cases.
    m_config.stack.service.setAnswer(kSitePath, FakeAnswer::raw(200, R"({"data": []})", "application/json"));
    const struct {
        const char* cache;
        QString symbol;
    } cases[] = {
        {R"({"currency_symbol": "£", "is_giftcard_enable": 0})", "£"},
        {R"(["not", "an", "object"])", "¥"},
        {R"({"currency_symbol": )", "¥"},
    };
    // A new service per case holds nothing from the case before, so its symbol can come only from
    // the cache text just written or from the default. The second text is valid JSON but not an
    // object, and the third is cut off; both end in "¥".
    for (const auto& vector : cases) {
        SCOPED_TRACE(vector.cache);
        m_config.stack.drive(m_config.store().write(SiteConfigService::kCacheKey, QString::fromUtf8(vector.cache)));
        SiteConfigService fresh(m_config.configApi, m_config.store());
        m_config.stack.drive(fresh.refresh());
        EXPECT_FALSE(fresh.loaded());
        EXPECT_EQ(fresh.config().currencySymbol, vector.symbol);
    }
    EXPECT_FALSE(m_config.stack.log.lines().filter("Invalid site config response: {\"data\":[]}").isEmpty());
}

TEST_F(SiteConfigServiceTest, ASiteThatArrivesIsLoadedEvenWhenTheDiskIsTooFullToCacheIt) {
    m_config.stack.drive(
        m_config.store().write(SiteConfigService::kCacheKey, QStringLiteral(R"({"currency_symbol":"£"})")));
    m_config.stack.service.config().site["currency_symbol"] = "€";
    // Must come after the "£" cache is written, since writes fail with ENOSPC from here until the
    // scope ends.
    ScopedFailingWrites full(ENOSPC);
    m_config.stack.drive(m_service.refresh());
    EXPECT_TRUE(m_service.loaded());
    EXPECT_EQ(m_service.config().currencySymbol, "€") << "the site that arrived, not the older cache";
    // The failed write is reported by the storage as a warning and does not become a refresh
    // failure, which would have cleared loaded() and brought back "£".
    EXPECT_TRUE(m_config.stack.log.lines().filter("SiteConfigService.refresh failed").isEmpty());
    EXPECT_FALSE(m_config.stack.log.lines().filter("[W] LocalStorage: persist failed").isEmpty());
}

}  // namespace
