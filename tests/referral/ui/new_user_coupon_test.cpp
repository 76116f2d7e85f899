/*
 * Checks the new-user coupon from its countdown text up to the dialog, the card and the banner
 * that show it. Most tests build a coupon relative to the current clock with couponEnding(), move
 * the time forward and then read the widget's state. Dialog tests go through the fixture's open(),
 * which keeps the running task in m_showing so that a test can later ask whether the dialog has
 * finished. The banner test runs on a signed-in StartupPopupsStack and has to take its widgets
 * down before that stack goes. The last test only takes pictures and compares no text.
 */
#include "referral/startup_popups_stack.h"
#include "referral/ui/navigation_recorders.h"
#include "referral/ui/reward_dialog_fixture.h"
#include "support/overlay_panels.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/clock.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/paint/always_on_pulse.h"
#include "core/ui/paint/entrance_once.h"
#include "home/main_shell_interface.h"
#include "referral/new_user_coupon_countdown.h"
#include "referral/new_user_coupon_text.h"
#include "referral/ui/new_user_coupon_banner.h"
#include "referral/ui/new_user_coupon_card.h"
#include "referral/ui/new_user_coupon_dialog.h"
#include "shop/ui/coupon_countdown.h"
#include "support/app_text.h"

#include <QClipboard>
#include <QGuiApplication>

#include <limits>

#include <gtest/gtest.h>

namespace {
// A coupon that ends `left` from now (none: no end) and started `window` before its end.
NewUserCoupon couponEnding(std::optional<std::chrono::seconds> left, std::optional<std::chrono::seconds> window = {},
                           bool percent = false, qint64 value = 1000) {
    // An amount is in the currency's minor unit, a percentage in whole points: the default 1000 is
    // formatted as 10.00, while 15 with `percent` set means 15 %.
    NewUserCoupon coupon;
    coupon.code = QStringLiteral("NEWBIE-2024");
    coupon.percent = percent;
    coupon.value = value;
    const qint64 now = Clock::instance().epochSeconds();
    if (left) coupon.endedAt = now + left->count();
    // The start is counted back from the end, so a window without `left` is ignored. With 30
    // minutes left and a 12 hour window the coupon started 11.5 hours ago.
    if (left && window) coupon.startedAt = *coupon.endedAt - window->count();
    return coupon;
}

class NewUserCouponTest : public RewardDialogTest {
protected:
    // Returns the dialog on top of the host once 600 ms have passed, enough for its entrance to be
    // over. Callers check the result for null before using it.
    NewUserCouponDialog* open(NewUserCoupon coupon, std::optional<QString> title = std::nullopt,
                              std::optional<QString> body = std::nullopt) {
        // The argument is evaluated before emplace() drops the old probe, so a second open()
        // starts its dialog first and from then on m_showing speaks for that one.
        m_showing.emplace(showNewUserCouponDialog(std::move(coupon), std::move(title), std::move(body)));
        settle(std::chrono::milliseconds(600));
        return topPanelOf<NewUserCouponDialog>(host);
    }
    void shoot(const QString& name) {
        shootEveryVariant(window.get(), QStringLiteral("new-user-coupon"), name,
                          [this] { settle(std::chrono::milliseconds(50)); });
        // Whatever locale the variants end on, the test goes on in en_US, so the next shot or text
        // comparison starts from the same language.
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
    }

    // Empty until open() is called. As a member it keeps the task's probe beyond the call, up to
    // the end of the test or the next open().
    std::optional<TaskProbe<void>> m_showing;
};
}  // namespace

