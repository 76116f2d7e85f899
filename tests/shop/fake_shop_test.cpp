/*
 * Asks the fake shop for its plans, its coupon wallet and its order previews, and checks both the
 * refusals and the variety of the sample data. The fixture's ask sends a POST through shop.answer,
 * and shop.wallet or the shop's switches change what comes back. The data tests gather flags and
 * sets over a whole list, so they hold whatever the order of its entries. The clock is fixed by
 * default; the coupon test replaces it with one it can move.
 */
#include "fake_shop.h"
#include "fake_accounts.h"

#include <gtest/gtest.h>

#include <set>

namespace {
constexpr qint64 kShopNow = 1'750'000'000;

// An empty token sends no Authorization header, and a nullopt body sends no bytes at all, as
// opposed to "{}" for an empty object.
FakeRequest shopRequest(const char* path, std::optional<FakeJson> body, const char* token = "sess_forged") {
    FakeRequest request;
    request.method = QStringLiteral("POST");
    request.path = QString::fromLatin1(path);
    if (*token) request.headers.append({QByteArray("Authorization"), QByteArray(token)});
    if (body) {
        const std::string text = body->dump();
        request.body = QByteArray(text.data(), qsizetype(text.size()));
    }
    return request;
}

class FakeShopTest : public ::testing::Test {
protected:
    void SetUp() override {
        shop.setClock([] { return kShopNow; });
    }
    // Takes the answer out of the optional unchecked; a path the shop doesn't serve has to go
    // through shop.answer instead.
    FakeAnswer ask(const char* path, std::optional<FakeJson> body, const char* token = "sess_forged") {
        return *shop.answer(shopRequest(path, std::move(body), token));
    }

    // Declared before shop, which is built from it.
    FakeAccounts accounts;
    FakeShop shop{accounts};
};
}  // namespace

