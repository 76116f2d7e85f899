// The plan checkout against the fake service: the checks before a purchase,
// the preview and its time-out, the wallet's coupon, promo codes, the price
// breakdown, and the buy path with its open-order rule and order creation.
#include "fake_vpn_connection.h"
#include "plan_checkout_fixture.h"

#include "api/vpn_connection_interface.h"
#include "core/timer_service.h"
#include "core/ui/kit/app_text_field.h"
#include "shop/coupon.h"
#include "shop/order_preview.h"
#include "shop/shop_repository.h"
#include "shop/ui/compact_action_button.h"
#include "shop/ui/plan_buy_button.h"
#include "shop/ui/promo_code_field.h"
#include "shop/user_code.h"

namespace {

// The ends of the 64-bit range, for checking that values stop at a bound instead of wrapping
// round.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Everything but the kind and the value is fixed. The value is a percentage or, for a fixed
// coupon, an amount in the same hundredths as the price.
Coupon coupon(bool percent, qint64 value) {
    Coupon made;
    made.code = QStringLiteral("C");
    made.isPercent = percent;
    made.value = value;
    made.state = MyCouponState::available;
    return made;
}

TEST(CouponDiscountTest, PercentagesRoundHalfAwayFromZeroAndEveryDiscountStaysWithinTheAmount) {
    struct Case {
        bool percent;
        qint64 value;
        qint64 amount;
        qint64 discount;
    };
    // The discount is held between 0 and the amount, so a negative value or a negative amount
    // gives 0 and not a surcharge. In the case of 10^17 percent on 1,000,000 the product is 10^23,
    // far above the 64-bit limit of about 9.2 * 10^18. Half of kMax ends in .5 because kMax is
    // odd; the integer division drops that half and the + 1 rounds it up.
    const Case cases[] = {
        {true, 15, 1990, 299},    // 298.5
        {true, 5, 1990, 100},     // 99.5
        {true, 1, 40, 0},         // 0.4
        {true, 150, 1000, 1000},  // more than all of it
        {false, 1500, 990, 990},  // a fixed coupon above the price
        {false, 500, 990, 500},  {false, -20, 990, 0}, {true, 20, 0, 0}, {false, 500, -5, 0},
        // Values from the service beyond any price: the product never wraps.
        {true, kMax, 1990, 1990},
        {true, kMin, 1990, 0},
        {true, 100'000'000'000'000'000, 1'000'000, 1'000'000},
        {true, 50, kMax, kMax / 2 + 1},  // half of an odd amount, rounded away from zero
        {true, 100, kMax, kMax},
        {false, kMax, kMax, kMax},
        {false, kMin, 1990, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(couponDiscount(coupon(c.percent, c.value), c.amount), c.discount)
            << c.percent << " " << c.value << " on " << c.amount;
}

TEST_F(PlanCheckoutTest, TheBreakdownIsReadLenientlyInTheOrderSent) {
    // Nine elements go in and eight lines come out, because the bare string is skipped. Amounts
    // may be numbers or text: "-100" is read as -100, -50.7 loses its fraction and becomes -50,
    // and null or an array counts as 0. A meta that is an array is treated as having no rate.
    const OrderPreview preview = OrderPreview::fromJson(WireJson::parse(R"({
        "original_amount": 1990, "total_amount": "1491", "coupon_code": "",
        "adjustments": [
            {"type": "coupon", "amount": -299, "label": "Welcome"},
            "not a line",
            {"type": "personal_discount", "amount": "-100", "meta": {"rate": 5}},
            {"type": "partner_discount", "amount": -50.7, "meta": {"rate": 12.5}},
            {"type": "surplus_credit", "amount": null},
            {"type": "balance_deduct", "amount": [1], "meta": []},
            {"type": "gift", "amount": 7, "label": ""},
            {"amount": 1, "label": "Service fee"},
            {"type": "personal_discount", "amount": -1, "meta": {"rate": 0}}
        ]})"));
    EXPECT_EQ(preview.originalAmount, 1990);
    EXPECT_EQ(preview.totalAmount, 1491);
    EXPECT_FALSE(preview.couponCode) << "an empty code is none";
    QStringList lines;
    for (const OrderAdjustment& line : preview.adjustments())
        lines << adjustmentText(line) + " " + adjustmentAmountText(line.amount);
    // A filled label wins, even on a line without a type. Otherwise the type picks the text, and a
    // rate is added when there is one above zero, so the last line with rate 0 gets the plain
    // personal text. The unknown type "gift" still gets a line, so no amount vanishes from the
    // breakdown.
    EXPECT_EQ(lines, (QStringList{
                         "Welcome -2.99",
                         tr("order.adjust.personal.rate", "pct", "5") + " -1.00",
                         tr("order.adjust.membership.rate", "pct", "12.5") + " -0.50",
                         tr("order.adjust.surplus") + " 0.00",
                         tr("order.adjust.balance") + " 0.00",
                         tr("order.adjust.unknown") + " 0.07",
                         "Service fee 0.01",
                         tr("order.adjust.personal") + " -0.01",
                     }));
    // A preview without the adjustments field has an empty list and is no error.
    EXPECT_TRUE(OrderPreview::fromJson(WireJson::parse(R"({"total_amount": 5})")).adjustments().isEmpty());
    // An empty label is treated like a missing one, so the coupon gets the general text instead of
    // a blank row.
    const OrderAdjustment coupon = OrderAdjustment::fromJson(WireJson::parse(R"({"type": "coupon", "label": ""})"));
    EXPECT_EQ(adjustmentText(coupon), tr("order.adjust.coupon"));
}

TEST(OrderAdjustmentTest, AmountsBeyondSixtyFourBitsStopAtTheBounds) {
    struct Case {
        const char* amount;
        qint64 read;
        const char* shown;
    };
    // The last two digits are the hundredths, so 9223372036854775807 is shown as
    // 92,233,720,368,547,758.07. The lower bound is one further from zero and ends in .08; its
    // positive counterpart does not fit in 64 signed bits, so formatting can't simply negate it.
    // 18446744073709551615 fits an unsigned 64-bit number and would turn into -1 if it were
    // reinterpreted as signed.
    const Case cases[] = {
        {"1e30", kMax, "92,233,720,368,547,758.07"},
        {"-1e30", kMin, "-92,233,720,368,547,758.08"},
        {"18446744073709551615", kMax, "92,233,720,368,547,758.07"},
        {"-9223372036854775808", kMin, "-92,233,720,368,547,758.08"},
        {"\"99999999999999999999\"", kMax, "92,233,720,368,547,758.07"},
        {"\"-99999999999999999999\"", kMin, "-92,233,720,368,547,758.08"},
        {"-1", -1, "-0.01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        // The amount is pasted in as raw JSON, so exponents, long integers and quoted numbers
        // reach the parser exactly as written.
        const OrderAdjustment line = OrderAdjustment::fromJson(
            WireJson::parse(std::string(R"({"type": "coupon", "amount": )") + c.amount + "}"));
        EXPECT_EQ(line.amount, c.read);
        EXPECT_EQ(adjustmentAmountText(line.amount), QString::fromLatin1(c.shown));
    }
}

TEST(OrderSaveShapeTest, TheTradeNumberIsTextOrAnIntegerWrittenOut) {
    EXPECT_EQ(ShopRepository::tradeNumberOf(WireJson("2024A")), QStringLiteral("2024A"));
    EXPECT_EQ(ShopRepository::tradeNumberOf(WireJson(12345)), QStringLiteral("12345"));
    // This integer is above 2^53 and odd, so a detour through a double would change its last
    // digits.
    EXPECT_EQ(ShopRepository::tradeNumberOf(WireJson(202501011200009001LL)), QStringLiteral("202501011200009001"));
    EXPECT_EQ(ShopRepository::tradeNumberOf(WireJson(12345.0)), QStringLiteral("12345"));
    // 9007199254740992 is 2^53, the largest double accepted. The next line's 2^54 is a whole
    // number too, but at that size neighbouring integers share one double, so the number meant can
    // no longer be told.
    EXPECT_EQ(ShopRepository::tradeNumberOf(WireJson(9007199254740992.0)), QStringLiteral("9007199254740992"));
    EXPECT_FALSE(ShopRepository::tradeNumberOf(WireJson(18014398509481984.0))) << "beyond 2^53";
    // A fraction, an object, a boolean and null all give no trade number, and the caller has to
    // treat that as a failed order.
    EXPECT_FALSE(ShopRepository::tradeNumberOf(WireJson(12.5)));
    EXPECT_FALSE(ShopRepository::tradeNumberOf(WireJson::object()));
    EXPECT_FALSE(ShopRepository::tradeNumberOf(WireJson(true)));
    EXPECT_FALSE(ShopRepository::tradeNumberOf(WireJson()));
}

TEST(PromoCodeRuleTest, WhiteSpaceGoesAndOnlyOneToSixtyFourAsciiLettersAndDigitsPass) {
    // White space inside the code goes as well as at the ends, so a code pasted in groups still
    // works.
    EXPECT_EQ(promoCodeOf(QStringLiteral(" AB 12 \t")), QStringLiteral("AB12"));
    // No value means the code is accepted; otherwise the result is a translation key and not the
    // text itself.
    EXPECT_FALSE(promoCodeError(QString(64, u'a')));
    EXPECT_EQ(promoCodeError(QString(65, u'a')), QStringLiteral("plans.checkout.promo.invalid"));
    EXPECT_EQ(promoCodeError(QStringLiteral("AB-12")), QStringLiteral("plans.checkout.promo.invalid"));
    // Ä is a letter in Unicode but not in ASCII, so a check based on Unicode letters would wrongly
    // let it through.
    EXPECT_EQ(promoCodeError(QStringLiteral("ÄB12")), QStringLiteral("plans.checkout.promo.invalid"));
    // Cleaning comes before checking, so blanks alone are reported as empty and not as invalid.
    EXPECT_EQ(promoCodeError(promoCodeOf(QStringLiteral("   "))), QStringLiteral("plans.checkout.promo.empty"));
}

TEST_F(PlanCheckoutTest, TheWalletsBestCouponFitsThePlanAndPeriodAndMustTakeSomethingOff) {
    FakeShop::Wallet& held = stack.serviceWallet();
    // Type 1 takes a fixed amount off and type 2 a percentage, and an empty limit list sets no
    // limit. USED9 would take off the most of the fixed coupons but is already used; PLAN4 and
    // YEARLY are each tied to one plan or one period, so that a wrong match shows up in the
    // results below.
    held.coupons = FakeJson::parse(R"([
        {"code": "USED9", "name": "", "type": 1, "value": 900, "state": "used", "limit_plan_ids": [], "limit_period": []},
        {"code": "PLAN4", "name": "", "type": 1, "value": 800, "state": "available", "limit_plan_ids": [4], "limit_period": []},
        {"code": "YEARLY", "name": "", "type": 2, "value": 50, "state": "available", "limit_plan_ids": [], "limit_period": ["year_price"]},
        {"code": "TEN", "name": "", "type": 2, "value": 10, "state": "available", "limit_plan_ids": [], "limit_period": []},
        {"code": "FLAT3", "name": "", "type": 1, "value": 300, "state": "available", "limit_plan_ids": [1, 3], "limit_period": ["month_price"]}
    ])");
    // The coupons were changed at the service, so the wallet has to fetch them before it can
    // choose.
    stack.drive(stack.wallet->refresh());
    const auto best = [&](const char* period, qint64 plan, qint64 amount) {
        const std::optional<Coupon> found = stack.wallet->bestCouponFor(QString::fromLatin1(period), plan, amount);
        return found ? found->code : QStringLiteral("none");
    };
    EXPECT_EQ(best("month_price", 1, 990), "FLAT3") << "300 beats 10 % of 990";
    EXPECT_EQ(best("month_price", 1, 5000), "TEN") << "500 beats 300";
    // Half of 9600 is 4800, against 960 from TEN; FLAT3 is limited to the monthly period.
    EXPECT_EQ(best("year_price", 1, 9600), "YEARLY");
    // PLAN4 takes off 800 and TEN 99. FLAT3 does not cover plan 4.
    EXPECT_EQ(best("month_price", 4, 990), "PLAN4");
    // TEN is the one coupon that fits plan 7 for a quarter, so with its discount at 0 there is
    // nothing left to offer.
    EXPECT_EQ(best("quarter_price", 7, 4), "none") << "10 % of 4 rounds to 0";
    EXPECT_EQ(best("month_price", 1, 0), "none");
}

TEST_F(PlanCheckoutTest, TheChecksBeforeAPurchaseStopOrAskInOrder) {
    // A partner whose benefit equals the plan's, then one whose rate would drop.
    account().promoter = true;
    // Plan 11 gives a discount of 20 and a rate of 30, the same as the account has now, so buying
    // it would gain nothing and the flow stops with a warning.
    account().promoterPlanId = 11;
    account().planBenefitDiscount = 20;
    account().planBenefitCommissionRate = 30;
    // The account belongs to the fake service, so each change to it has to be loaded before the
    // next checkout can see it.
    loadUser();
    open(11, PeriodKey::month);
    EXPECT_TRUE(flowDone());
    EXPECT_EQ(lastToast(), "warning: " + tr("plans.partner.noUpgrade"));
    EXPECT_EQ(stack.requestsTo(kPreviewPath), 0) << "nothing is priced";

    // Now the discount would rise from 10 to 20 while the rate would fall from 40 to 30. A mixed
    // result is left to the user, so a dialog names all four numbers.
    account().planBenefitDiscount = 10;
    account().planBenefitCommissionRate = 40;
    loadUser();
    open(11, PeriodKey::month);
    ASSERT_TRUE(dialog());
    const QStringList asked = dialogTexts();
    EXPECT_TRUE(asked.contains(tr("plans.partner.mixedChange.title")));
    EXPECT_TRUE(
        asked.contains(appText("plans.partner.mixedChange.body",
                               {{"curDiscount", "10"}, {"curRate", "40"}, {"newDiscount", "20"}, {"newRate", "30"}})))
        << asked.join(" | ").toStdString();
    EXPECT_EQ(dialog()->confirmButton()->label(), tr("common.continue"));
    cancelDialog();
    EXPECT_TRUE(flowDone());
    EXPECT_FALSE(sheet());

    // A better benefit on both counts asks nothing.
    account().planBenefitDiscount = 5;
    account().planBenefitCommissionRate = 10;
    loadUser();
    open(11, PeriodKey::month);
    EXPECT_FALSE(dialog());
    EXPECT_TRUE(sheet());
    closeModals();
    // Ends the partner state, so the checks for pack plans below start from an ordinary account.
    account().promoter = false;
    account().promoterPlanId.reset();

    // A change of pack plan while the site turns changes off.
    setSite("plan_change_enable", 0);
    loadUser();
    open(1, PeriodKey::month);
    EXPECT_TRUE(flowDone());
    EXPECT_EQ(lastToast(), "warning: " + tr("plans.change.disabled"));
    // Left off, it would stop the changes below before their question appears.
    setSite("plan_change_enable", 1);

    // The change question's message.
    struct Change {
        bool lifelong;
        qint64 plan;
        PeriodKey period;
        int surplus;
        const char* message;
    };
    // A lifelong plan decides the message first: the second case has surplus on and still gets the
    // text for leaving a lifelong plan. For a plan that is not lifelong, the site's surplus
    // setting chooses between the last two texts.
    const Change changes[] = {
        {true, 7, PeriodKey::forever_, 0, "plans.change.foreverToForever"},
        {true, 1, PeriodKey::month, 1, "plans.change.fromForever"},
        {false, 1, PeriodKey::month, 1, "plans.change.surplusOn"},
        {false, 4, PeriodKey::year, 0, "plans.change.surplusOff"},
    };
    for (const Change& change : changes) {
        account().plan.lifelong = change.lifelong;
        setSite("surplus_enable", change.surplus);
        loadUser();
        open(change.plan, change.period);
        ASSERT_TRUE(dialog()) << change.message;
        EXPECT_TRUE(dialogTexts().contains(tr("plans.change.title")));
        EXPECT_TRUE(dialogTexts().contains(tr(change.message))) << change.message;
        // Ends this flow and closes its dialog, so the next case can't find the old one on top.
        cancelDialog();
        EXPECT_TRUE(flowDone());
        EXPECT_FALSE(sheet());
    }
    account().plan.lifelong = false;
    loadUser();
    open(1, PeriodKey::month);
    confirmDialog();
    // The sheet follows some time after the confirmation, since the flow still has work to do in
    // between.
    stack.waitFor([&] { return sheet() != nullptr; });
    EXPECT_TRUE(sheet()) << "a confirmed change goes on to the sheet";
    closeModals();
}

TEST_F(PlanCheckoutTest, TheUsersOwnPlanThatCannotBeRenewedOpensNothing) {
    FakeJson plans = stack.envelope.service.shop().plans();
    // The list is a copy, so the changed version has to be handed back with setPlans() before it
    // has an effect.
    for (FakeJson& plan : plans)
        if (plan["id"] == 3) plan["renew"] = 0;
    stack.envelope.service.shop().setPlans(plans);
    loadUser();
    int opened = 0;
    open(3, PeriodKey::month, [&opened] { ++opened; });
    EXPECT_TRUE(flowDone());
    EXPECT_EQ(lastToast(), "warning: " + tr("plans.renew.notRenewable"));
    EXPECT_FALSE(sheet());
    // The callback belongs to a sheet that really opened, so a refused renewal must not run it.
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(stack.requestsTo(kPreviewPath), 0);
}

TEST_F(PlanCheckoutTest, APreviewPastEightSecondsOpensTheSheetAtThePriceWhichPreviewsOnceMore) {
    loadUser();
    const Plan plan = planOf(3);
    FakeAnswer slow = FakeAnswer::ok(FakeJson{{"original_amount", 1}, {"total_amount", 1}});
    slow.delay = 3s;
    stack.envelope.service.setAnswer(QString::fromLatin1(kPreviewPath), slow, 1);
    // The sheet's own preview answers a little later, so the sheet is seen without one first.
    FakeAnswer later = FakeAnswer::ok(FakeJson{{"original_amount", 1750}, {"total_amount", 1750}});
    later.delay = 2s;
    stack.envelope.service.setAnswer(QString::fromLatin1(kPreviewPath), later, 1);
    int opened = 0;
    // Started without open(), which would wait until the sheet is there and so skip the time
    // before it.
    TaskProbe<void> flow(openPlanCheckout(plan, PeriodKey::month, 1800, Qt::blue, [&opened] { ++opened; }));
    ASSERT_TRUE(stack.waitFor([&] { return stack.requestsTo(kPreviewPath) == 1; }));
    settle(7900ms);
    EXPECT_FALSE(sheet()) << "still within 8 s";
    settle(200ms);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(previewBodies().first(), (FakeJson{{"plan_id", 3}, {"period", "month_price"}}));
    // Until its own preview answers, the price stands for both.
    EXPECT_FALSE(sheet()->preview());
    EXPECT_EQ(sheet()->total(), 1800);
    ASSERT_TRUE(stack.waitFor([&] { return sheet()->preview().has_value(); }));
    EXPECT_EQ(stack.requestsTo(kPreviewPath), 2);
    // 1750 differs from both the given price of 1800 and the first answer's 1, so the figure tells
    // which source the sheet used.
    EXPECT_EQ(sheet()->subtotal(), 1750) << "the sheet's own preview, not the late first one";
}

TEST_F(PlanCheckoutTest, AWalletCouponIsAppliedWhenItTakesSomethingOffAndNotWhenItRoundsToNothing) {
    // The two prices lie on either side of the rounding: 1 % of 40 is 0.4 and becomes 0, while 1 %
    // of 990 is 9.9 and becomes 10.
    usePlans(R"([
        {"id": 21, "name": "Tiny", "sort": 1, "transfer_enable": 5, "device_limit": 1, "renew": 1,
         "month_price": 40, "plan_type": 0},
        {"id": 22, "name": "Small", "sort": 2, "transfer_enable": 10, "device_limit": 1, "renew": 1,
         "month_price": 990, "plan_type": 0}
    ])");
    stack.serviceWallet().coupons = FakeJson::parse(
        R"([{"code": "ONEPCT", "name": "One percent", "type": 2, "value": 1, "state": "available",
             "limit_plan_ids": [], "limit_period": []}])");
    stack.drive(stack.wallet->refresh());
    loadUser();

    open(21, PeriodKey::month);
    // Both purchases move the account to another plan, so the change question has to be confirmed
    // before the sheet appears.
    confirmDialog();
    ASSERT_TRUE(stack.waitFor([&] { return sheet() && sheet()->preview(); }));
    EXPECT_FALSE(sheet()->appliedCode());
    // Looks at each preview sent, because a useless coupon must be left out of the first one and
    // not merely dropped later.
    for (const FakeJson& body : previewBodies()) EXPECT_FALSE(body.contains("coupon_code"));
    closeModals();
    // Empties the record, so the bodies read below belong to the second checkout.
    stack.envelope.service.clearRequests();

    open(22, PeriodKey::month);
    confirmDialog();
    ASSERT_TRUE(stack.waitFor([&] { return sheet() && sheet()->appliedCode(); }));
    EXPECT_EQ(*sheet()->appliedCode(), "ONEPCT");
    EXPECT_EQ(previewBodies().last(),
              (FakeJson{{"plan_id", 22}, {"period", "month_price"}, {"coupon_code", "ONEPCT"}}));
    EXPECT_EQ(sheet()->promoField()->appliedCode(), QStringLiteral("ONEPCT")) << "the field shows it applied";
    // 990 less the rounded discount of 10.
    EXPECT_EQ(sheet()->total(), 980);
    EXPECT_TRUE(stack.toasts.shown.filter("success").isEmpty()) << "the automatic coupon makes no toast";
}

TEST_F(PlanCheckoutTest, APromoCodeIsCheckedBeforeItIsSentAndARefusalKeepsPreviewAndCode) {
    loadUser();
    open(3, PeriodKey::year);
    ASSERT_TRUE(stack.waitFor([&] { return sheet() && sheet()->preview(); }));
    PromoCodeField* field = sheet()->promoField();
    ASSERT_TRUE(field);
    // Taken after the opening preview, so a later difference can come from the typed codes alone.
    const int before = stack.requestsTo(kPreviewPath);
    // The pause after the click gives a request time to go out, so the unchanged count below means
    // something.
    const auto apply = [&](const QString& typed) {
        field->field()->setText(typed);
        click(field->applyButton());
        settle(100ms);
    };
    struct Refused {
        QString typed;
        const char* error;
    };
    const Refused refused[] = {
        {QString(), "plans.checkout.promo.empty"},
        {QStringLiteral("  \t "), "plans.checkout.promo.empty"},
        {QString(65, u'A'), "plans.checkout.promo.invalid"},
        {QStringLiteral("AB-12"), "plans.checkout.promo.invalid"},
        {QStringLiteral("ÀB12"), "plans.checkout.promo.invalid"},
    };
    for (const Refused& r : refused) {
        apply(r.typed);
        EXPECT_EQ(field->errorText(), tr(r.error)) << r.typed.toStdString();
        // The error also takes the place of the hint, so the two texts have to agree.
        EXPECT_EQ(field->hintText(), tr(r.error));
    }
    EXPECT_EQ(stack.requestsTo(kPreviewPath), before) << "nothing bad is sent";

    // A copy, because the sheet's own preview could be replaced by the answer to the next request.
    const OrderPreview shown = *sheet()->preview();
    field->field()->setText(QStringLiteral(" AB 12 "));
    // Clicked directly and not through apply(), whose pause could let the answer arrive before the
    // busy state is checked.
    click(field->applyButton());
    EXPECT_TRUE(field->isBusy());
    EXPECT_TRUE(field->applyButton()->isBusy()) << "the apply button spins";
    ASSERT_TRUE(stack.waitFor([&] { return !field->isBusy(); }));
    EXPECT_EQ(previewBodies().last(), (FakeJson{{"plan_id", 3}, {"period", "year_price"}, {"coupon_code", "AB12"}}));
    // AB12 passes the local rule, so the refusal comes from the service and its own words are
    // shown in the field.
    EXPECT_EQ(field->errorText(), QStringLiteral("This coupon code does not exist"));
    EXPECT_FALSE(sheet()->appliedCode());
    // A refused code leaves the old total in place, so the user can still buy at the price shown.
    EXPECT_EQ(sheet()->preview()->totalAmount, shown.totalAmount);

    apply(QString(64, u'B'));
    ASSERT_TRUE(stack.waitFor([&] { return !field->isBusy(); }));
    EXPECT_EQ(previewBodies().last()["coupon_code"], std::string(64, 'B')) << "64 characters are sent";

    apply(QStringLiteral("PRO15"));
    ASSERT_TRUE(stack.waitFor([&] { return field->appliedCode().has_value(); }));
    EXPECT_EQ(sheet()->appliedCode(), QStringLiteral("PRO15"));
    EXPECT_EQ(field->appliedText(), tr("plans.checkout.promo.appliedCode", "code", "PRO15"));
    EXPECT_EQ(lastToast(), "success: " + tr("plans.checkout.promo.applied"));
    // Amounts are in hundredths: 16800 - 1500 = 15300, and the 1500 appears as -¥15.00 in the
    // summary row.
    EXPECT_EQ(sheet()->total(), 16800 - 1500);
    EXPECT_TRUE(rows(sheet()->summaryLines()).contains("¥15 off Pro and Ultra = -¥15.00"))
        << rows(sheet()->summaryLines()).join(" | ").toStdString();

    // Removing the code asks for a new preview without it, and the full 16800 comes from that
    // answer.
    click(field->removeButton());
    ASSERT_TRUE(stack.waitFor([&] { return sheet()->total() == 16800; }));
    EXPECT_FALSE(sheet()->appliedCode());
    EXPECT_FALSE(previewBodies().last().contains("coupon_code"));
}

TEST_F(PlanCheckoutTest, TheBreakdownShowsTheServicesLinesOrOnlySubtotalAndTotal) {
    // 10 % of 1800 is 180, which leaves 1620; the balance of 500 then brings the total to 1120.
    // The service counts this out, and the rows follow the order of its lines.
    account().discount = 10;
    account().balance = 500;
    loadUser();
    open(3, PeriodKey::month);
    ASSERT_TRUE(stack.waitFor([&] { return sheet() && sheet()->preview(); }));
    EXPECT_EQ(rows(sheet()->summaryLines()),
              (QStringList{tr("plans.checkout.subtotal") + " = ¥18.00",
                           tr("order.adjust.personal.rate", "pct", "10") + " = -¥1.80",
                           tr("order.adjust.balance") + " = -¥5.00", tr("plans.checkout.total") + " = ¥11.20"}));
    // The button has to carry the total after all deductions and not the plan's price.
    EXPECT_EQ(sheet()->buyButton()->price(), 1120);
    closeModals();

    stack.envelope.service.setAnswer(QString::fromLatin1(kPreviewPath),
                                     FakeAnswer::ok(FakeJson{{"original_amount", 1800}, {"total_amount", 1700}}));
    open(3, PeriodKey::month);
    ASSERT_TRUE(stack.waitFor([&] { return sheet() && sheet()->preview(); }));
    // The answer has no lines for the difference of 100, and the sheet does not invent one.
    EXPECT_EQ(rows(sheet()->summaryLines()),
              (QStringList{tr("plans.checkout.subtotal") + " = ¥18.00", tr("plans.checkout.total") + " = ¥17.00"}));
    closeModals();

    // Drops the answer set above, so the next preview gets the new one.
    stack.envelope.service.clearAnswers();
    // The type is unknown and the label empty, yet the row must appear, or the step from 1800 to
    // 1750 would go unexplained.
    stack.envelope.service.setAnswer(QString::fromLatin1(kPreviewPath),
                                     FakeAnswer::ok(FakeJson::parse(R"({"original_amount": 1800, "total_amount": 1750,
            "adjustments": [{"type": "loyalty", "amount": -50, "label": ""}]})")));
    open(3, PeriodKey::month);
    ASSERT_TRUE(stack.waitFor([&] { return sheet() && sheet()->preview(); }));
    EXPECT_TRUE(rows(sheet()->summaryLines()).contains(tr("order.adjust.unknown") + " = -¥0.50"))
        << rows(sheet()->summaryLines()).join(" | ").toStdString();
}

TEST_F(PlanCheckoutTest, BuyingOpensTheNewestPendingOrderInsteadOfMakingOne) {
    loadUser();
    ASSERT_EQ(stack.orderHistory()[0]["status"], 0) << "the seeded history starts with a pending order";
    // Read before the purchase, so the route is compared with the order that was already there.
    const QString pending = QString::fromStdString(stack.orderHistory()[0]["trade_no"].get<std::string>());
    open(3, PeriodKey::month);
    ASSERT_TRUE(stack.waitFor([&] { return sheet() && sheet()->preview(); }));
    click(sheet()->buyButton());
    // Checked right after the click, before an answer can arrive: the sheet has to lock at once to
    // keep out a second purchase.
    EXPECT_TRUE(sheet()->isBusy());
    EXPECT_TRUE(sheet()->buyButton()->isBusy()) << "the buy button spins";
    ASSERT_TRUE(stack.waitFor([&] { return !navigator.pushed.isEmpty(); }));
    settle(400ms);
    // An existing order opens its detail page, while a newly made one opens the checkout page.
    EXPECT_EQ(navigator.pushed, QStringList{"/orders/detail/" + pending});
    EXPECT_EQ(lastToast(), "success: " + tr("plans.checkout.pendingExists"));
    EXPECT_EQ(stack.requestsTo(kSavePath), 0);
    EXPECT_FALSE(sheet()) << "the sheet closed";
}

TEST_F(PlanCheckoutTest, AnOlderPendingOrderDoesNotBlockAndTheNewOrderOpensItsCheckout) {
    loadUser();
    // Marks the newest order as paid and leaves the one behind it pending, since the rule looks at
    // the newest order alone.
    stack.orderHistory()[0]["status"] = 3;
    ASSERT_EQ(stack.orderHistory()[1]["status"], 0) << "an older pending order";
    open(4, PeriodKey::quarter);
    // Plan 4 is not the account's own plan, so the change question comes first.
    confirmDialog();
    ASSERT_TRUE(stack.waitFor([&] { return sheet() && sheet()->preview(); }));
    click(sheet()->buyButton());
    ASSERT_TRUE(stack.waitFor([&] { return !navigator.pushed.isEmpty(); }));
    ASSERT_EQ(stack.requestsTo(kSavePath), 1);
    EXPECT_EQ(stack.envelope.requestsTo(kSavePath).first().opened,
              (FakeJson{{"plan_id", 4}, {"period", "quarter_price"}}));
    // Read after the save, because the new order is put at the front of the history.
    const FakeJson& made = stack.orderHistory()[0];
    EXPECT_EQ(made["status"], 0);
    EXPECT_EQ(made["plan_id"], 4);
    EXPECT_TRUE(made["expires_at"].is_number());
    EXPECT_EQ(navigator.pushed,
              QStringList{"/orders/checkout/" + QString::fromStdString(made["trade_no"].get<std::string>())});

    // A trade number sent as a number, and an answer of another shape.
    closeModals();
    navigator.pushed.clear();
    // The order just made is pending and the newest, so without this the next purchase would open
    // it instead of saving.
    settleOpenOrders();
    // The service answers with a bare number here and adds no order to its history, so the third
    // purchase below isn't blocked either.
    stack.envelope.service.setAnswer(QString::fromLatin1(kSavePath), FakeAnswer::ok(12345), 1);
    open(3, PeriodKey::month);
    ASSERT_TRUE(stack.waitFor([&] { return sheet() && sheet()->preview(); }));
    click(sheet()->buyButton());
    ASSERT_TRUE(stack.waitFor([&] { return !navigator.pushed.isEmpty(); }));
    EXPECT_EQ(navigator.pushed, QStringList{"/orders/checkout/12345"});

    closeModals();
    navigator.pushed.clear();
    // An object yields no trade number. There is then no order to open, so the flow reports the
    // general error and pushes nothing.
    stack.envelope.service.shop().saveShape = FakeShop::SaveShape::object;
    open(3, PeriodKey::month);
    ASSERT_TRUE(stack.waitFor([&] { return sheet() && sheet()->preview(); }));
    click(sheet()->buyButton());
    ASSERT_TRUE(stack.waitFor([&] { return !sheet()->isBusy(); }));
    EXPECT_EQ(lastToast(), "error: " + tr("error.generic"));
    EXPECT_TRUE(navigator.pushed.isEmpty());
    EXPECT_TRUE(sheet()) << "the sheet stays usable";
    // The lock has to be lifted after the failure, or the user would have to reopen the sheet to
    // try again.
    EXPECT_TRUE(sheet()->buyButton()->isTapEnabled());
}

TEST_F(PlanCheckoutTest, AFailedLookupIsAnErrorToastAndTheSheetStaysUsable) {
    loadUser();
    open(3, PeriodKey::month);
    ASSERT_TRUE(stack.waitFor([&] { return sheet() && sheet()->preview(); }));
    // Set after the sheet has its preview, so the lookup of open orders is the one request that
    // fails.
    stack.envelope.service.setAnswer(
        QString::fromLatin1(kFetchOrdersPath),
        FakeAnswer::error(503, QStringLiteral("MAINTENANCE"), QStringLiteral("Orders are unavailable")), 1);
    click(sheet()->buyButton());
    ASSERT_TRUE(stack.waitFor([&] { return !sheet()->isBusy(); }));
    EXPECT_EQ(lastToast(), "error: Orders are unavailable");
    // A failed lookup must not count as having no pending order, because saving now could make a
    // second one.
    EXPECT_EQ(stack.requestsTo(kSavePath), 0);
    EXPECT_TRUE(navigator.pushed.isEmpty());
}

TEST_F(PlanCheckoutTest, ADoubleClickWhileThePaymentCheckWaitsMakesOneOrder) {
    loadUser();
    // With a pending order left, the purchase would end at that order and the number of saves
    // would prove nothing.
    settleOpenOrders();
    open(3, PeriodKey::month);
    ASSERT_TRUE(stack.waitFor([&] { return sheet() && sheet()->preview(); }));
    // The subscription has ended: the check disconnects before the purchase.
    UserSubscription ended = *stack.account.user->subscription();
    ended.expiredAt = stack.envelope.time->epochSeconds() - 60;
    stack.account.user->publishSubscription(ended);
    // The disconnect takes a while, which holds the first purchase open long enough for the second
    // click to fall inside it.
    auto connection = std::make_shared<SlowDisconnect>();
    ServiceRegistry::instance().put<VpnConnectionInterface>(connection);
    click(sheet()->buyButton());
    // No settling in between, so the second click arrives while the first purchase is still
    // waiting.
    click(sheet()->buyButton());
    settle(100ms);
    EXPECT_EQ(connection->disconnects, 1) << "the second click starts nothing";
    // Lets the slow disconnect finish, so a second purchase that had slipped through would have
    // time to save as well.
    settle(2s);
    ASSERT_TRUE(stack.waitFor([&] { return !navigator.pushed.isEmpty(); }));
    EXPECT_EQ(stack.requestsTo(kSavePath), 1);
    EXPECT_EQ(navigator.pushed.size(), 1);
    // The fixture does not know of this entry, so the test removes it from the shared registry
    // itself.
    ServiceRegistry::instance().remove<VpnConnectionInterface>();
}

}  // namespace