TEST_F(NewUserCouponTest, TheCountdownTextFollowsTheTimeLeft) {
    struct Case {
        std::chrono::seconds left;
        QString text;
    };
    // One row for each format: 307 seconds give minutes and seconds, exactly 3600 already switch
    // to the form with hours, and 26 hours become 1 day and 2 hours through the translated text.
    const QList<Case> cases{
        {std::chrono::seconds(5 * 60 + 7), QStringLiteral("05:07")},
        {std::chrono::hours(1), QStringLiteral("1:00:00")},
        {std::chrono::hours(26), appText(QStringLiteral("coupons.countdown.dayHour"),
                                         {{QStringLiteral("d"), "1"}, {QStringLiteral("h"), "2"}})},
    };
    for (const Case& c : cases) {
        NewUserCouponCountdown countdown(couponEnding(c.left), {}, {});
        EXPECT_EQ(countdown.text(), c.text);
    }
    NewUserCouponCountdown noEnd(couponEnding(std::nullopt), {}, {});
    EXPECT_EQ(noEnd.remaining(), std::chrono::seconds(0)) << "no end counts as no time left";
}

TEST_F(NewUserCouponTest, TheCountdownFiresOncePerCodeAndNotOffScreen) {
    int fired = 0;
    bool onScreen = false;
    NewUserCouponCountdown countdown(
        couponEnding(std::chrono::seconds(2)), [&] { ++fired; }, [&] { return onScreen; });
    // The coupon had 2 seconds, so it is now a second past its end, yet the callback has to wait
    // until the countdown is on screen.
    time->advance(std::chrono::seconds(3));
    EXPECT_EQ(fired, 0) << "off screen a tick changes nothing";
    onScreen = true;
    // Several more seconds pass on screen, but the callback still runs just once. The end is 4
    // seconds back by now, and the text stays at 00:00 instead of going negative.
    time->advance(std::chrono::seconds(3));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(countdown.text(), QStringLiteral("00:00"));
    // Zero seconds left means the end is now. With a different code the memory of having fired is
    // cleared, so setCoupon() fires again without the clock moving.
    NewUserCoupon other = couponEnding(std::chrono::seconds(0));
    other.code = QStringLiteral("OTHER");
    countdown.setCoupon(other);
    EXPECT_EQ(fired, 2) << "another code starts over and ticks at once";
}

TEST_F(NewUserCouponTest, TheDialogShowsTheClaimedRowOrTheExpirySectionAndTheRightBody) {
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> left;
        std::optional<QString> body;
        bool expiry;
        QString expectedBody;
    };
    // Both choices crossed: the end alone decides between the claimed row and the expiry section,
    // and a given body replaces either default text without touching that decision.
    const QList<Case> cases{
        {"no end", std::nullopt, std::nullopt, false, text("activity.newUserCoupon.dialog.bodyPermanent")},
        {"an end", std::chrono::hours(3), std::nullopt, true, text("activity.newUserCoupon.dialog.body")},
        {"given, no end", std::nullopt, QStringLiteral("Given body"), false, QStringLiteral("Given body")},
        {"given, an end", std::chrono::hours(3), QStringLiteral("Given body"), true, QStringLiteral("Given body")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewUserCouponDialog dialog(couponEnding(c.left), std::nullopt, c.body);
        EXPECT_EQ(dialog.expirySection() != nullptr, c.expiry);
        EXPECT_EQ(dialog.claimedRow() != nullptr, !c.expiry);
        EXPECT_EQ(dialog.bodyView()->text(), c.expectedBody);
        EXPECT_EQ(dialog.codeRow()->text(), appText(QStringLiteral("activity.newUserCoupon.codeLabel"),
                                                    {{QStringLiteral("code"), "NEWBIE-2024"}}));
    }
}

