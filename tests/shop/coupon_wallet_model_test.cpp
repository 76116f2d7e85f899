/*
 * Fixes how coupons, gift cards and whole wallets are read from JSON, and which coupon is picked
 * as the featured one. Most members accept loosely typed values, but a state of the wrong type
 * throws, and so does a list element that is not an object. Small helpers build coupons either
 * from JSON text or directly from a code, an end and a value, so the reading rules and the picking
 * rules are tested apart.
 */
#include "account/account_json.h"
#include "core/errors.h"
#include "shop/coupon.h"
#include "shop/coupon_wallet.h"
#include "shop/gift_card.h"

#include <gtest/gtest.h>

namespace {

Coupon coupon(const char* json) {
    return Coupon::fromJson(parseWire(json));
}

Coupon ending(const char* code, std::optional<qint64> endedAt, qint64 value) {
    Coupon made;
    made.code = QString::fromLatin1(code);
    made.endedAt = endedAt;
    made.value = value;
    made.state = MyCouponState::available;
    return made;
}

TEST(CouponTest, MembersReadLenientlyAndTheStateStrictly) {
    // The types are mixed on purpose: the number 2024 becomes text, the text "2" makes a percent
    // coupon and "20" becomes the number 20.
    const Coupon read = coupon(R"({"code": 2024, "name": null, "type": "2", "value": "20",
                                   "limit_plan_ids": [3, "4", "x", null, 5.5],
                                   "limit_period": ["year_price", "", 5, null],
                                   "started_at": "1700000000", "ended_at": null, "state": "available"})");
    EXPECT_EQ(read.code, QStringLiteral("2024"));
    EXPECT_EQ(read.name, QString());
    EXPECT_TRUE(read.isPercent);
    EXPECT_EQ(read.value, 20);
    // 5.5 is cut to 5, while "x" and null are dropped; the others keep their order.
    EXPECT_EQ(read.limitPlanIds, (QList<qint64>{3, 4, 5}));
    EXPECT_EQ(read.limitPeriods, (QStringList{"year_price", "5"}));
    EXPECT_EQ(read.startedAt, 1700000000);
    EXPECT_EQ(read.endedAt, std::nullopt);
    EXPECT_EQ(read.state, MyCouponState::available);

    // A single value where a list belongs gives an empty list, not a list of one. A missing value
    // reads as 0 and a missing state as unknown.
    const Coupon bare = coupon(R"({"type": 1, "limit_plan_ids": "3", "limit_period": "month_price"})");
    EXPECT_FALSE(bare.isPercent);
    EXPECT_EQ(bare.value, 0);
    EXPECT_TRUE(bare.limitPlanIds.isEmpty());
    EXPECT_TRUE(bare.limitPeriods.isEmpty());
    EXPECT_EQ(bare.state, MyCouponState::unknown);
}

TEST(CouponTest, TheStateIsAnExactNameAndAnyOtherTypeFailsTheItem) {
    // Names match by exact case, so "Available" is unknown. Null and a missing state are unknown
    // too, whereas a number, a boolean or an array throws.
    const std::pair<const char*, MyCouponState> states[] = {
        {R"({"state": "available"})", MyCouponState::available}, {R"({"state": "pending"})", MyCouponState::pending},
        {R"({"state": "expired"})", MyCouponState::expired},     {R"({"state": "used"})", MyCouponState::used},
        {R"({"state": "Available"})", MyCouponState::unknown},   {R"({"state": "refunded"})", MyCouponState::unknown},
        {R"({"state": null})", MyCouponState::unknown},          {R"({})", MyCouponState::unknown},
    };
    for (const auto& [json, state] : states) {
        EXPECT_EQ(coupon(json).state, state) << json;
        // Gift cards follow the same state rules, so each text goes through both readers.
        EXPECT_EQ(GiftCard::fromJson(parseWire(json)).state, state) << json;
    }
    for (const char* broken : {R"({"state": 1})", R"({"state": true})", R"({"state": ["used"]})"}) {
        EXPECT_THROW(coupon(broken), WireTypeError) << broken;
        EXPECT_THROW(GiftCard::fromJson(parseWire(broken)), WireTypeError) << broken;
    }
}

