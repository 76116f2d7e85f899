// The shop's readers: the answers of "/api/v1/app/plan/fetch" and
// "/api/v1/app/coupon/mine", read by the real PlanApi / PlanRepository and
// CouponApi / CouponRepository behind an API client whose last link answers
// with the input, and a page of orders read by OrderPage. Invariants: each
// load gives its records or fails with the client's own errors, and fails
// exactly for a list element that is not an object or a text member (a
// coupon's "state") of another type; one record per element; a plan's prices
// are positive and in the period table's order, and only a pack that sells
// nothing but the one-time price is lifetime; a featured coupon is one of
// the wallet's, the first to end when any ends.

#include "fuzz_app.h"
#include "fuzz_json.h"
#include "shop/coupon_api.h"
#include "shop/coupon_repository.h"
#include "shop/order_page.h"
#include "shop/plan_api.h"
#include "shop/plan_repository.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <initializer_list>

namespace {

struct Stack : FuzzApiStack {
    PlanApi planApi{*client};
    PlanRepository plans{planApi};
    CouponApi couponApi{*client};
    CouponRepository coupons{couponApi};
};

Stack* g_stack = nullptr;

void checkPlans(const WireJson& answer) {
    QList<Plan> plans;
    const bool read = readsOrFailsCleanly("PlanRepository::fetchPlans",
                                          [&] { plans = finishTask(g_stack->plans.fetchPlans(), "the plan fetch"); });
    const WireJson& data = jsonMember(answer, "data");
    FUZZ_CHECK(read == objectsWithTexts(data, {"name", "content"}), "the plans read or failed against their answer");
    if (!read) return;
    FUZZ_CHECK(plans.size() == elementsOf(data), "one plan per element");
    for (const Plan& plan : std::as_const(plans)) {
        const PeriodPrices prices = plan.periodPrices();
        int last = -1;
        bool onlyForever = !prices.isEmpty();
        for (const auto& [key, price] : prices) {
            FUZZ_CHECK(price > 0, "a price of 0 or less on sale");
            // Forever (0 months) comes after every period of months.
            const int order = key == PeriodKey::forever_ ? 1000 : periodOptionOf(key).months;
            FUZZ_CHECK(order > last, "periods out of the table's order");
            last = order;
            onlyForever = onlyForever && key == PeriodKey::forever_;
        }
        FUZZ_CHECK(plan.isLifetime() == (plan.kind == PlanKind::pack && onlyForever), "lifetime against its prices");
        const PeriodKey preferred = preferredPeriod(prices);
        FUZZ_CHECK(prices.isEmpty() ? preferred == PeriodKey::month
                                    : std::any_of(prices.begin(), prices.end(),
                                                  [&](const auto& entry) { return entry.first == preferred; }),
                   "a preferred period that is not on sale");
    }
}

void checkOrders(const WireJson& body) {
    OrderPage page;
    const bool read = readsOrFailsCleanly("OrderPage::fromJson", [&] { page = OrderPage::fromJson(body); });
    const WireJson& data = jsonMember(body, "data");
    FUZZ_CHECK(read == objectsWithTexts(data, {"trade_no", "period", "payment_name", "payment_type"}),
               "the order page read or failed against its answer");
    if (!read) return;
    FUZZ_CHECK(page.items.size() == elementsOf(data), "one order per element");
    const WireJson& total = jsonMember(body, "total");
    FUZZ_CHECK(page.total == (total.is_number() ? jsonInt(total) : page.items.size()), "the total");
    for (const Order& order : std::as_const(page.items)) {
        const OrderCategory category = orderCategoryOf(order.period);
        FUZZ_CHECK((category == OrderCategory::deposit) == (order.period == u"deposit"), "the deposit category");
        FUZZ_CHECK((category == OrderCategory::reset) == (order.period == u"reset_price"), "the reset category");
    }
}

void checkWallet(const WireJson& answer) {
    CouponWallet wallet;
    const bool read = readsOrFailsCleanly(
        "CouponRepository::fetchMine", [&] { wallet = finishTask(g_stack->coupons.fetchMine(), "the wallet fetch"); });
    const WireJson& data = jsonMember(answer, "data");
    const bool readable = !data.is_object() || (objectsWithTexts(jsonMember(data, "coupons"), {"state"}) &&
                                                objectsWithTexts(jsonMember(data, "giftcards"), {"state"}));
    FUZZ_CHECK(read == readable, "the wallet read or failed against its answer");
    if (!read) return;
    FUZZ_CHECK(wallet.coupons.size() == elementsOf(jsonMember(data, "coupons")), "one coupon per element");
    FUZZ_CHECK(wallet.giftCards.size() == elementsOf(jsonMember(data, "giftcards")), "one gift card per element");
    FUZZ_CHECK(wallet.usableCount() <= wallet.coupons.size() + wallet.giftCards.size(), "more usable than held");
    if (wallet.coupons.isEmpty()) return;
    const Coupon featured = pickFeaturedCoupon(wallet.coupons);
    FUZZ_CHECK(wallet.coupons.contains(featured), "a featured coupon the wallet does not hold");
    for (const Coupon& coupon : std::as_const(wallet.coupons)) {
        if (!coupon.endedAt) continue;
        FUZZ_CHECK(featured.endedAt && *featured.endedAt <= *coupon.endedAt, "a later end featured");
    }
}

}  // namespace

FUZZ_APP_INITIALIZE(g_stack)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const QByteArray orders = bytesOf(input.ConsumeRandomLengthString(2048));
    const QByteArray wallet = bytesOf(input.ConsumeRandomLengthString(2048));
    const QByteArray plans = bytesOf(input.ConsumeRemainingBytesAsString());
    g_stack->answer->setBytesFor(QString::fromLatin1(PlanApi::kFetchPath), plans);
    g_stack->answer->setBytesFor(QString::fromLatin1(CouponApi::kMinePath), wallet);
    checkPlans(decodeLikeTheTransport(plans));
    checkWallet(decodeLikeTheTransport(wallet));
    checkOrders(decodeLikeTheTransport(orders));
    return 0;
}