TEST_F(NewUserCouponTest, OnlyACouponEndingWithinTheHourPulsesAndOnlyAShortWindowHasTheBar) {
    struct Case {
        const char* name;
        std::chrono::seconds left;
        std::optional<std::chrono::seconds> window;
        bool pulse;
        bool bar;
    };
    // The rows enclose two limits. The pulse is there at 3600 seconds and gone at 3601; the bar is
    // there for a window of 24 hours and gone at 25. Without a start there is no window to
    // measure, so there is no bar either.
    const QList<Case> cases{
        {"30 minutes, 12 h window", std::chrono::minutes(30), std::chrono::hours(12), true, true},
        {"exactly an hour", std::chrono::hours(1), std::chrono::hours(24), true, true},
        {"an hour and a second", std::chrono::seconds(3601), std::chrono::hours(25), false, false},
        {"2 hours, no start", std::chrono::hours(2), std::nullopt, false, false},
        {"3 days, 3 day window", std::chrono::hours(72), std::chrono::hours(72), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CouponExpirySection section(couponEnding(c.left, c.window));
        EXPECT_EQ(section.pulse() != nullptr, c.pulse);
        EXPECT_EQ(section.countdownBar() != nullptr, c.bar);
        // The bar shows the share of the window that is left. Both rows with a bar come to the
        // same value: 1800 of 43200 seconds and 3600 of 86400 are each 1/24, about 0.0417.
        if (section.countdownBar() && c.window) {
            EXPECT_NEAR(section.countdownBar()->fraction(),
                        static_cast<double>(c.left.count()) / static_cast<double>(c.window->count()), 1e-9);
        }
    }
    // A start and an end of the service whose difference lies beyond 64 bits
    // is no short window, however it would wrap.
    NewUserCoupon extreme = couponEnding(std::chrono::minutes(30));
    // In 64 bits this end minus this start would wrap to 1, which looks like a window of one
    // second; the opposite pair further down would wrap to -1. Both have to be turned away before
    // a subtraction can overflow.
    extreme.startedAt = std::numeric_limits<qint64>::max();
    extreme.endedAt = std::numeric_limits<qint64>::min();
    EXPECT_EQ(CouponCountdownBar::windowOf(extreme), std::nullopt);
    extreme.startedAt = std::numeric_limits<qint64>::min();
    extreme.endedAt = std::numeric_limits<qint64>::max();
    EXPECT_EQ(CouponCountdownBar::windowOf(extreme), std::nullopt);

    // Half an hour is within the pulse limit. After 550 ms the scale has to have left 1 without
    // passing its peak of 1.012; the 1e-9 only absorbs rounding.
    CouponExpirySection pulsing(couponEnding(std::chrono::minutes(30)));
    pulsing.show();
    settle(std::chrono::milliseconds(550));
    EXPECT_GT(pulsing.scale(), 1.0);
    EXPECT_LE(pulsing.scale(), 1.012 + 1e-9);
}

TEST_F(NewUserCouponTest, TheShimmerSweepsInTheFirst42PercentOfItsCycle) {
    // The band travels from -2 to 2 while the cycle goes from 0 to 0.42, so halfway, at 0.21, it
    // is at 0. For the rest of the cycle it waits at 2, which the value at 0.9 shows.
    EXPECT_DOUBLE_EQ(CouponShimmer::bandAlignment(0), -2);
    EXPECT_NEAR(CouponShimmer::bandAlignment(0.21), 0, 1e-6);
    EXPECT_DOUBLE_EQ(CouponShimmer::bandAlignment(0.42), 2);
    EXPECT_DOUBLE_EQ(CouponShimmer::bandAlignment(0.9), 2);
}

TEST_F(NewUserCouponTest, TheChipTakesTheTitleOrTheDefaultAndTheHeaderTheDiscount) {
    EXPECT_EQ(CouponTitleChip(std::nullopt).text(), text("activity.newUserCoupon.dialog.title"));
    // A default-constructed title counts as no title, so the chip is not left blank.
    EXPECT_EQ(CouponTitleChip(QString()).text(), text("activity.newUserCoupon.dialog.title"));
    EXPECT_EQ(CouponTitleChip(QStringLiteral("Pro only")).text(), QStringLiteral("Pro only"));

    // The same field is read in two ways: 15 goes into the percent text as it is, 1000 goes
    // through the money format first.
    EXPECT_EQ(newUserCouponDiscountText(couponEnding(std::nullopt, {}, true, 15)),
              appText(QStringLiteral("activity.newUserCoupon.discountPercent"), {{QStringLiteral("n"), "15"}}));
    EXPECT_EQ(newUserCouponDiscountText(couponEnding(std::nullopt, {}, false, 1000)),
              appText(QStringLiteral("activity.newUserCoupon.discountAmount"),
                      {{QStringLiteral("v"), formatMoneyWithCurrency(1000)}}));
}

TEST_F(NewUserCouponTest, TheDialogEntersClosesOnTheBarrierAndItsCopyAndUseActionsWork) {
    RecordingShell shell;
    StackNavigator navigator;
    // The shell is a local variable, so the shared pointer gets a deleter that does nothing; the
    // default one would call delete on an object that was never allocated with new.
    ServiceRegistry::instance().put<MainShellInterface>(std::shared_ptr<MainShellInterface>(&shell, [](auto*) {}));
    NewUserCouponDialog* dialog = open(couponEnding(std::chrono::minutes(30), std::chrono::hours(12)));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->entrance()->isRunning());
    EXPECT_LE(dialog->width(), NewUserCouponDialog::kMaxWidth);
    // The height may take 86 % of the window, with one pixel allowed for rounding.
    EXPECT_LE(dialog->height(), static_cast<int>(0.86 * window->height()) + 1);

    // Emptied first, so that the code found afterwards can only come from the tap.
    QGuiApplication::clipboard()->clear();
    dialog->codeRow()->tap();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("NEWBIE-2024"));

    dialog->useButton()->tap();
    settle(std::chrono::milliseconds(400));
    // The use action switches to the plans tab once and pops "/activity-center", leaving the shell
    // as the current route.
    EXPECT_EQ(shell.tabs, QList<int>{MainShellInterface::kPlansTab});
    EXPECT_EQ(navigator.stack, QStringList{"/shell"});
    // The registry points at a local object, so the entry has to go before `shell` does. Removing
    // it here also sets up the next case, where no shell can be found.
    ServiceRegistry::instance().remove<MainShellInterface>();

    useNewUserCoupon();
    // The one recorded tab is still that of the tap above.
    EXPECT_EQ(shell.tabs.size(), 1) << "without a shell controller it only goes back";

    NewUserCouponDialog* again = open(couponEnding(std::nullopt));
    ASSERT_NE(again, nullptr);
    ModalLayer* layer = ModalLayer::enclosing(again);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->isBarrierDismissible(), true);
    // A point in the layer's corner, away from the panel, so the click reaches the barrier.
    click(layer, QPointF(4, 4));
    settle(std::chrono::milliseconds(400));
    // This is the probe of the second dialog, since open() replaced the first.
    EXPECT_TRUE(m_showing->isDone());
}

