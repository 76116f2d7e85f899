/*
 * Checks the subscription rules as plain arithmetic, then the cards that show them. The facts
 * tests feed SubscriptionFacts::of, daysLeft and the banner text with fixed times. The card tests
 * publish a subscription into the user controller, let the card choose a body for it, read that
 * body and click it. A publish can replace the body, so the tests fetch content() again after it.
 * Clicks end in RecordingPlans for sheets or in RecordedTabs for tab switches; repeated sheet
 * clicks need a settle between them, since a guard lets one action through per frame.
 */
#include "connection/home_ui_fixture.h"
#include "core/frame_scheduler.h"

#include "account/ui/subscription_info_row.h"
#include "core/app_format.h"
#include "core/in_flight_guard.h"
#include "core/route_scope.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/skeleton_block.h"
#include "home/main_shell_controller.h"
#include "home/main_shell_interface.h"
#include "home/shell_route_dependencies.h"
#include "shop/format_countdown_clock.h"
#include "shop/plan_catalog_interface.h"
#include "shop/plan_sheets_interface.h"
#include "shop/subscription_facts.h"
#include "shop/ui/expired_plan_body.h"
#include "shop/ui/expiring_soon_banner.h"
#include "shop/ui/no_plan_body.h"
#include "shop/ui/plan_name_chip.h"
#include "shop/ui/subscription_detail_card.h"
#include "shop/ui/subscription_status_body.h"
#include "shop/ui/subscription_summary_card.h"
#include "shop/ui/traffic_alert_row.h"
#include "shop/ui/traffic_bar.h"

using namespace std::chrono_literals;

