// The plans tab's rules without a screen: savings, the codes users type,
// gift-card rewards, the tab's view of the catalogue, discounts, coupon
// badges, and what a card shows (gradients, icons, badges, chips,
// statistics, reward lines).
#include "core/app_translations.h"
#include "core/wire_json.h"
#include "english_locale_test.h"
#include "shop/coupon_wallet.h"
#include "shop/giftcard_reward.h"

#include <limits>
#include "shop/plans_view.h"
#include "shop/savings_percent.h"
#include "shop/ui/card_gradient.h"
#include "shop/ui/plan_card_facts.h"
#include "shop/ui/plan_icons.h"
#include "shop/ui/plans_icons.h"
#include "shop/ui/reward_row.h"
#include "shop/user_code.h"
#include "support/app_text.h"

#include <gtest/gtest.h>

namespace {

// Builds a plan from JSON text in the shape the service sends, so a test names only the fields it
// is about and leaves the others to what fromJson makes of a missing field.
Plan planOf(const char* json) {
    return Plan::fromJson(parseWire(json));
}

// Keeps the order of the list, so one comparison of ids checks both which plans are present and
// where they stand.
QList<qint64> idsOf(const QList<Plan>& plans) {
    QList<qint64> ids;
    for (const Plan& plan : plans) ids << plan.id;
    return ids;
}

// The pack and the partner plan are two separate ids. Either may be absent, and an absent id is
// not the same input as 0: the delisted-notice test passes both.
UserInfo userWithPlan(std::optional<qint64> planId, std::optional<qint64> promoterPlanId = std::nullopt) {
    UserInfo user;
    user.planId = planId;
    user.promoterPlanId = promoterPlanId;
    return user;
}

// Many expected texts are written out in English, such as "+1 day" or "From ¥9.90", so these tests
// depend on the locale that the base fixture provides.
class PlansModelTest : public EnglishLocaleTest {};

// Prices are compared per month. The base is the priced period with the fewest months, and the
// saving is 1 − (price / months) / (base price / base months), rounded to a whole percent. A
// saving below 2 % gives no value at all, and the threshold is applied before rounding: 2943 / 3 =
// 981 saves 1.9 %, which would round to 2 but is refused.
TEST_F(PlansModelTest, SavingsCompareTheMonthlyPriceWithTheShortestPeriod) {
    // Per month these are 1000, 900 and 800, hence 10 % for the quarter and 20 % for the year.
    // There is no half-year price, which serves the case of a period without one.
    const PeriodPrices tiered{{PeriodKey::month, 1000}, {PeriodKey::quarter, 2700}, {PeriodKey::year, 9600}};
    struct Case {
        const char* name;
        PeriodPrices prices;
        PeriodKey period;
        // No value means there is no saving to show. The function never reports 0 or a negative
        // number in these cases, even for the base period or a dearer one.
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"quarter of month 1000", tiered, PeriodKey::quarter, 10},
        {"year of month 1000", tiered, PeriodKey::year, 20},
        {"the base period itself", tiered, PeriodKey::month, std::nullopt},
        {"1.67 % is not enough",
         {{PeriodKey::month, 1000}, {PeriodKey::quarter, 2950}},
         PeriodKey::quarter,
         std::nullopt},
        // In double precision 1 − 980 / 1000 lies a hair above 0.02.
        {"2 % compared in double precision",
         {{PeriodKey::month, 1000}, {PeriodKey::quarter, 2940}},
         PeriodKey::quarter,
         2},
        {"1.9 % is not enough",
         {{PeriodKey::month, 1000}, {PeriodKey::quarter, 2943}},
         PeriodKey::quarter,
         std::nullopt},
        {"a dearer period saves nothing",
         {{PeriodKey::month, 1000}, {PeriodKey::quarter, 3300}},
         PeriodKey::quarter,
         std::nullopt},
        {"forever never saves",
         {{PeriodKey::month, 1000}, {PeriodKey::forever_, 500}},
         PeriodKey::forever_,
         std::nullopt},
        {"forever does not count as a second period",
         {{PeriodKey::quarter, 2700}, {PeriodKey::forever_, 500}},
         PeriodKey::quarter,
         std::nullopt},
        {"the base is the fewest months, not the first listed",
         {{PeriodKey::halfYear, 6000}, {PeriodKey::quarter, 3000}},
         PeriodKey::halfYear,
         std::nullopt},
        {"a period without a price", tiered, PeriodKey::halfYear, std::nullopt},
        // 1 − (2050 / 12) / 1000 = 0.829166…: 82.9… → 83.
        {"rounded to the nearest", {{PeriodKey::month, 1000}, {PeriodKey::year, 2050}}, PeriodKey::year, 83},
        // x × 100 = 12.5 exactly: halves go away from zero, not to even.
        {"a half goes up", {{PeriodKey::month, 800}, {PeriodKey::quarter, 2100}}, PeriodKey::quarter, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(savingsPercent(c.prices, c.period), c.expected);
    }
}

// Cleaning and checking are two steps. redeemCodeOf only removes white space and hyphens and keeps
// letter case; redeemCodeError then judges what is left and returns the key of a message, or
// nothing for a good code. Underscores, accented letters and full-width digits survive the first
// step and are refused by the second.
TEST_F(PlansModelTest, RedeemCodesLoseWhiteSpaceAndHyphensAndAreLettersAndDigits) {
    struct Case {
        QString typed;
        QString code;
        std::optional<QString> error;
    };
    // Exactly 64 characters, the longest code accepted. The next case adds one more, and the
    // expected code still has all 65: a code that is too long is reported, not cut.
    const QString sixtyFour = QString(32, u'A') + QString(32, u'7');
    const Case cases[] = {
        {QStringLiteral("AB-CD EF"), QStringLiteral("ABCDEF"), std::nullopt},
        {QStringLiteral(" gift-days-30\t\n"), QStringLiteral("giftdays30"), std::nullopt},
        {sixtyFour, sixtyFour, std::nullopt},
        {sixtyFour + u'9', sixtyFour + u'9', QStringLiteral("plans.redeem.invalid")},
        {QStringLiteral(" - -  -"), QString(), QStringLiteral("plans.redeem.empty")},
        {QString(), QString(), QStringLiteral("plans.redeem.empty")},
        {QStringLiteral("ABC_123"), QStringLiteral("ABC_123"), QStringLiteral("plans.redeem.invalid")},
        {QStringLiteral("CAFÉ42"), QStringLiteral("CAFÉ42"), QStringLiteral("plans.redeem.invalid")},
        {QStringLiteral("１２３"), QStringLiteral("１２３"), QStringLiteral("plans.redeem.invalid")},
        // A no-break space is white space too.
        {QStringLiteral("AB\u00A0CD"), QStringLiteral("ABCD"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The check gets the cleaned code, not the typed text. That is why " - -  -" counts as
        // empty rather than invalid, and why "AB-CD EF" passes.
        const QString code = redeemCodeOf(c.typed);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(redeemCodeError(code), c.error);
    }
    // redeemCodeOf would turn this text into "ABCD". This check removes nothing first, so the
    // hyphen itself makes the text malformed, and the two rules must not be merged.
    EXPECT_FALSE(isWellFormedUserCode(QStringLiteral("AB-CD"))) << "the promo rule keeps the hyphen";
}

// The reward stands at the answer's top level, or, when that has no numeric
// "type", in its "data" object (where the service puts an answer's result);
// type and value come from the same place.
TEST_F(PlansModelTest, ARewardIsReadFromTheTopLevelElseFromDataNumbersOnly) {
    struct Case {
        const char* body;
        GiftcardKind kind;
        qint64 value;
    };
    // Numbers lose their fraction (5.9 is read as 5, 7.8 as 7), and one too large for 64 bits,
    // such as 1e300, becomes 0. Numbers in quotes are not converted. A numeric type outside 1 to 5
    // is unknown but keeps its value. If neither place has a numeric type, the top level still
    // supplies the value, which gives 9 in one case and 0 where it has none. A "data" that is an
    // array or a boolean is ignored.
    const Case cases[] = {
        {R"({"type": 1, "value": 1234})", GiftcardKind::balance, 1234},
        {R"({"type": 2, "value": 30})", GiftcardKind::expireDays, 30},
        {R"({"type": 3, "value": 50})", GiftcardKind::trafficGB, 50},
        {R"({"type": 4, "value": 0})", GiftcardKind::trafficReset, 0},
        {R"({"type": 5, "value": 0})", GiftcardKind::plan, 0},
        {R"({"type": 5.9, "value": 7.8})", GiftcardKind::plan, 7},
        {R"({"type": 6, "value": 1})", GiftcardKind::unknown, 1},
        {R"({"type": "1", "value": "1234"})", GiftcardKind::unknown, 0},
        {R"({"data": {"type": 2, "value": 30}})", GiftcardKind::expireDays, 30},
        {R"({"type": 1, "value": 1234, "data": {"type": 2, "value": 30}})", GiftcardKind::balance, 1234},
        {R"({"type": 1, "data": true})", GiftcardKind::balance, 0},
        {R"({"type": "1", "value": 9, "data": {"type": 3, "value": 50}})", GiftcardKind::trafficGB, 50},
        {R"({"value": 9, "data": {"value": 30}})", GiftcardKind::unknown, 9},
        {R"({"data": {"type": "2", "value": 30}})", GiftcardKind::unknown, 0},
        {R"({"data": [{"type": 2, "value": 30}]})", GiftcardKind::unknown, 0},
        {R"({"data": true})", GiftcardKind::unknown, 0},
        {R"({"type": 1, "value": 1e300})", GiftcardKind::balance, 0},
        {R"({})", GiftcardKind::unknown, 0},
        {R"([1, 2])", GiftcardKind::unknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The parentheses around the braced value are needed: the preprocessor would otherwise
        // take its comma as a separator between macro arguments.
        EXPECT_EQ(GiftcardReward::fromJson(parseWire(c.body)), (GiftcardReward{c.kind, c.value}));
    }
}

// The value's meaning depends on the kind: hundredths of a yuan for a balance (1234 is shown as
// ¥12.34), days for an extension or a plan, gigabytes for traffic.
TEST_F(PlansModelTest, TheRewardLineFollowsTheKind) {
    using Tone = RewardRowContent::Tone;
    struct Case {
        GiftcardReward reward;
        AppIcon icon;
        Tone tone;
        QString label;
        QString value;
    };
    // The singular and plural of the day unit are both covered. A plan's days carry no plus sign,
    // unlike an extension's, and 0 days means a plan without an end. A reset shows a fixed text
    // instead of its number. An unknown kind shows the general label and an empty value, although
    // the reward holds 9.
    const Case cases[] = {
        {{GiftcardKind::balance, 1234},
         PlansIcons::accountBalanceWallet,
         Tone::accent,
         text("plans.redeem.reward.balance"),
         QStringLiteral("+¥12.34")},
        {{GiftcardKind::balance, 123456},
         PlansIcons::accountBalanceWallet,
         Tone::accent,
         text("plans.redeem.reward.balance"),
         QStringLiteral("+¥1,234.56")},
        {{GiftcardKind::expireDays, 30},
         PlansIcons::schedule,
         Tone::accent,
         text("plans.redeem.reward.expire"),
         "+30 " + text("plans.redeem.reward.days")},
        {{GiftcardKind::expireDays, 1},
         PlansIcons::schedule,
         Tone::accent,
         text("plans.redeem.reward.expire"),
         QStringLiteral("+1 day")},
        {{GiftcardKind::trafficGB, 50},
         PlansIcons::bolt,
         Tone::brand,
         text("plans.redeem.reward.traffic"),
         QStringLiteral("+50 GB")},
        {{GiftcardKind::trafficReset, 0},
         AppIcons::refresh,
         Tone::brand,
         text("plans.redeem.reward.reset"),
         text("plans.redeem.reward.resetDone")},
        {{GiftcardKind::plan, 7},
         AppIcons::workspacePremium,
         Tone::accent,
         text("plans.redeem.reward.plan"),
         "7 " + text("plans.redeem.reward.days")},
        {{GiftcardKind::plan, 1},
         AppIcons::workspacePremium,
         Tone::accent,
         text("plans.redeem.reward.plan"),
         QStringLiteral("1 day")},
        {{GiftcardKind::plan, 0},
         AppIcons::workspacePremium,
         Tone::accent,
         text("plans.redeem.reward.plan"),
         text("plans.redeem.reward.planForever")},
        {{GiftcardKind::unknown, 9},
         PlansIcons::cardGiftcard,
         Tone::brand,
         text("plans.redeem.reward.generic"),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(enumValueName(c.reward.kind).toStdString());
        EXPECT_EQ(rewardRowFor(c.reward), (RewardRowContent{c.icon, c.tone, c.label, c.value}));
    }
}

TEST_F(PlansModelTest, TheCurrentPlanMovesToTheFrontAndTheOthersKeepTheirOrder) {
    const QList<Plan> plans{planOf(R"({"id": 1})"), planOf(R"({"id": 2})"), planOf(R"({"id": 3})"),
                            planOf(R"({"id": 4})")};
    // Plan 3 is taken out of third place and put first; 1, 2 and 4 close up without changing their
    // order.
    EXPECT_EQ(idsOf(currentPlanFirst(plans, 3)), (QList<qint64>{3, 1, 2, 4}));
    EXPECT_EQ(idsOf(currentPlanFirst(plans, 1)), (QList<qint64>{1, 2, 3, 4}));
    // An id that is not in the list changes nothing, just like having no plan at all: no entry is
    // added or dropped.
    EXPECT_EQ(idsOf(currentPlanFirst(plans, 9)), (QList<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(idsOf(currentPlanFirst(plans, std::nullopt)), (QList<qint64>{1, 2, 3, 4}));
}

// The view is worked out afresh from the load status, the catalogue and what the user last
// selected. A selection counts only while the catalogue offers both choices; otherwise the view
// shows the one that has plans.
TEST_F(PlansModelTest, TheViewSplitsKindsAndCategoriesAndFollowsTheData) {
    const Plan monthly = planOf(R"({"id": 1, "month_price": 900})");
    const Plan current = planOf(R"({"id": 3, "year_price": 9000})");
    // A monthly price of 0 does not make this a subscription. With only the one-time price left it
    // belongs to the lifetime packs, as the "all lifetime" case shows.
    const Plan lifetime = planOf(R"({"id": 7, "month_price": 0, "onetime_price": 9900})");
    const Plan partner = planOf(R"({"id": 11, "plan_type": 1, "onetime_price": 9900})");
    // The current plan stands behind the other two packs on purpose. The expected list {3, 1}
    // therefore shows two effects at once: the lifetime pack is filtered out and the current plan
    // moves to the front.
    const QList<Plan> all{monthly, lifetime, current, partner};
    const UserInfo user = userWithPlan(3);
    // The selected fields are input and the shown fields are the result. Where a catalogue has one
    // kind or category only, the cases select the other one, or a default, to prove that the data
    // wins. The categories are judged from the packs even while the partner page is shown, so
    // packList still answers {7} there.
    struct Case {
        const char* name;
        PageState status;
        QList<Plan> catalogue;
        PlanKind selectedKind;
        PackCategory selectedCategory;
        bool showsError;
        bool showsSkeleton;
        bool bothKinds;
        PlanKind shownKind;
        bool bothCategories;
        PackCategory shownCategory;
        QList<qint64> packList;
    };
    const Case cases[] = {
        {"everything, packs selected",
         PageState::loaded,
         all,
         PlanKind::pack,
         PackCategory::subscription,
         false,
         false,
         true,
         PlanKind::pack,
         true,
         PackCategory::subscription,
         {3, 1}},
        {"everything, partners and lifetime selected",
         PageState::loaded,
         all,
         PlanKind::partner,
         PackCategory::lifetime,
         false,
         false,
         true,
         PlanKind::partner,
         true,
         PackCategory::lifetime,
         {7}},
        {"only partners",
         PageState::loaded,
         {partner},
         PlanKind::pack,
         PackCategory::subscription,
         false,
         false,
         false,
         PlanKind::partner,
         false,
         PackCategory::lifetime,
         {}},
        {"only packs, partners selected",
         PageState::loaded,
         {monthly, current},
         PlanKind::partner,
         PackCategory::lifetime,
         false,
         false,
         false,
         PlanKind::pack,
         false,
         PackCategory::subscription,
         {3, 1}},
        {"all lifetime",
         PageState::loaded,
         {lifetime},
         PlanKind::pack,
         PackCategory::subscription,
         false,
         false,
         false,
         PlanKind::pack,
         false,
         PackCategory::lifetime,
         {7}},
        {"empty and loaded: the partner page",
         PageState::loaded,
         {},
         PlanKind::pack,
         PackCategory::subscription,
         false,
         false,
         false,
         PlanKind::partner,
         false,
         PackCategory::lifetime,
         {}},
        {"failed first load",
         PageState::error,
         {},
         PlanKind::pack,
         PackCategory::subscription,
         true,
         false,
         false,
         PlanKind::pack,
         false,
         PackCategory::subscription,
         {}},
        {"first load",
         PageState::loading,
         {},
         PlanKind::pack,
         PackCategory::subscription,
         false,
         true,
         false,
         PlanKind::pack,
         false,
         PackCategory::subscription,
         {}},
        {"a reload keeps the list",
         PageState::loading,
         {monthly},
         PlanKind::pack,
         PackCategory::subscription,
         false,
         false,
         false,
         PlanKind::pack,
         false,
         PackCategory::subscription,
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlansView view =
            PlansView::of(c.status, c.catalogue, user, std::nullopt, c.selectedKind, c.selectedCategory);
        EXPECT_EQ(view.showsError, c.showsError);
        EXPECT_EQ(view.showsSkeleton, c.showsSkeleton);
        // An error or a skeleton takes the place of the list, so the remaining expected values in
        // those two cases are fillers and are not compared. The reload case has neither flag,
        // because a list already loaded stays visible, and is checked in full.
        if (c.showsError || c.showsSkeleton) continue;
        EXPECT_EQ(view.bothKinds, c.bothKinds);
        EXPECT_EQ(view.shownKind, c.shownKind);
        EXPECT_EQ(view.bothCategories, c.bothCategories);
        EXPECT_EQ(view.shownCategory, c.shownCategory);
        EXPECT_EQ(idsOf(view.packList()), c.packList);
    }
}

// The result has three states: no value means no notice, an empty string means a notice without a
// plan name, and any other text is the name to show. Callers must test for presence, not for
// emptiness.
TEST_F(PlansModelTest, TheDelistedNoticeNeedsALoadedCatalogueWithoutTheUsersPlan) {
    // Only plan 1 is on sale, so a user on plan 7 has a delisted plan and a user on plan 1 does
    // not.
    const QList<Plan> catalogue{planOf(R"({"id": 1, "month_price": 900})")};
    UserSubscription named;
    named.plan = UserPlan{QStringLiteral("Classic 60 GB"), std::nullopt, 1};
    // Its plan is not filled in, so the notice has no name to take. It must still appear, the same
    // as when there is no subscription at all.
    UserSubscription unnamed;
    struct Case {
        const char* name;
        PageState status;
        std::optional<UserInfo> user;
        std::optional<UserSubscription> subscription;
        std::optional<QString> expected;
    };
    // Plan 0 counts as having no plan; without that rule it would look delisted, since the
    // catalogue does not list it either. While loading there is no notice, even for a plan missing
    // from the list at hand, because a list that is still being fetched proves nothing.
    const Case cases[] = {
        {"named", PageState::loaded, userWithPlan(7), named, QStringLiteral("Classic 60 GB")},
        {"without a plan name", PageState::loaded, userWithPlan(7), unnamed, QString()},
        {"without a subscription", PageState::loaded, userWithPlan(7), std::nullopt, QString()},
        {"the plan is listed", PageState::loaded, userWithPlan(1), named, std::nullopt},
        {"no plan", PageState::loaded, userWithPlan(std::nullopt), named, std::nullopt},
        {"plan 0", PageState::loaded, userWithPlan(0), named, std::nullopt},
        {"no user info", PageState::loaded, std::nullopt, named, std::nullopt},
        {"still loading", PageState::loading, userWithPlan(7), named, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlansView view =
            PlansView::of(c.status, catalogue, c.user, c.subscription, PlanKind::pack, PackCategory::subscription);
        EXPECT_EQ(view.delistedPlanName, c.expected);
    }
}

TEST_F(PlansModelTest, TheTotalDiscountIsClampedToAHundred) {
    // The extremes guard the addition itself. Signed overflow is undefined in C++, and if kMax + 1
    // wrapped to a negative number, the clamp would give 0 where 100 is expected. In the ordinary
    // range 10 + 95 = 105 becomes 100, and −30 + 10 = −20 becomes 0.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    // The sum of the service's two numbers stops at the bounds before the clamp.
    const std::tuple<qint64, qint64, int> cases[] = {{10, 95, 100}, {0, 0, 0},      {10, 5, 15},   {-30, 10, 0},
                                                     {0, 20, 20},   {kMax, 1, 100}, {kMin, -1, 0}, {1, kMax, 100}};
    for (const auto& [discount, benefit, expected] : cases) {
        UserInfo user;
        user.discount = discount;
        user.planBenefitDiscount = benefit;
        EXPECT_EQ(totalDiscountPercent(user), expected) << discount << " + " << benefit;
    }
}

TEST_F(PlansModelTest, OnlyAUsableCouponLimitedToThePlanRaisesItsBadge) {
    // One coupon for each rule: FOR35 is usable and names its plans, ALL is usable but names none,
    // and OLD names plan 8 but has expired.
    const CouponWallet wallet = CouponWallet::fromJson(parseWire(R"({"coupons": [
        {"code": "FOR35", "state": "available", "limit_plan_ids": [3, 5]},
        {"code": "ALL", "state": "available", "limit_plan_ids": []},
        {"code": "OLD", "state": "expired", "limit_plan_ids": [8]}]})"));
    for (const qint64 id : {3, 5}) EXPECT_TRUE(couponUsableFor(wallet, id)) << id;
    // Plans 1 and 4 are covered by ALL alone. An empty limit list must not raise a badge, or each
    // plan would carry one. Plan 8 fails because of the coupon's state.
    for (const qint64 id : {1, 4, 8}) EXPECT_FALSE(couponUsableFor(wallet, id)) << id;
    // This overload takes no wallet and has to find one itself. With none registered the answer is
    // a plain no, so a card can ask without checking first.
    EXPECT_FALSE(couponUsableFor(3)) << "without a registered wallet";
}

// The magnitude of the number picks the entry, so 3 and −3 look alike. The expected values fit |n|
// modulo 10 for packs (15 uses entry 5) and modulo 3 for partners: 11 and 5 both leave 2 and share
// a look, 13 leaves 1 and 12 leaves 0. Reordering or resizing a palette changes the look of
// existing plans.
TEST_F(PlansModelTest, GradientsAndIconsComeFromTheirPalettesByTheMagnitude) {
    struct Case {
        qint64 n;
        bool partner;
        QRgb from;
        QRgb to;
        AppIcon icon;
    };
    // The last case is the one a plain negation cannot handle, since 2^63 does not fit in qint64.
    // It must land on the same entry as 18.
    const Case cases[] = {
        {0, false, 0xC78A5A, 0xA86B3C, PlansIcons::waterDrop},
        {3, false, 0x7BA67B, 0x4E7A4E, PlansIcons::barChart},
        {-3, false, 0x7BA67B, 0x4E7A4E, PlansIcons::barChart},
        {15, false, 0xB07A5C, 0x8A5A3E, PlansIcons::localFireDepartment},
        {19, false, 0x8B7AAA, 0x635588, PlansIcons::diamond},
        {18, false, 0x7A9A6B, 0x5A7A4D, AppIcons::workspacePremium},
        {11, true, 0xC9A845, 0x8A7020, AppIcons::workspacePremium},
        {13, true, 0x9AA4AE, 0x6B7580, PlansIcons::emojiEvents},
        {-12, true, 0xB8885A, 0x8A5E34, PlansIcons::militaryTech},
        {5, true, 0xC9A845, 0x8A7020, AppIcons::workspacePremium},
        // |n| of the smallest value is 2^63, whose last digit is 8.
        {std::numeric_limits<qint64>::min(), false, 0x7A9A6B, 0x5A7A4D, AppIcons::workspacePremium},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + (c.partner ? " partner" : ""));
        // The colours are written without an alpha byte. QColor::fromRgb ignores alpha and makes
        // the colour opaque, so the short form is enough.
        EXPECT_EQ(cardGradientFor(c.n, c.partner), (CardGradient{QColor::fromRgb(c.from), QColor::fromRgb(c.to)}));
        EXPECT_EQ(planIconFor(c.n, c.partner), c.icon);
    }
    // The overloads for a plan must pass on both its id and its kind: as a pack, number 11 would
    // be drawn from the other palette.
    const Plan partner = planOf(R"({"id": 11, "plan_type": 1})");
    EXPECT_EQ(planCardGradient(partner), cardGradientFor(11, true));
    EXPECT_EQ(planIcon(partner), AppIcons::workspacePremium);

    // The gradient runs from the top left to the bottom right corner in the rectangle's own
    // coordinates: 10 + 100 = 110 and 20 + 50 = 70. An offset rectangle is used so that a gradient
    // that ignored the origin would fail.
    const QLinearGradient line = cardGradientFor(1, false).toLinearGradient(QRectF(10, 20, 100, 50));
    EXPECT_EQ(line.start(), QPointF(10, 20));
    EXPECT_EQ(line.finalStop(), QPointF(110, 70));
    EXPECT_EQ(line.spread(), QGradient::PadSpread);

    EXPECT_EQ(featureIconFor(QStringLiteral("vpn_lock")), PlansIcons::vpnLock);
    EXPECT_EQ(featureIconFor(QStringLiteral("all_inclusive")), PlansIcons::allInclusive);
    // "devices" is not a known feature name, even though the statistics have an icon of that name.
    // Unknown and empty names both fall back to the check mark, so a new name from the service
    // still gets an icon.
    EXPECT_EQ(featureIconFor(QStringLiteral("devices")), PlansIcons::checkCircleOutline);
    EXPECT_EQ(featureIconFor(QString()), PlansIcons::checkCircleOutline);
}

TEST_F(PlansModelTest, BadgesNameTheCurrentPlansMembershipsTheHotPlanAndCoupons) {
    // The content field is itself JSON text inside a JSON string, which is why its quotes are
    // escaped. Its highlight flag is what makes the plan hot.
    const Plan pack = planOf(R"({"id": 3, "content": "{\"highlight\": true}"})");
    const Plan partner = planOf(R"({"id": 11, "plan_type": 1})");
    using Kind = PlanBadge::Kind;
    const PlanBadge current{Kind::current, QStringLiteral("plans.badge.current")};
    const PlanBadge currentMembership{Kind::current, QStringLiteral("plans.badge.current_membership")};
    const PlanBadge membership{Kind::membership, QStringLiteral("plans.membership.badge")};
    const PlanBadge hot{Kind::hot, QStringLiteral("plans.badge.hot")};
    const PlanBadge coupon{Kind::coupon, QStringLiteral("plans.badge.couponUsable")};
    struct Case {
        const char* name;
        Plan plan;
        std::optional<UserInfo> user;
        bool couponUsable;
        QList<PlanBadge> badges;
    };
    // Being current hides the hot badge, and hot stands before coupon, since the lists are
    // compared in order. A pack is matched against planId only and a partner plan against
    // promoterPlanId only. The two mixed-up cases prove it: pack 3 with promoter plan 3, and
    // partner plan 11 with pack 11, are both not current.
    const Case cases[] = {
        {"the current pack, hot but current", pack, userWithPlan(3), false, {current}},
        {"another user's hot pack with a coupon", pack, userWithPlan(1), true, {hot, coupon}},
        {"no user info", pack, std::nullopt, false, {hot}},
        {"the user's partner plan", partner, userWithPlan(3, 11), false, {currentMembership}},
        {"a pack id equal to the partner plan's is not current", pack, userWithPlan(1, 3), false, {hot}},
        {"another partner plan", partner, userWithPlan(11, 12), false, {membership}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(planBadges(c.plan, c.user, c.couponUsable), c.badges);
    }
}

TEST_F(PlansModelTest, TrafficIsWrittenInTerabytesOnlyForWholeMultiplesOf1024) {
    // 1536 is one and a half terabytes and stays in gigabytes rather than being rounded or given a
    // fraction. 0 divides evenly by 1024 too, but it must read "0 GB".
    const std::tuple<qint64, const char*, const char*> cases[] = {
        {1024, "1", "TB"}, {2048, "2", "TB"}, {1536, "1536", "GB"}, {100, "100", "GB"}, {0, "0", "GB"}};
    for (const auto& [gigabytes, number, unit] : cases) {
        const TrafficAmount amount = trafficAmount(gigabytes);
        EXPECT_EQ(amount.number, QString::fromLatin1(number)) << gigabytes;
        EXPECT_EQ(amount.unit, QString::fromLatin1(unit)) << gigabytes;
    }
}

TEST_F(PlansModelTest, StatisticsAndChipsFollowTheKindAndThePeriod) {
    // The quarter costs 900 a month against 990 for the month alone. This makes the summary chip's
    // "From ¥9.90" tell the rules apart: it uses the lowest price to pay, not the lowest price per
    // month.
    const Plan pack = planOf(R"({"id": 1, "transfer_enable": 1024, "device_limit": 3, "month_price": 990,
                                 "quarter_price": 2700})");
    const Plan unlimited = planOf(R"({"id": 2, "transfer_enable": 0, "onetime_price": 29900})");
    const Plan partner = planOf(R"({"id": 11, "plan_type": 1, "promoter_discount": 20,
                                    "promoter_commission_rate": 0, "year_price": 24000})");
    // Builds the expected text through the same translation entry, so these checks are about which
    // number of months is used, not about the wording.
    const auto months = [](int n) {
        return appText(QStringLiteral("plans.stat.months"), {{QStringLiteral("n"), QString::number(n)}});
    };
    using Cells = QList<PlanStatCell>;
    // The period chosen sets the validity cell, here 3 months. The cells come in a fixed order:
    // traffic, devices, validity.
    EXPECT_EQ(planStatCells(pack, PeriodKey::quarter),
              (Cells{{PlansIcons::dataUsage, "1", "TB", "plans.stat.traffic_monthly"},
                     {PlansIcons::devices, "3", text("plans.stat.concurrent_unit"), "plans.stat.concurrent"},
                     {PlansIcons::schedule, months(3), "", "plans.stat.validity"}}));
    // A transfer of 0 means unlimited and shows the infinity sign without a unit, and a missing
    // device limit shows the text for unlimited devices. With the forever period the traffic label
    // changes from monthly to total.
    EXPECT_EQ(planStatCells(unlimited, PeriodKey::forever_),
              (Cells{{PlansIcons::dataUsage, "∞", "", "plans.stat.traffic_total"},
                     {PlansIcons::devices, text("plans.stat.unlimited_devices"), "", "plans.stat.concurrent"},
                     {PlansIcons::eventBusy, text("plans.stat.never"), "", "plans.stat.validity"}}));
    // A partner plan has no traffic or device cells. Its commission rate of 0 gets no cell either,
    // so only the discount and the validity remain.
    EXPECT_EQ(planStatCells(partner, PeriodKey::year),
              (Cells{{PlansIcons::percent, "20", "%", "plans.stat.discount"},
                     {PlansIcons::schedule, months(12), "", "plans.stat.validity"}}));
    // Forever is worded by kind: a partner plan says "forever" with its own icon, while a pack
    // with the same period uses the "never" text and eventBusy.
    EXPECT_EQ(planStatCells(partner, PeriodKey::forever_).last(),
              (PlanStatCell{PlansIcons::allInclusive, text("plans.stat.forever"), "", "plans.stat.validity"}));

    // en_US has no "from" suffix, zh_CN no prefix.
    EXPECT_EQ(planSummaryChips(pack, pack.periodPrices()), (QStringList{"1 TB", "From ¥9.90"}));
    EXPECT_EQ(planSummaryChips(unlimited, unlimited.periodPrices()),
              (QStringList{text("plans.stat.unlimited"), "From ¥299.00"}));
    // The partner plan has a yearly price, yet its chips give only the discount and no "From"
    // price.
    EXPECT_EQ(planSummaryChips(partner, partner.periodPrices()),
              (QStringList{text("plans.membership.discount") + " 20%"}));
    // The locale is set on a shared instance and affects the texts looked up from here on, so the
    // English checks have to come first.
    AppTranslations::instance().setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(planSummaryChips(pack, pack.periodPrices()).last(), QStringLiteral("¥9.90 起"));
}

// The devices cell reads "1 device" / "2 devices" over its label, and the
// label does not say the unit again in any language.
TEST_F(PlansModelTest, TheDevicesCellCountsItsUnitAndItsLabelDoesNotRepeatIt) {
    // Makes a plan that differs only in its device limit and returns its devices cell. The cell's
    // unit is already translated text, so the lambda has to be called again after each change of
    // locale.
    const auto devicesCell = [](int limit) {
        const Plan plan =
            planOf(QStringLiteral(R"({"id": 1, "transfer_enable": 100, "device_limit": %1, "month_price": 990})")
                       .arg(limit)
                       .toUtf8()
                       .constData());
        // The devices cell is the second one for a pack, after traffic. Changing the order of the
        // cells breaks this index.
        return planStatCells(plan, PeriodKey::month).at(1);
    };
    EXPECT_EQ(devicesCell(1).value + u' ' + devicesCell(1).unit, "1 device");
    EXPECT_EQ(devicesCell(2).value + u' ' + devicesCell(2).unit, "2 devices");
    // 21 ends in 1 but is plural in English; a rule that looked only at the last digit would say
    // "device".
    EXPECT_EQ(devicesCell(21).unit, "devices");
    for (QStringView tag : AppTranslations::kSupportedLocales) {
        AppTranslations::instance().setCurrentLocale(tag.toString());
        for (const int limit : {1, 2}) {
            const PlanStatCell cell = devicesCell(limit);
            // The label is held as a key and the unit as finished text, so the label must be
            // translated before the two are compared. Case is ignored because a label may start
            // with a capital letter. An empty unit would fail here too, as any string contains the
            // empty one, so each supported language must supply a unit for both 1 and 2.
            EXPECT_FALSE(text(cell.labelKey.toLatin1().constData()).contains(cell.unit, Qt::CaseInsensitive))
                << tag.toString().toStdString() << " " << limit;
        }
    }
}

}  // namespace