TEST_F(NewUserCouponTest, ACardWhoseCouponEndsWhileShownStrikesTheCodeAndDropsItsCopyButton) {
    NewUserCouponCard card(couponEnding(std::chrono::seconds(3)));
    card.resize(320, card.sizeHint().height());
    // A child widget reports isVisible() only while its parents are shown, so without this the
    // checks on the copy button would fail from the start.
    card.show();
    EXPECT_FALSE(card.isExpired());
    EXPECT_TRUE(card.copyButton()->isVisible());
    // Goes 2 seconds past the end while the card stays the same object, so it has to change from
    // live to expired by itself.
    time->advance(std::chrono::seconds(5));
    pump();
    EXPECT_TRUE(card.isExpired());
    EXPECT_TRUE(card.codeStruckThrough());
    EXPECT_TRUE(card.expiredView()->isVisible());
    EXPECT_EQ(card.expiredView()->text(), text("coupons.state.expired"));
    EXPECT_FALSE(card.copyButton()->isVisible());
    // More ticks after the end must not report the expiry again.
    time->advance(std::chrono::seconds(5));
    EXPECT_EQ(card.expiredReports(), 1) << "the on-expired action ran once";

    NewUserCouponCard permanent(couponEnding(std::nullopt));
    permanent.show();
    time->advance(std::chrono::seconds(3));
    EXPECT_FALSE(permanent.isExpired()) << "a coupon without an end never expires";
    // An end equal to the present already counts as over, and the card knows it on construction,
    // with no tick and without being shown.
    NewUserCouponCard over(couponEnding(std::chrono::seconds(0)));
    EXPECT_TRUE(over.isExpired());
}