TEST_F(FakeShopTest, ThePlanFetchWantsExactlyTheDirectChannel) {
    // The body must be an object holding "channel" with the value "direct" and nothing else: a
    // further member is refused just like a missing or different channel.
    const std::optional<FakeJson> refused[] = {
        std::nullopt,
        FakeJson::object(),
        FakeJson{{"channel", "app"}},
        FakeJson{{"channel", "direct"}, {"platform", "macos"}},
        FakeJson::array(),
    };
    for (const std::optional<FakeJson>& body : refused) {
        const FakeAnswer answer = ask(FakeShop::kPlanFetchPath, body);
        EXPECT_EQ(answer.status, 422) << (body ? body->dump() : "no body");
        EXPECT_EQ(answer.errorCode, QStringLiteral("APP_VALIDATION_FAILED"));
    }
    EXPECT_EQ(ask(FakeShop::kPlanFetchPath, FakeJson{{"channel", "direct"}}, "").status, 401);
    // An unknown path is no error answer but no answer at all, so the optional itself is tested.
    EXPECT_FALSE(shop.answer(shopRequest("/api/v1/app/plan/other", FakeJson{{"channel", "direct"}})).has_value());

    const FakeAnswer answer = ask(FakeShop::kPlanFetchPath, FakeJson{{"channel", "direct"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(*answer.data, shop.plans());
}

TEST_F(FakeShopTest, TheCatalogueHoldsEveryKindOfPlanTheScreensShow) {
    // As a request in English reads it (the contents are Chinese and English).
    FakeJson plans = shop.plans();
    // Changes the local copy in place; the shop's own plans keep both languages.
    fakeSpeak(plans, FakeLanguage::enUS);
    bool severalPeriods = false, lifetime = false, partner = false, structured = false, plain = false;
    bool highlighted = false;
    std::set<qint64> sorts;
    for (const FakeJson& plan : plans) {
        // Counts the recurring periods with a price above 0. Three or more together with a reset
        // price make severalPeriods; none, but a one-time price, makes lifetime.
        int prices = 0;
        for (const char* key :
             {"month_price", "quarter_price", "half_year_price", "year_price", "two_year_price", "three_year_price"})
            if (plan[key].is_number() && plan[key].get<qint64>() > 0) ++prices;
        severalPeriods = severalPeriods || (prices >= 3 && plan["reset_price"].is_number());
        lifetime = lifetime || (prices == 0 && !plan["onetime_price"].is_null());
        partner = partner || (plan["plan_type"] == 1 && plan["promoter_discount"].is_number() &&
                              plan["promoter_commission_rate"].is_number());
        const FakeJson& content = plan["content"];
        if (content.is_string()) {
            // Parsing without exceptions: text that isn't JSON gives a value that is no object,
            // and the plan then counts as plain.
            const FakeJson decoded = FakeJson::parse(content.get<std::string>(), nullptr, false);
            structured = structured || decoded.is_object();
            plain = plain || !decoded.is_object();
            highlighted = highlighted || (decoded.is_object() && decoded["highlight"] == true);
        }
        sorts.insert(plan["sort"].get<qint64>());
        // Members the screens don't use must still be there, whatever their value.
        for (const char* unused : {"group_id", "speed_limit", "show", "reset_traffic_method", "capacity_limit"})
            EXPECT_TRUE(plan.contains(unused)) << unused;
    }
    EXPECT_TRUE(severalPeriods && lifetime && partner && structured && plain && highlighted);
    // A set drops duplicates, so equal sizes mean that no two plans share a sort value.
    EXPECT_EQ(sorts.size(), plans.size()) << "distinct sort values, not in list order";
    const auto three = std::find_if(plans.begin(), plans.end(), [](const FakeJson& plan) { return plan["id"] == 3; });
    ASSERT_NE(three, plans.end());
    EXPECT_EQ((*three)["name"], "Pro 100 GB") << "the demo subscription's plan";
    EXPECT_EQ((*three)["reset_price"], 1500);
}

TEST_F(FakeShopTest, TheWalletTakesNoBodyAndListsEveryStateAndKind) {
    // The endpoint takes no parameters: a member such as "page" is refused, while no body and an
    // empty object are both accepted.
    EXPECT_EQ(ask(FakeShop::kCouponMinePath, FakeJson{{"page", 1}}).status, 422);
    EXPECT_EQ(ask(FakeShop::kCouponMinePath, std::nullopt, "").status, 401);
    const FakeAnswer answer = ask(FakeShop::kCouponMinePath, std::nullopt);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(ask(FakeShop::kCouponMinePath, FakeJson::object()).status, 200) << "the sealed form of no body";

    const FakeJson& coupons = (*answer.data)["coupons"];
    std::set<std::string> states;
    bool percent = false, fixed = false, byPlan = false, byPeriod = false, ending = false, endless = false;
    // Besides collecting the kinds, checks that state and end agree: an available coupon with an
    // end has it after kShopNow, an expired one before it.
    for (const FakeJson& coupon : coupons) {
        states.insert(coupon["state"].get<std::string>());
        percent = percent || coupon["type"] == 2;
        fixed = fixed || coupon["type"] == 1;
        byPlan = byPlan || !coupon["limit_plan_ids"].empty();
        byPeriod = byPeriod || !coupon["limit_period"].empty();
        ending = ending || coupon["ended_at"].is_number();
        endless = endless || coupon["ended_at"].is_null();
        if (coupon["state"] == "available" && coupon["ended_at"].is_number()) {
            EXPECT_GT(coupon["ended_at"].get<qint64>(), kShopNow);
        }
        if (coupon["state"] == "expired") {
            EXPECT_LT(coupon["ended_at"].get<qint64>(), kShopNow);
        }
    }
    // Compared as whole sets, so a state nobody expects fails the test as much as a missing one;
    // the gift card types below work the same way.
    EXPECT_EQ(states, (std::set<std::string>{"available", "pending", "expired", "used"}));
    EXPECT_TRUE(percent && fixed && byPlan && byPeriod && ending && endless);
    std::set<int> kinds;
    for (const FakeJson& card : (*answer.data)["giftcards"]) kinds.insert(card["type"].get<int>());
    EXPECT_EQ(kinds, (std::set<int>{1, 2, 3, 4, 5, 9}));
}

TEST_F(FakeShopTest, EachAccountHasItsOwnWalletAndTheSwitchAddsANonObjectToOneList) {
    const QString demo = accounts.demoAccount().email;
    // Empties the other account's coupons; the demo account is the one that asks, and its list
    // must stay filled.
    shop.wallet(QStringLiteral("other@veskvpn.example")).coupons = FakeJson::array();
    // Only the named list gets the odd entry, and it comes last; the coupons are checked to be
    // objects throughout.
    shop.wallet(demo).nonObjectIn = FakeShop::WalletList::giftcards;
    const FakeJson data = *ask(FakeShop::kCouponMinePath, std::nullopt).data;
    EXPECT_FALSE(data["coupons"].empty()) << "another account's change stays its own";
    EXPECT_TRUE(std::all_of(data["coupons"].begin(), data["coupons"].end(),
                            [](const FakeJson& item) { return item.is_object(); }));
    EXPECT_FALSE(data["giftcards"].back().is_object());

    shop.wallet(demo).nonObjectIn = FakeShop::WalletList::coupons;
    const FakeJson flawed = *ask(FakeShop::kCouponMinePath, std::nullopt).data;
    EXPECT_FALSE(flawed["coupons"].back().is_object());
    EXPECT_TRUE(flawed["giftcards"].back().is_object());
}

// A coupon that reaches its end is expired from then on: in the wallet, and
// to a preview or an order that names it.
TEST_F(FakeShopTest, ACouponPastItsEndIsExpiredInEveryAnswer) {
    qint64 now = kNow;
    // Replaces the fixed clock from SetUp. The lambda holds a reference, so adding to now moves
    // the shop's time.
    shop.setClock([&now] { return now; });
    shop.timedCoupons = true;
    const QString demo = accounts.demoAccount().email;
    // Fetches the wallet anew on each call, since the state has to be seen as of the current time.
    const auto wallet = [&] { return (*ask(FakeShop::kCouponMinePath, std::nullopt).data)["coupons"]; };
    const auto stateOf = [&](const std::string& code) {
        for (const FakeJson& coupon : wallet())
            if (coupon["code"] == code) return coupon["state"].get<std::string>();
        // A code that isn't in the wallet gives a text no state uses, so the comparison fails with
        // a readable value.
        return std::string("missing");
    };
    const FakeJson order{{"plan_id", 3}, {"period", "month_price"}, {"coupon_code", "FLASH1000"}};
    EXPECT_EQ(stateOf("FLASH1000"), "available");
    EXPECT_EQ(ask(FakeShop::kOrderPreviewPath, order).status, 200);

    // Twenty minutes are past the end of FLASH1000 but not of HOUR15, which shows that each coupon
    // goes by its own end.
    now += 20 * 60;
    EXPECT_EQ(stateOf("FLASH1000"), "expired") << "its end has come";
    EXPECT_EQ(stateOf("HOUR15"), "available");
    // Preview and save must refuse the same order body that the preview accepted before the clock
    // moved.
    for (const char* path : {FakeShop::kOrderPreviewPath, FakeShop::kOrderSavePath}) {
        const FakeAnswer refused = ask(path, order);
        EXPECT_EQ(refused.status, 400) << path;
        EXPECT_EQ(refused.errorCode, QStringLiteral("APP_COUPON_NOT_APPLICABLE")) << path;
    }
    now += 3 * 86'400;
    for (const FakeJson& coupon : wallet())
        if (coupon["ended_at"].is_number() && coupon["ended_at"].get<qint64>() <= now) {
            EXPECT_EQ(coupon["state"], "expired") << coupon.dump();
        }
    // Without coupons the loop above would have checked nothing.
    EXPECT_FALSE(shop.wallet(demo).coupons.empty());
}