namespace {

// In seconds, the unit of expiredAt and of the clock.
constexpr qint64 kDay = 86'400;

// Defaults to a renewable plan with id 3, which is where "renew 3" in the recorded calls comes
// from. Pass 0 as renew for a plan that cannot be renewed, and an unset expiredAt for one without
// an end of its own.
UserSubscription subscriptionOf(qint64 allowance, qint64 used, std::optional<qint64> expiredAt, int renew = 1,
                                std::optional<qint64> resetDay = 12) {
    UserSubscription subscription;
    subscription.planId = 3;
    subscription.plan = UserPlan{QStringLiteral("Pro 100 GB"), std::nullopt, renew};
    subscription.transferEnable = allowance;
    // Spreads the use over both counters without losing a byte to the division: 899 becomes 224
    // and 675. Facts that read one counter alone would fail.
    subscription.u = used / 4;
    subscription.d = used - used / 4;
    subscription.expiredAt = expiredAt;
    subscription.resetDay = resetDay;
    return subscription;
}

TEST(SubscriptionFactsTest, DaysLeftRoundsWholeSecondsUp) {
    const qint64 now = 1'741'356'309;
    struct Case {
        std::optional<qint64> end;
        qint64 days;
    };
    // Any begun day counts whole: one second left is 1 day, a day and a second is 2, and 2.5 days
    // are 3. An unset end and one that has passed, or is just now, give 0.
    const Case cases[] = {{std::nullopt, 0},
                          {now - 10, 0},
                          {now, 0},
                          {now + 1, 1},
                          {now + kDay, 1},
                          {now + kDay + 1, 2},
                          {now + kDay * 5 / 2, 3},
                          {now + 3 * kDay, 3},
                          {now + 3 * kDay + 1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end ? *c.end - now : -1);
        EXPECT_EQ(daysLeft(c.end, now), c.days);
    }
}

TEST(SubscriptionFactsTest, TrafficSharesAreComparedInWholeBytes) {
    const qint64 now = 1'741'356'309;
    struct Case {
        const char* name;
        qint64 allowance;
        qint64 used;
        bool limited;
        bool depleted;
        bool low;
        TrafficTone tone;
        int usedPercent;
    };
    // The limits belong to the worse side: of 1,000 bytes, 251 left is brand and 250 is amber, 101
    // left is amber and 100 is error and low. With 30 bytes the tenth is 3, met exactly by 27
    // used. Percentages round half up, so 455 used gives 46. Low and depleted exclude each other:
    // nothing left is depleted and not low.
    const Case cases[] = {
        {"unlimited", 0, 5'000, false, false, false, TrafficTone::brand, 0},
        {"a negative allowance is unlimited", -1, 5'000, false, false, false, TrafficTone::brand, 0},
        {"plenty", 1'000, 400, true, false, false, TrafficTone::brand, 40},
        {"just above a quarter", 1'000, 749, true, false, false, TrafficTone::brand, 75},
        {"exactly a quarter", 1'000, 750, true, false, false, TrafficTone::amber, 75},
        {"just above a tenth", 1'000, 899, true, false, false, TrafficTone::amber, 90},
        {"exactly a tenth", 1'000, 900, true, false, true, TrafficTone::error, 90},
        {"a tenth of an odd allowance", 30, 27, true, false, true, TrafficTone::error, 90},
        {"half a percent rounds up", 1'000, 455, true, false, false, TrafficTone::brand, 46},
        {"used up", 1'000, 1'000, true, true, false, TrafficTone::error, 100},
        {"over the allowance", 1'000, 1'500, true, true, false, TrafficTone::error, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nine days to the end keeps the expiry rules out of play; just the traffic differs
        // between rows.
        const SubscriptionFacts facts =
            SubscriptionFacts::of(subscriptionOf(c.allowance, c.used, now + 9 * kDay), std::nullopt, now);
        EXPECT_EQ(facts.limited, c.limited);
        EXPECT_EQ(facts.depleted, c.depleted);
        EXPECT_EQ(facts.lowTraffic, c.low);
        EXPECT_EQ(facts.trafficTone, c.tone);
        EXPECT_EQ(facts.usedPercent, c.usedPercent);
        EXPECT_GE(facts.remainingBytes, 0);
        if (!c.limited) {
            EXPECT_EQ(facts.remainingText, appText("home.sub.unlimited"));
            EXPECT_EQ(facts.remainingFraction, 1.0);
        } else {
            // Use beyond the allowance stops at zero: 1,500 of 1,000 leaves 0, not -500.
            EXPECT_EQ(facts.remainingBytes, std::max<qint64>(0, c.allowance - c.used));
            EXPECT_EQ(facts.remainingText, formatBytes(facts.remainingBytes));
        }
    }
}

// The counters come from the service: their sum may not fit in 64 bits and
// then lies beyond every allowance (or below nothing) instead of wrapping.
TEST(SubscriptionFactsTest, CountersWhoseSumPassesSixtyFourBitsStopAtTheBounds) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const qint64 now = 1'741'356'309;
    struct Case {
        const char* name;
        qint64 u;
        qint64 d;
        qint64 allowance;
        bool depleted;
        qint64 remaining;
    };
    // kMax / 2 + 1 is 2^62, and two of them make 2^63, one past the largest value; wrapped, the
    // sum would turn negative and look like no use at all. kMax + kMin fits, but it is -1, which
    // counts as nothing used and leaves the full 1,000.
    const Case cases[] = {
        {"both at the top", kMax, kMax, 1'000, true, 0},
        {"each past half", kMax / 2 + 1, kMax / 2 + 1, kMax, true, 0},
        {"just the top", kMax, 0, kMax, true, 0},
        {"both at the bottom", kMin, kMin, 1'000, false, 1'000},
        {"one of each end", kMax, kMin, 1'000, false, 1'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The helper gets 0 and the counters are set afterwards, since a single used value cannot
        // describe a sum past 64 bits.
        UserSubscription subscription = subscriptionOf(c.allowance, 0, now + 9 * kDay);
        subscription.u = c.u;
        subscription.d = c.d;
        const SubscriptionFacts facts = SubscriptionFacts::of(subscription, std::nullopt, now);
        EXPECT_EQ(facts.depleted, c.depleted);
        EXPECT_EQ(subscription.isTrafficUsedUp(), c.depleted);
        EXPECT_EQ(facts.remainingBytes, c.remaining);
        EXPECT_EQ(facts.usedPercent, c.depleted ? 100 : 0);
        EXPECT_EQ(facts.remainingText, formatBytes(c.remaining));
    }
}

TEST(SubscriptionFactsTest, EndTimesResetsAndRenewal) {
    const qint64 now = 1'741'356'309;
    UserInfo pastAccount;
    pastAccount.expiredAt = now - kDay;
    struct Case {
        const char* name;
        std::optional<qint64> expiredAt;
        std::optional<UserInfo> info;
        bool expired;
        bool soon;
    };
    // The account's end matters when the subscription has none of its own; an end of 0 is a value,
    // read as no expiry, and keeps the account out. The end second itself is not yet expired, one
    // second later is. Soon reaches to exactly 3 days, 259,200 s, and stops at 259,201.
    const Case cases[] = {
        {"none, no account", std::nullopt, std::nullopt, false, false},
        {"none, the account's ended", std::nullopt, pastAccount, true, false},
        {"0", 0, pastAccount, false, false},
        {"a second ago", now - 1, std::nullopt, true, false},
        {"now", now, std::nullopt, false, false},
        {"2.5 days", now + kDay * 5 / 2, std::nullopt, false, true},
        {"3 days", now + 3 * kDay, std::nullopt, false, true},
        {"3 days and a second", now + 3 * kDay + 1, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SubscriptionFacts facts = SubscriptionFacts::of(subscriptionOf(100, 10, c.expiredAt), c.info, now);
        EXPECT_EQ(facts.expired, c.expired);
        EXPECT_EQ(facts.expiringSoon, c.soon);
        // An end that is unset or below 1 reads as no expiry, even in the row where the account's
        // end makes the plan expired.
        const QString expiry =
            !c.expiredAt || *c.expiredAt < 1 ? appText("home.sub.noExpiry") : formatDateOrDash(c.expiredAt);
        EXPECT_EQ(facts.expiryText, expiry) << "the account's end is never shown";
    }

    // A negative day count is treated like an unset one; 0 means the reset is today.
    const struct {
        std::optional<qint64> resetDay;
        QString text;
    } resets[] = {{std::nullopt, appText("home.sub.resetNone")},
                  {-1, appText("home.sub.resetNone")},
                  {0, appText("home.sub.resetToday")},
                  {5, appText("home.sub.resetIn", {{"days", "5"}})}};
    for (const auto& r : resets)
        EXPECT_EQ(SubscriptionFacts::of(subscriptionOf(100, 1, now + kDay, 1, r.resetDay), {}, now).resetText, r.text);

    EXPECT_FALSE(SubscriptionFacts::of(subscriptionOf(100, 1, now + kDay, 0), {}, now).renewable);
    UserSubscription planless = subscriptionOf(100, 1, now + kDay);
    planless.plan.reset();
    EXPECT_TRUE(SubscriptionFacts::of(planless, {}, now).renewable) << "no plan counts as renewable";
}

TEST(SubscriptionFactsTest, TheBannerCountsDaysThenTheLastDayByTheClock) {
    struct Case {
        qint64 left;
        QString text;
    };
    // At zero or below the text is empty. Up to and including a full day the clock runs, with
    // hours from 3,600 s on; beyond it days are rounded up, so 86,401 s reads 2 days and the text
    // goes from 2 days straight to 24:00:00.
    const Case cases[] = {
        {-5, ""},
        {0, ""},
        {1, appText("home.sub.expiring.countdown", {{"time", "00:01"}})},
        {3'599, appText("home.sub.expiring.countdown", {{"time", "59:59"}})},
        {3'600, appText("home.sub.expiring.countdown", {{"time", "01:00:00"}})},
        {kDay, appText("home.sub.expiring.countdown", {{"time", "24:00:00"}})},
        {kDay + 1, appText("home.sub.expiring.days", {{"days", "2"}})},
        {kDay * 5 / 2, appText("home.sub.expiring.days", {{"days", "3"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        EXPECT_EQ(ExpiringSoonBanner::textFor(c.left), c.text);
    }
    EXPECT_EQ(formatCountdownClock(3'599), "59:59");
    EXPECT_EQ(formatCountdownClock(3'600), "01:00:00");
}

// The plans area's sheets as the cards reach them.
class RecordingPlans final : public PlanCatalogInterface, public PlanSheetsInterface {
public:
    bool hasPlan(qint64) const override { return true; }
    QCoro::Task<> reload() override { co_return; }
    // Each call becomes one line with its arguments, such as "renew 3", so a test compares kind,
    // plan and order at once.
    void openRenewSheet(qint64 planId) override { calls << "renew " + QString::number(planId); }
    void showTrafficDepletedSheet() override { calls << "depleted"; }
    void openResetPackSheet(qint64 planId, qint64 days) override {
        calls << "reset " + QString::number(planId) + " " + QString::number(days);
    }
    QStringList calls;
};

// The tabs the shell was switched to, away from home; each switch is
// undone at once, so a second switch to the same tab counts again.
struct RecordedTabs {
    QList<int> tabs;
};

// The cards over the home controller, their data published into the user
// controller as a refresh would.
class SubscriptionCardsTest : public HomeUiTest {
protected:
    void SetUp() override {
        // The plan fakes are registered before the shell scope is entered and removed after it is
        // left, so what the scope makes can reach them throughout. One object serves both
        // interfaces, and its calls land in one list.
        HomeUiTest::SetUp();
        ServiceRegistry::instance().put<PlanCatalogInterface>(plans);
        ServiceRegistry::instance().put<PlanSheetsInterface>(plans);
        addShellRouteDependencies(m_shellScope);
        m_shellScope.enter();
        auto& controller = ServiceRegistry::instance().get<MainShellController>();
        // The controller is also the context object, so Qt drops the connection with it and the
        // captured reference cannot outlive it.
        QObject::connect(&controller, &MainShellController::currentTabChanged, &controller,
                         [this, &controller](int tab) {
                             // switchTab below raises this signal again for the home tab;
                             // returning here keeps that switch out of the record and ends the
                             // recursion.
                             if (tab == MainShellInterface::kHomeTab) return;
                             shell->tabs << tab;
                             controller.switchTab(MainShellInterface::kHomeTab);
                         });
    }
    void TearDown() override {
        m_shellScope.leave();
        ServiceRegistry::instance().remove<PlanSheetsInterface>();
        ServiceRegistry::instance().remove<PlanCatalogInterface>();
        HomeUiTest::TearDown();
    }
    qint64 now() const { return Clock::instance().epochSeconds(); }
    void publish(const UserSubscription& subscription) {
        s().account.user->publishSubscription(subscription);
        pump();
    }
    template <typename Card>
    Card* show(Card* card, int width = 560) {
        // setParent hides a widget, hence the show() afterwards. The height comes from the content
        // the card has now; a later publish can need another, and the caller has to resize then.
        // The window owns the card from here on.
        card->setParent(window.get());
        card->setGeometry(10, 10, width, card->sizeHint().height());
        card->show();
        settle(32ms);
        return card;
    }
    template <typename T>
    T* find(QWidget* card) const {
        // Searches all depths and gives null when there is none. Call it again after a publish, as
        // the widget found before may be gone with its body.
        return card->findChild<T*>();
    }

    std::shared_ptr<RecordingPlans> plans = std::make_shared<RecordingPlans>();
    std::shared_ptr<RecordedTabs> shell = std::make_shared<RecordedTabs>();

private:
    RouteScope m_shellScope;
};

TEST_F(SubscriptionCardsTest, TheSummaryCardPicksItsBodyAndItsRowsFromTheSubscription) {
    struct Case {
        const char* name;
        UserSubscription subscription;
        SubscriptionCardContent content;
        bool bar;
        const char* alert;  // "", "low" or "depleted"
        bool banner;
        const char* action;
    };
    const qint64 t = now();
    // Either missing piece is enough for the no-plan body: here the id goes while the plan stays,
    // and below the other way round.
    UserSubscription noPlanId = subscriptionOf(100, 1, t + 9 * kDay);
    noPlanId.planId.reset();
    UserSubscription noPlan = subscriptionOf(100, 1, t + 9 * kDay);
    noPlan.plan.reset();
    // One notice at a time: used-up traffic wins over a near end, so that row has an alert and no
    // banner, while a near end wins over low traffic, so 950 of 1,000 used shows the banner
    // without the alert. A bar needs a limit and something left, which is why unlimited and used
    // up have none.
    const Case cases[] = {
        {"unlimited", subscriptionOf(0, 500, t + 9 * kDay), SubscriptionCardContent::status, false, "", false,
         "home.sub.renew"},
        {"a tenth left", subscriptionOf(1'000, 900, t + 9 * kDay), SubscriptionCardContent::status, true, "low", false,
         "home.sub.renew"},
        {"a quarter left", subscriptionOf(1'000, 750, t + 9 * kDay), SubscriptionCardContent::status, true, "", false,
         "home.sub.renew"},
        {"used up, ending in 2 days", subscriptionOf(1'000, 1'000, t + 2 * kDay), SubscriptionCardContent::status,
         false, "depleted", false, "home.sub.renew"},
        {"low and ending in 2 days", subscriptionOf(1'000, 950, t + 2 * kDay), SubscriptionCardContent::status, true,
         "", true, "home.sub.renew"},
        {"not renewable", subscriptionOf(1'000, 100, t + 9 * kDay, 0), SubscriptionCardContent::status, true, "", false,
         "home.sub.expired.browse"},
        {"ended", subscriptionOf(1'000, 100, t - kDay), SubscriptionCardContent::expired, false, "", false, ""},
        {"no plan id", noPlanId, SubscriptionCardContent::noPlan, false, "", false, ""},
        {"no plan", noPlan, SubscriptionCardContent::noPlan, false, "", false, ""},
    };
    // One card goes through all the rows, so the test also covers the change from one kind of body
    // to another.
    auto* card = show(new SubscriptionSummaryCard(*home, false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.subscription);
        settle(32ms);
        EXPECT_EQ(card->contentKind(), c.content);
        auto* body = qobject_cast<SubscriptionStatusBody*>(card->content());
        EXPECT_EQ(body != nullptr, c.content == SubscriptionCardContent::status);
        // The other bodies have none of the rows checked below; for them the content kind is the
        // whole test.
        if (!body) continue;
        EXPECT_EQ(body->bar() != nullptr, c.bar);
        // Made a string so that == compares letters, not the addresses of two literals.
        const std::string alert = c.alert;
        ASSERT_EQ(body->alertRow() != nullptr, !alert.empty());
        if (!alert.empty()) {
            EXPECT_EQ(body->alertRow()->isLow(), alert == "low");
        }
        EXPECT_EQ(card->expiryBanner() != nullptr, c.banner);
        EXPECT_EQ(body->actionLabel(), appText(c.action));
        // The date turns to the error tone together with the banner, so the row that is used up
        // with 2 days left keeps the primary tone.
        EXPECT_EQ(body->expiryTone(), c.banner ? CardTone::error : CardTone::textPrimary);
        EXPECT_EQ(body->remainingOfText() != nullptr, c.bar) << "the total shows beside a bar";
    }
}

TEST_F(SubscriptionCardsTest, BarsFollowTheRemainingShareAndUnlimitedShowsNone) {
    auto* card = show(new SubscriptionSummaryCard(*home, false));
    const qint64 t = now();
    publish(subscriptionOf(1'000, 900, t + 9 * kDay));
    auto* body = qobject_cast<SubscriptionStatusBody*>(card->content());
    ASSERT_TRUE(body && body->bar());
    EXPECT_EQ(body->bar()->tone(), CardTone::error);
    // The bar shows what is left, the text what is used: 900 of 1,000 gives 0.1 and 90 percent.
    EXPECT_NEAR(body->bar()->value(), 0.1, 1e-9);
    EXPECT_EQ(body->usedText()->text(), appText("home.sub.usedPct", {{"pct", "90"}}));
    EXPECT_EQ(body->remainingOfText()->text(), appText("home.sub.remainingOf", {{"total", formatBytes(1'000)}}));

    publish(subscriptionOf(1'000, 750, t + 9 * kDay));
    body = qobject_cast<SubscriptionStatusBody*>(card->content());
    EXPECT_EQ(body->bar()->tone(), CardTone::amber);

    publish(subscriptionOf(0, 750, t + 9 * kDay));
    body = qobject_cast<SubscriptionStatusBody*>(card->content());
    EXPECT_EQ(body->bar(), nullptr);
    EXPECT_EQ(body->remainingOfText(), nullptr);
    EXPECT_EQ(body->usedText(), nullptr);
    EXPECT_EQ(body->remainingText()->text(), appText("home.sub.unlimited"));
}

TEST_F(SubscriptionCardsTest, TheCompactFormIsOneRowWithoutBannerAlertOrTiles) {
    auto* card = show(new SubscriptionSummaryCard(*home, true));
    // 50 of 1,000 bytes and 2 days left would bring out the banner in the full form; the compact
    // one shows neither it nor the low alert.
    publish(subscriptionOf(1'000, 950, now() + 2 * kDay));
    auto* body = qobject_cast<SubscriptionStatusBody*>(card->content());
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->isCompact());
    EXPECT_EQ(card->expiryBanner(), nullptr);
    EXPECT_EQ(body->alertRow(), nullptr);
    EXPECT_EQ(body->expiryTile(), nullptr);
    ASSERT_TRUE(body->bar());
    EXPECT_EQ(body->expiryText()->text(), formatDateOrDash(now() + 2 * kDay));
}

TEST_F(SubscriptionCardsTest, TheCompactFormOfUsedUpTrafficSaysSoAndLeadsToMoreData) {
    // About the card's width on the home page of the smallest window.
    auto* card = show(new SubscriptionSummaryCard(*home, true), 470);
    publish(subscriptionOf(1'000, 1'000, now() + 9 * kDay));
    auto* body = qobject_cast<SubscriptionStatusBody*>(card->content());
    ASSERT_TRUE(body);
    ASSERT_TRUE(body->isCompact());
    ASSERT_TRUE(body->alertRow()) << "only the remaining " << body->remainingText()->text().toStdString();
    EXPECT_FALSE(body->alertRow()->isLow());
    EXPECT_EQ(body->alertRow()->label(), appText("home.sub.depleted.title"));
    EXPECT_EQ(body->alertRow()->trailing(), appText("home.sub.depleted.action"));
    EXPECT_GE(body->alertRow()->width(), body->alertRow()->sizeHint().width()) << "its texts are cut";
    // mapTo moves the row's corner into the card's coordinates, because the row may sit several
    // widgets deep.
    EXPECT_TRUE(QRect(QPoint(0, 0), card->size())
                    .contains(QRect(body->alertRow()->mapTo(card, QPoint(0, 0)), body->alertRow()->size())));
    EXPECT_EQ(body->actionLabel(), appText("home.sub.renew")) << "the renewal stays beside it";
    click(body->alertRow());
    // Sheet calls are read after a settle, while a tab switch can be read as soon as click
    // returns.
    settle(50ms);
    EXPECT_EQ(plans->calls, QStringList{"depleted"});
}

TEST_F(SubscriptionCardsTest, AnEndedPlanOffersRenewalOrBrowsingAndTheAccountsEndCountsWithoutOne) {
    auto* card = show(new SubscriptionSummaryCard(*home, false));
    const qint64 ended = now() - 3 * kDay;
    publish(subscriptionOf(1'000, 100, ended, 1));
    auto* body = qobject_cast<ExpiredPlanBody*>(card->content());
    ASSERT_TRUE(body);
    EXPECT_EQ(body->message()->text(), appText("home.sub.expired.body", {{"date", formatDateOrDash(ended)}}));
    EXPECT_EQ(body->actionRow()->label(), appText("home.sub.expired.renew"));
    click(body->actionRow());
    click(body->actionRow());
    settle(50ms);
    EXPECT_EQ(plans->calls, QStringList{"renew 3"}) << "two taps in one frame renew once";

    publish(subscriptionOf(1'000, 100, ended, 0));
    body = qobject_cast<ExpiredPlanBody*>(card->content());
    ASSERT_TRUE(body);
    EXPECT_EQ(body->message()->text(), appText("home.sub.expired.bodyNoRenew", {{"date", formatDateOrDash(ended)}}));
    EXPECT_EQ(body->actionRow()->label(), appText("home.sub.expired.browse"));
    click(body->actionRow());
    EXPECT_EQ(shell->tabs, QList<int>{MainShellInterface::kPlansTab});

    // No end of its own, but the account's end is past: ended too.
    UserInfo account;
    account.expiredAt = ended;
    s().account.user->publishUserInfo(account);
    publish(subscriptionOf(1'000, 100, std::nullopt, 1));
    EXPECT_EQ(card->contentKind(), SubscriptionCardContent::expired);
    // Just the account changes this time, so the card must follow the user record as well as the
    // subscription.
    account.expiredAt = now() + kDay;
    s().account.user->publishUserInfo(account);
    pump();
    EXPECT_EQ(card->contentKind(), SubscriptionCardContent::status);
}

TEST_F(SubscriptionCardsTest, TheStatusActionsBuyRenewAndOpenTheDepletedSheetOncePerFrame) {
    auto* card = show(new SubscriptionSummaryCard(*home, false));
    publish(subscriptionOf(1'000, 1'000, now() + 9 * kDay));
    auto* body = qobject_cast<SubscriptionStatusBody*>(card->content());
    ASSERT_TRUE(body && body->alertRow());
    // Three clicks fall in one frame, two on the alert and one on the button; the first takes the
    // guard and the others do nothing.
    click(body->alertRow());
    click(body->alertRow());
    click(body->actionButton());
    settle(50ms);
    EXPECT_EQ(plans->calls, QStringList{"depleted"}) << "one guarded action per frame";
    click(body->actionButton());
    settle(50ms);
    EXPECT_EQ(plans->calls, (QStringList{"depleted", "renew 3"}));

    publish(subscriptionOf(1'000, 10, now() + 9 * kDay, 0));
    body = qobject_cast<SubscriptionStatusBody*>(card->content());
    click(body->actionButton());
    EXPECT_EQ(shell->tabs, QList<int>{MainShellInterface::kPlansTab});

    s().account.user->publishSubscription(UserSubscription{});
    pump();
    auto* empty = qobject_cast<NoPlanBody*>(card->content());
    ASSERT_TRUE(empty);
    click(empty->buyButton());
    // Two entries for two clicks, because the fixture went back to the home tab after the first.
    EXPECT_EQ(shell->tabs, (QList<int>{MainShellInterface::kPlansTab, MainShellInterface::kPlansTab}));
}

TEST_F(SubscriptionCardsTest, TheBannerTicksEveryMinuteThenEverySecondOnTheTimerService) {
    // Two minutes more than a day: minute ticks until the last day begins.
    auto* banner = new ExpiringSoonBanner(
        now() + kDay + 120, [] {}, window.get());
    // 86,520 s are left at the start: more than a day, so it ticks by the minute, and the day
    // count rounds up to 2.
    banner->setGeometry(0, 0, 400, ExpiringSoonBanner::kHeight);
    banner->show();
    EXPECT_EQ(banner->tickPeriod(), ExpiringSoonBanner::kSlowTick);
    EXPECT_EQ(banner->text(), appText("home.sub.expiring.days", {{"days", "2"}}));
    s().envelope.time->advance(60s);
    EXPECT_EQ(banner->tickPeriod(), ExpiringSoonBanner::kSlowTick) << "86,460 s left";
    // This leaves exactly 86,400 s, which already belongs to the last day: period and text change
    // on the same tick.
    s().envelope.time->advance(60s);
    EXPECT_EQ(banner->tickPeriod(), ExpiringSoonBanner::kFastTick);
    EXPECT_EQ(banner->text(), appText("home.sub.expiring.countdown", {{"time", "24:00:00"}}));
    s().envelope.time->advance(1s);
    EXPECT_EQ(banner->text(), appText("home.sub.expiring.countdown", {{"time", "23:59:59"}}));

    // At the end it shows nothing and takes no room; its 1 s timer runs on.
    banner->setExpiresAt(now() + 2);
    s().envelope.time->advance(2s);
    EXPECT_TRUE(banner->text().isEmpty());
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(banner->tickPeriod(), ExpiringSoonBanner::kFastTick);
    // Read before the deletion, to tell afterwards whether a pending frame went with the banner.
    const bool framePending = FrameScheduler::instance().isFramePending();
    const int timers = s().envelope.time->pendingTimers();
    delete banner;
    // A frame armed for its animations goes too when nobody else needs it.
    const int frameGone = framePending && !FrameScheduler::instance().isFramePending() ? 1 : 0;
    // The banner's own timer accounts for one, and a dropped frame for one more: from 5 pending
    // timers, 4 or 3 remain.
    EXPECT_EQ(s().envelope.time->pendingTimers(), timers - 1 - frameGone) << "its timer goes with it";
}

TEST_F(SubscriptionCardsTest, TheDetailCardShowsItsSmallerBodiesAndTapsByState) {
    auto* card = show(new SubscriptionDetailCard(*home), 300);
    const qint64 t = now();
    publish(subscriptionOf(1'000, 1'000, t + 9 * kDay));
    EXPECT_EQ(card->contentKind(), SubscriptionCardContent::status);
    ASSERT_TRUE(find<PlanNameChip>(card));
    EXPECT_EQ(find<PlanNameChip>(card)->tone(), CardTone::error) << "used up";
    publish(subscriptionOf(1'000, 900, t + 9 * kDay));
    // With data left a tap leads to the plans tab, low traffic included; once it is used up the
    // tap opens the depleted sheet instead, as the next test shows.
    click(card);
    EXPECT_EQ(shell->tabs, QList<int>{MainShellInterface::kPlansTab});

    publish(subscriptionOf(1'000, 100, t + 9 * kDay));
    EXPECT_EQ(find<PlanNameChip>(card)->tone(), CardTone::brand);
    EXPECT_EQ(find<TrafficBar>(card)->tone(), CardTone::brand);

    // An ended plan that cannot be renewed gets an info toast and the plans tab; with renew 1
    // further down the same tap opens the renewal.
    publish(subscriptionOf(1'000, 100, t - kDay, 0));
    EXPECT_EQ(card->contentKind(), SubscriptionCardContent::expired);
    click(card);
    settle(50ms);
    EXPECT_EQ(s().toasts.shown, QStringList{"info: " + appText("plans.renew.notRenewable")});
    EXPECT_EQ(shell->tabs, (QList<int>{MainShellInterface::kPlansTab, MainShellInterface::kPlansTab}));

    publish(subscriptionOf(1'000, 100, t - kDay, 1));
    click(card);
    click(card);
    settle(50ms);
    EXPECT_EQ(plans->calls, QStringList{"renew 3"});
}

// The home's compact layout puts the detail card beside the node card, about
// half of the smallest window wide: a plan whose data is used up says so there
// too and leads to more data, as the wide layout's card does.
TEST_F(SubscriptionCardsTest, TheDetailCardOfUsedUpTrafficSaysSoAndLeadsToMoreData) {
    // Text widths differ between languages, so the fit is checked in both.
    for (const char* locale : {"en_US", "zh_CN"}) {
        SCOPED_TRACE(locale);
        AppTranslations::instance().setCurrentLocale(QString::fromLatin1(locale));
        // The record lasts for the whole test; without this the second round would find two
        // entries.
        plans->calls.clear();
        auto* card = show(new SubscriptionDetailCard(*home), 232);
        publish(subscriptionOf(1'000, 1'000, now() + 9 * kDay));
        // show() took the height before this record was published, so it is set again for the body
        // now in place.
        card->resize(232, card->sizeHint().height());
        settle(32ms);
        auto* title = card->findChild<PlainTextView*>(QStringLiteral("depletedTitle"));
        auto* action = card->findChild<PlainTextView*>(QStringLiteral("depletedAction"));
        ASSERT_TRUE(title && action) << "the card shows only the remaining traffic";
        EXPECT_EQ(title->text(), appText("home.sub.depleted.title"));
        EXPECT_EQ(action->text(), appText("home.sub.depleted.action"));
        for (PlainTextView* text : {title, action}) {
            EXPECT_TRUE(text->isVisible());
            EXPECT_GE(text->width(), text->sizeHint().width()) << text->text().toStdString() << " is cut";
            EXPECT_TRUE(
                QRect(QPoint(0, 0), card->size()).contains(QRect(text->mapTo(card, QPoint(0, 0)), text->size())));
        }
        click(card);
        settle(50ms);
        EXPECT_EQ(plans->calls, QStringList{"depleted"});
        // Deleted by hand, or the first round's card would stay in the window beside the second.
        delete card;
    }
    // The locale is process-wide and would carry over into the next test.
    AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
}

TEST_F(SubscriptionCardsTest, TheFirstLoadShowsPlaceholdersAndNoAction) {
    s().account.signIn();
    auto* summary = new SubscriptionSummaryCard(*home, false, window.get());
    auto* detail = new SubscriptionDetailCard(*home, window.get());
    // The account's first load is under way: no record yet.
    TaskProbe<bool> loading(s().account.user->refresh(true));
    // The placeholder checks mean something only while the load is in flight, so the test stops
    // here if it has already ended.
    ASSERT_TRUE(s().account.user->loading());
    EXPECT_EQ(summary->contentKind(), SubscriptionCardContent::firstLoad);
    EXPECT_EQ(summary->findChildren<SkeletonBlock*>().size(), 5);
    EXPECT_EQ(detail->contentKind(), SubscriptionCardContent::firstLoad);
    EXPECT_EQ(detail->findChildren<SkeletonBlock*>().size(), 1);
    EXPECT_FALSE(detail->hasTapAction());
    s().envelope.pumpUntil([&] { return loading.isDone(); }, 10s);
    EXPECT_EQ(summary->contentKind(), SubscriptionCardContent::status) << "the fake's account has a plan";
    EXPECT_TRUE(detail->hasTapAction());
}

}  // namespace