TEST_F(NewUserCouponTest, TheBannerPicksTheCouponEndingFirstWithinTheHourElseTheHeldNewUserCoupon) {
    // pick() is handed the time, so this test uses a fixed one and does not depend on the clock.
    const qint64 now = 1'800'000'000;
    const auto coupon = [now](const char* code, std::optional<qint64> endsIn,
                              MyCouponState state = MyCouponState::available) {
        Coupon made;
        made.code = QString::fromLatin1(code);
        if (endsIn) made.endedAt = now + *endsIn;
        made.state = state;
        return made;
    };
    struct Case {
        const char* name;
        QList<Coupon> coupons;
        std::optional<QString> newUserCode;
        std::optional<QString> shown;
    };
    // The later coupon is listed first in the first row, so it is the end that decides and not the
    // order of the list. A coupon 60 seconds past its end is still picked if its state is
    // available, while a used one with 60 seconds left is not. The held coupon needs no end, but
    // it too has to be available: pending gives nothing.
    const QList<Case> cases{
        {"20 and 50 minutes", {coupon("FIFTY", 50 * 60), coupon("TWENTY", 20 * 60)}, std::nullopt, "TWENTY"},
        {"61 minutes", {coupon("LATE", 61 * 60)}, std::nullopt, std::nullopt},
        {"past its end", {coupon("PAST", -60)}, std::nullopt, "PAST"},
        {"not available", {coupon("USED", 60, MyCouponState::used)}, std::nullopt, std::nullopt},
        {"the held coupon", {coupon("LATE", 61 * 60), coupon("NEWBIE", std::nullopt)}, "NEWBIE", "NEWBIE"},
        {"the held coupon pending", {coupon("NEWBIE", std::nullopt, MyCouponState::pending)}, "NEWBIE", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Coupon> picked = NewUserCouponBanner::pick(c.coupons, c.newUserCode, now);
        EXPECT_EQ(picked ? std::optional<QString>(picked->code) : std::nullopt, c.shown);
    }
}

TEST_F(NewUserCouponTest, TheBannerTextIsTheAmountAndTheLimitNote) {
    Coupon fixed;
    fixed.value = 1000;
    EXPECT_EQ(NewUserCouponBanner::textOf(fixed),
              appText(QStringLiteral("coupons.amount.fixed"), {{QStringLiteral("v"), formatMoneyWithCurrency(1000)}}) +
                  " · " + text("activity.newUserCoupon.banner.auto"));
    // Pins the unit, 1000 being 10.00, and leaves the currency sign in front open.
    EXPECT_TRUE(formatMoneyWithCurrency(1000).endsWith(QStringLiteral("10.00")));
    Coupon period;
    period.isPercent = true;
    period.value = 15;
    // A limit on the plan periods replaces the note that otherwise follows the amount.
    period.limitPeriods = {QStringLiteral("year_price")};
    EXPECT_EQ(NewUserCouponBanner::textOf(period),
              appText(QStringLiteral("coupons.amount.percent"), {{QStringLiteral("n"), "15"}}) + " · " +
                  text("activity.newUserCoupon.banner.limited"));
}

TEST_F(NewUserCouponTest, TheBannerFollowsTheWalletShowsThePillAndOpensTheCouponsDialog) {
    StartupPopupsStack stack;
    // Set before the wallet loads, so that the refresh below brings in the coupon with an end that
    // the banner and its countdown need.
    stack.service().shop().timedCoupons = true;
    stack.signIn();
    ActivityUi::resetForTesting();
    auto* banner = new NewUserCouponBanner(*stack.wallet, QMargins(12, 12, 12, 4), window.get());
    banner->setGeometry(0, 40, 560, banner->sizeHint().height());
    // isVisibleTo() answers for the banner's own state, as if the window were shown, so the result
    // does not depend on the window itself.
    EXPECT_FALSE(banner->isVisibleTo(window.get())) << "nothing loaded: no banner";
    stack.drive(stack.wallet->refresh());
    ASSERT_TRUE(banner->shown());
    EXPECT_EQ(banner->shown()->code, QStringLiteral("FLASH1000"));
    EXPECT_TRUE(banner->isVisibleTo(window.get()));
    ASSERT_NE(banner->countdown(), nullptr);
    settle(std::chrono::milliseconds(50));
    shoot(QStringLiteral("banner"));

    click(banner);
    settle(std::chrono::milliseconds(600));
    auto* dialog = topPanelOf<NewUserCouponDialog>(host);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->coupon().code, QStringLiteral("FLASH1000"));
    // The chip carries this coupon's own title and not the default one.
    EXPECT_EQ(dialog->header()->titleChip()->text(), QStringLiteral("Flash ¥10 off"));
    // Everything made on the stack's timers goes before the stack does.
    while (ModalLayer* top = host->topModal()) {
        top->close();
        // Moves the stack's clock past the close and then handles what is pending, so that
        // topModal() can move on to the next layer and the loop can end.
        stack.activities.envelope.time->advance(std::chrono::milliseconds(500));
        pump();
    }
    // The window owns the banner and outlives this test's local stack, whose wallet the banner was
    // built on. It is therefore deleted by hand while the stack still exists.
    delete banner;
    pump();
    stack.activities.account.drain();
}

