/*
 * Drives the expiry banner, the row countdowns and the load-more footer through fake time and
 * checks what they show at chosen moments. Each test puts its widgets into the fixture's themed
 * window with show() and then moves the clock with pass(), which also lets pending Qt events run
 * before anything is read. The banner needs no tick from outside, the rows are given a SharedTick,
 * and the footer's animations are watched through FrameScheduler's ticker count.
 */
#include "shop/ui/expiry_countdown.h"
#include "core/app_translations.h"
#include "core/frame_scheduler.h"
#include "core/shared_tick.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_theme.h"
#include "shop/ui/load_more_footer.h"
#include "support/app_text.h"
#include "support/fake_time.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Elements of the order pages in a themed window (en_US) on fake time,
// which starts on a whole second.
class OrderElementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        // Rounds the wait up to whole milliseconds so the clock never stops short of the next
        // second: at 250'400 µs it adds 750 ms and lands 400 µs past it. On an exact second
        // nothing is added.
        if (const qint64 micros = time->epochMicros() % 1'000'000)
            time->advance(std::chrono::milliseconds((1'000'000 - micros + 999) / 1000));
        window = std::make_unique<QWidget>();
        window->resize(480, 200);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        window->show();
    }
    void TearDown() override {
        // Destroys the window with its child widgets while the en_US locale is still set, then
        // lets remaining events run before the locale changes back.
        window.reset();
        QCoreApplication::processEvents();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }
    void pass(std::chrono::milliseconds by) {
        time->advance(by);
        QCoreApplication::processEvents();
    }
    template <typename T>
    T* show(T* widget) {
        // The window becomes the owner, so tests need not delete the widget. Reparenting hides a
        // widget in Qt, hence the explicit show() below.
        widget->setParent(window.get());
        widget->setGeometry(0, 0, 460, widget->sizeHint().height());
        widget->show();
        QCoreApplication::processEvents();
        return widget;
    }

    ScopedFakeTime time;
    std::unique_ptr<QWidget> window;

private:
    std::optional<QString> m_savedLocale;
};
}  // namespace

TEST_F(OrderElementsTest, TheBannerCountsDownOnItsOwnTimerAndTurnsToExpired) {
    const qint64 now = time->epochSeconds();
    auto* banner = show(new OrderExpiryBanner(now + 2));
    const AppPalette palette = AppPalette::of(banner);
    EXPECT_EQ(banner->title(), text("orders.expires.banner.title"));
    EXPECT_EQ(banner->countdownText(), QStringLiteral("00:02"));
    EXPECT_EQ(banner->color(), palette.amber);
    pass(1s);
    EXPECT_EQ(banner->countdownText(), QStringLiteral("00:01"));
    pass(1s);
    EXPECT_EQ(banner->countdownText(), QStringLiteral("00:00"));
    // The deadline second itself still counts as open: 0 seconds left shows 00:00, and expiry
    // begins at -1.
    EXPECT_FALSE(banner->isExpired());
    pass(1s);
    EXPECT_TRUE(banner->isExpired());
    EXPECT_EQ(banner->countdownText(), std::nullopt) << "no countdown once expired";
    EXPECT_EQ(banner->title(), text("orders.expires.banner.expired"));
    EXPECT_EQ(banner->color(), palette.textSecondary);
    pass(5s);
    // 8 seconds have passed against a deadline 2 seconds after the start: 2 - 8 = -6.
    EXPECT_EQ(banner->secondsLeft(), -6) << "it keeps ticking after the deadline";

    // Counted from the start, of which 8 s are gone: 266'500 - 8 = 266'492 s, that is 3 days and
    // 7'292 s, so still 2 hours. The spare 100 s keep it from dropping to 1.
    banner->setDeadline(now + 3 * 86'400 + 7200 + 100);
    EXPECT_EQ(banner->countdownText(), QStringLiteral("3d 2h")) << "a new deadline counts at once";
    EXPECT_EQ(banner->title(), text("orders.expires.banner.title"));
}

TEST_F(OrderElementsTest, RowCountdownsFollowTheSharedBeatOnlyWhileShown) {
    SharedTick tick(ExpiryCountdown::kTick);
    const qint64 now = time->epochSeconds();
    auto* first = show(new OrderRowCountdown(now + 3600, &tick));
    auto* second = show(new OrderRowCountdown(now + 61, &tick));
    EXPECT_EQ(tick.holders(), 2);
    EXPECT_TRUE(tick.isRunning());
    EXPECT_EQ(first->text(), appText(QStringLiteral("orders.expires.in"), {{QStringLiteral("time"), "01:00:00"}}));
    pass(1s);
    EXPECT_EQ(first->text(), appText(QStringLiteral("orders.expires.in"), {{QStringLiteral("time"), "59:59"}}));
    EXPECT_EQ(second->text(), appText(QStringLiteral("orders.expires.in"), {{QStringLiteral("time"), "01:00"}}));

    second->hide();
    EXPECT_EQ(tick.holders(), 1);
    pass(3s);
    EXPECT_EQ(second->secondsLeft(), 60) << "a hidden countdown is left alone";
    second->show();
    QCoreApplication::processEvents();
    // 61 s at the start minus the 1 + 3 s that passed, including those spent hidden.
    EXPECT_EQ(second->secondsLeft(), 57) << "and catches up when shown again";
    // The rows were given a pointer to the local tick, which ends before TearDown destroys the
    // window, so they have to go first.
    delete first;
    delete second;
    EXPECT_EQ(tick.holders(), 0);
    EXPECT_FALSE(tick.isRunning());
}

TEST_F(OrderElementsTest, TheFooterCrossFadesBetweenItsStates) {
    auto* footer = show(new LoadMoreFooter);
    EXPECT_EQ(footer->state(), LoadMoreFooter::State::noMore);
    EXPECT_EQ(footer->text(), text("orders.noMore"));
    // Taken before the first fade as the baseline for the check at the end.
    const int tickers = FrameScheduler::instance().tickerCount();
    footer->setFlags(false, true);
    EXPECT_EQ(footer->text(), text("orders.loadMore"));
    EXPECT_EQ(footer->switchProgress(), 0);
    // Checked mid-fade with wide bounds, so the exact easing is free to change; at 280 ms the fade
    // must be complete.
    pass(130ms);
    EXPECT_GT(footer->switchProgress(), 0.3);
    EXPECT_LT(footer->switchProgress(), 0.7);
    pass(150ms);
    EXPECT_EQ(footer->switchProgress(), 1);
    EXPECT_EQ(footer->pulse(), nullptr);

    footer->setFlags(true, true);
    EXPECT_EQ(footer->text(), text("orders.loadingMore"));
    ASSERT_NE(footer->pulse(), nullptr);
    EXPECT_DOUBLE_EQ(footer->textOpacity(), 0.5);
    pass(600ms);
    EXPECT_NEAR(footer->textOpacity(), 0.75, 0.02);
    // Leaving the loading state drops the pulse and restores full opacity at once, without waiting
    // for the cross-fade.
    footer->setFlags(false, false);
    EXPECT_EQ(footer->pulse(), nullptr);
    EXPECT_EQ(footer->textOpacity(), 1);
    pass(300ms);
    EXPECT_EQ(FrameScheduler::instance().tickerCount(), tickers) << "nothing keeps running once settled";
    EXPECT_EQ(footer->height(), LoadMoreFooter::kRowHeight);
}