TEST(GiftCardTest, TheKindComesFromTheLenientType) {
    // The text "2" counts as the number 2, and 3.2 is cut to 3, which is traffic.
    const std::pair<const char*, MyGiftcardKind> kinds[] = {
        {R"({"type": 1})", MyGiftcardKind::balance},      {R"({"type": "2"})", MyGiftcardKind::planDays},
        {R"({"type": 3.2})", MyGiftcardKind::traffic},    {R"({"type": 4})", MyGiftcardKind::trafficReset},
        {R"({"type": 5})", MyGiftcardKind::plan},         {R"({"type": 9})", MyGiftcardKind::unknown},
        {R"({"type": "gift"})", MyGiftcardKind::unknown}, {R"({})", MyGiftcardKind::unknown},
    };
    for (const auto& [json, kind] : kinds) EXPECT_EQ(GiftCard::fromJson(parseWire(json)).kind, kind) << json;
    const GiftCard card = GiftCard::fromJson(
        parseWire(R"({"code": "GC-1", "name": "Balance", "value": null, "plan_id": 3, "ended_at": 5})"));
    EXPECT_EQ(card.code, QStringLiteral("GC-1"));
    // A gift card keeps a null value as absent, unlike a coupon, where a missing value becomes 0.
    EXPECT_EQ(card.value, std::nullopt);
}

TEST(CouponWalletTest, ListsThatAreNotListsAreEmptyAndANonObjectElementFailsTheWallet) {
    const CouponWallet wallet = CouponWallet::fromJson(parseWire(
        R"({"coupons": [{"code": "A", "state": "available"}, {"code": "B", "state": "used"}],
            "giftcards": [{"code": "G", "state": "available"}, {"code": "H"}]})"));
    EXPECT_EQ(wallet.coupons.size(), 2);
    EXPECT_EQ(wallet.coupons[1].code, QStringLiteral("B"));
    EXPECT_EQ(wallet.giftCards[0].code, QStringLiteral("G"));
    // A and G are available; B is used and H has no state, so neither counts.
    EXPECT_EQ(wallet.usableCount(), 2);
    EXPECT_EQ(CouponWallet::fromJson(parseWire(R"({"coupons": {"code": "A"}, "giftcards": null})")), CouponWallet());

    // One bad element fails the whole wallet, even next to a good one; it is not skipped.
    for (const char* broken : {R"({"coupons": [{"code": "A"}, "B"]})", R"({"giftcards": [42]})",
                               R"({"coupons": [null]})", R"({"giftcards": [[]]})"}) {
        EXPECT_THROW(CouponWallet::fromJson(parseWire(broken)), WireTypeError) << broken;
    }
}

TEST(CouponTest, TheFeaturedCouponIsTheFirstToEndElseTheMostValuable) {
    const qint64 now = 1'750'000'000;
    struct Case {
        const char* name;
        QList<Coupon> coupons;
        const char* featured;
    };
    // Having an end outranks value: SOON at 100 beats BIG at 5000, and EARLY at 100 beats MID at
    // 900. Value decides where no coupon has an end.
    const Case cases[] = {
        {"ending tomorrow beats a higher value",
         {ending("BIG", std::nullopt, 5000), ending("SOON", now + 86'400, 100)},
         "SOON"},
        {"without ends the higher value",
         {ending("FIVE", std::nullopt, 500), ending("EIGHT", std::nullopt, 800)},
         "EIGHT"},
        {"the earliest end",
         {ending("LATE", now + 9 * 86'400, 100), ending("EARLY", now + 3600, 100), ending("MID", now + 86'400, 900)},
         "EARLY"},
        {"one coupon", {ending("ONLY", std::nullopt, 0)}, "ONLY"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pickFeaturedCoupon(c.coupons).code, QString::fromLatin1(c.featured)) << c.name;
    // An empty list has no featured coupon, so callers must check for one before they ask.
    EXPECT_THROW(pickFeaturedCoupon({}), ArgumentError);
    EXPECT_TRUE(compareByEndTime(ending("A", now, 0), ending("B", now + 1, 0)));
    EXPECT_FALSE(compareByEndTime(ending("A", now + 1, 0), ending("B", now, 0)));
}

}  // namespace