TEST_F(NewUserCouponTest, Screenshots) {
    struct Shot {
        const char* name;
        NewUserCoupon coupon;
        std::optional<QString> title;
        std::optional<QString> body;
    };
    // One picture for each look: no end, an end within the hour with the bar, an end days away,
    // and a title and body supplied by the caller.
    const QList<Shot> shots{
        {"claimed", couponEnding(std::nullopt, {}, true, 20), std::nullopt, std::nullopt},
        {"ending-30min", couponEnding(std::chrono::minutes(30), std::chrono::hours(12)), std::nullopt, std::nullopt},
        {"three-days", couponEnding(std::chrono::hours(72), std::chrono::hours(96), true, 15), std::nullopt,
         std::nullopt},
        {"wallet-limited", couponEnding(std::chrono::hours(30), {}, true, 12), QStringLiteral("12% off Pro"),
         QStringLiteral("Valid for Pro plans only · 仅限 Pro 套餐")},
    };
    for (const Shot& shot : shots) {
        ASSERT_NE(open(shot.coupon, shot.title, shot.body), nullptr);
        shoot(QStringLiteral("dialog-%1").arg(QString::fromLatin1(shot.name)));
        // Nothing may be left open, or the next picture would show the earlier dialog under the
        // new one.
        while (ModalLayer* top = host->topModal()) {
            top->close();
            settle(std::chrono::milliseconds(400));
        }
    }
    // A live and an expired card go into one picture, 100 pixels apart. The window owns both, so
    // neither is deleted here.
    auto* live = new NewUserCouponCard(couponEnding(std::chrono::minutes(42)), window.get());
    live->setGeometry(40, 40, 320, live->sizeHint().height());
    auto* over = new NewUserCouponCard(couponEnding(std::chrono::seconds(0)), window.get());
    over->setGeometry(40, 140, 320, over->sizeHint().height());
    live->show();
    over->show();
    shoot(QStringLiteral("card"));
}
