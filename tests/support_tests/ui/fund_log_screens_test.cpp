/*
 * Checks the texts, grouping and bar arithmetic behind the balance, commission and traffic logs
 * and the server status page, then the pages themselves. The screen tests make a page through its
 * route's dependencies, show it in a themed window and feed it from a fake stack whose answers are
 * queued before the page that asks for them opens. Fake time is moved in small steps with the
 * event queue drained in between, so animations and delayed answers run in order. One page is open
 * at a time and has to be closed before the next one. The last test walks the same screens once
 * per theme and locale variant and saves pictures of them.
 */
#include "../fund_log_stack.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/route_scope.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/lazy_list_view.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/status_dot.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/kit/two_tab_view.h"
#include "core/ui/paint/flag_driven_pulse.h"
#include "support/fake_time.h"
#include "support/layout_check.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/server_status_controller.h"
#include "support/ui/fund_log_page.h"
#include "support/ui/fund_log_rows.h"
#include "support/ui/log_list_view.h"
#include "support/ui/server_status_page.h"
#include "support/ui/traffic_day_card.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Seconds in a day; `n * kDay` puts a record on the n-th day of the epoch.
constexpr qint64 kDay = 86'400;

// Takes the time first, whereas `TrafficLogEntry` starts with upload and download. All three are
// `qint64`, so the compiler would not notice a mix-up.
TrafficLogEntry record(qint64 recordAt, qint64 up, qint64 down, double rate = 1.0) {
    return TrafficLogEntry{up, down, recordAt, rate};
}

// English texts for one test; the locale of before comes back after it.
class EnglishTexts {
public:
    EnglishTexts() { AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US")); }
    ~EnglishTexts() { AppTranslations::instance().setCurrentLocale(m_saved); }
    // A copy would write the saved locale back a second time, possibly in the middle of another
    // test.
    EnglishTexts(const EnglishTexts&) = delete;
    EnglishTexts& operator=(const EnglishTexts&) = delete;

private:
    // Member initialisers run before the constructor's body, so this still reads the old locale.
    // It may hold no value, which is put back as such.
    std::optional<QString> m_saved = AppTranslations::instance().currentLocale();
};

TEST(FundLogTextsTest, SignedAmountsAndTheirColours) {
    const AppPalette& palette = AppPalette::light();
    struct Case {
        qint64 cents;
        const char* text;
        bool success;
    };
    // Zero counts as income, with a plus sign and the success colour. A negative amount takes the
    // ordinary text colour, not one that signals an error.
    const Case cases[] = {
        {0, "+0.00", true}, {-1234, "-12.34", false}, {123456, "+1,234.56", true}, {-1, "-0.01", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        EXPECT_EQ(signedMoney(c.cents), QString::fromUtf8(c.text));
        EXPECT_EQ(signedMoneyColor(c.cents, palette), c.success ? palette.success : palette.textPrimary);
    }
}

TEST(FundLogTextsTest, TitlesAndReferencesOfTheMoneyRows) {
    const EnglishTexts english;
    // An entry whose type is not set falls back to its remark, and to a general text when that is
    // empty too. A known type ignores the remark.
    BalanceLogEntry unknown;
    unknown.remark = QStringLiteral("Anniversary bonus");
    EXPECT_EQ(balanceLogTitle(unknown), QStringLiteral("Anniversary bonus"));
    unknown.remark.clear();
    EXPECT_EQ(balanceLogTitle(unknown), appText(QStringLiteral("balanceLog.type.unknown")));
    BalanceLogEntry known;
    known.type = BalanceLogType::recharge;
    known.remark = QStringLiteral("ignored");
    EXPECT_EQ(balanceLogTitle(known), appText(QStringLiteral("balanceLog.type.recharge")));
    // Amounts are in cents. The change carries a sign (1250 becomes +¥12.50), the balance after it
    // does not.
    known.amount = 1250;
    known.balanceAfter = 123456;
    const MoneyLogRowTexts row = balanceLogRowTexts(known);
    EXPECT_EQ(row.amount, QStringLiteral("+¥12.50"));
    EXPECT_EQ(row.trailingNote, appText(QStringLiteral("balanceLog.balance.after"),
                                        {{QStringLiteral("amount"), QStringLiteral("¥1,234.56")}}))
        << "the balance after it is money like the amount";

    struct Case {
        CommissionLogType type;
        std::optional<QString> refId;
        QString tradeNo;
        QString expected;
    };
    const QString dash = QStringLiteral("—");
    // Each type reads its own member: earnings the trade number, a refunded withdrawal the `refId`
    // as a ticket. A member that the type does not use is ignored, so a withdrawal with "T1" still
    // shows the dash, and the "9" of the earning appears nowhere.
    const Case cases[] = {
        {CommissionLogType::earn, std::nullopt, {}, dash},
        {CommissionLogType::earn, QStringLiteral("9"), QStringLiteral("T1"),
         appText(QStringLiteral("commissionLog.ref.order"), {{QStringLiteral("no"), QStringLiteral("T1")}})},
        {CommissionLogType::withdraw, std::nullopt, QStringLiteral("T1"), dash},
        {CommissionLogType::withdrawRefund,
         QStringLiteral("88"),
         {},
         appText(QStringLiteral("commissionLog.ref.ticket"), {{QStringLiteral("id"), QStringLiteral("88")}})},
        {CommissionLogType::transfer, std::nullopt, {}, appText(QStringLiteral("commissionLog.ref.transferToBalance"))},
        {CommissionLogType::unknown, QStringLiteral("1"), QStringLiteral("T1"), dash},
    };
    for (const Case& c : cases) {
        CommissionLogEntry entry;
        entry.type = c.type;
        entry.refId = c.refId;
        entry.tradeNo = c.tradeNo;
        EXPECT_EQ(commissionLogReference(entry), c.expected);
    }
}

TEST(TrafficDayTest, RecordsOfOneDayBecomeOneGroupLargestFirst) {
    // The days alternate, so the grouping has to gather records that are not neighbours.
    const QList<TrafficLogEntry> records{record(3 * kDay, 10, 10), record(2 * kDay, 1, 1),
                                         record(3 * kDay, 50, 50, 1.5), record(2 * kDay, 0, 0, 2)};
    const QList<TrafficDayGroup> groups = groupTrafficByDay(records);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].recordAt, 3 * kDay);
    // 10 + 50. The rate of 1.5 is left out of the sum; with it the day would come to 85.
    EXPECT_EQ(groups[0].upload, 60);
    EXPECT_EQ(groups[0].download, 60);
    // 100 bytes come before 20 although the smaller record was first in the input.
    EXPECT_EQ(groups[0].entries, (QList<TrafficLogEntry>{records[2], records[0]}));
    EXPECT_EQ(groups[1].entries, (QList<TrafficLogEntry>{records[1], records[3]}));

    // Whole rates lose their decimals, others keep two.
    EXPECT_EQ(formatTrafficRate(1.5), QStringLiteral("1.50×"));
    EXPECT_EQ(formatTrafficRate(2), QStringLiteral("2×"));
    EXPECT_EQ(formatTrafficRate(1), QStringLiteral("1×"));
    EXPECT_EQ(formatTrafficRate(0.25), QStringLiteral("0.25×"));
    EXPECT_EQ(weekdayKey(0), QStringLiteral("—"));

    // Bars: the larger value fills the track, a small one keeps 6 px, zero none.
    EXPECT_DOUBLE_EQ(usageFillWidth(100, 100, 200), 200);
    // In proportion this would be 0.2 px, so the minimum of 6 applies.
    EXPECT_DOUBLE_EQ(usageFillWidth(1, 1000, 200), 6);
    EXPECT_DOUBLE_EQ(usageFillWidth(50, 100, 200), 100);
    // With nothing to compare against there is no ratio to form, and the bar stays empty.
    EXPECT_DOUBLE_EQ(usageFillWidth(0, 0, 200), 0);
    // The weights are parts of 1000, the share first and the rest second, and neither goes below
    // 1. A share of 100 in 100 therefore gives 1000 and 1, not 1000 and 0.
    EXPECT_EQ(breakdownWeights(0, 0), std::make_pair(1, 1000));
    EXPECT_EQ(breakdownWeights(100, 100), std::make_pair(1000, 1));
    EXPECT_EQ(breakdownWeights(25, 100), std::make_pair(250, 750));
    const AppPalette& palette = AppPalette::light();
    // The colour depends on the rate: a low one gives a faded accent, a high one the full brand
    // colour.
    EXPECT_EQ(rateShareColor(0.1, palette), withOpacity(palette.accent, 0.55));
    EXPECT_EQ(rateShareColor(5, palette), palette.brand);
}

TEST(TrafficDayTest, DayTotalsStopAtTheSixtyFourBitBounds) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    struct Case {
        const char* name;
        QList<TrafficLogEntry> records;
        qint64 upload;
        qint64 download;
        qint64 total;
        int largest;  // the index of the record sorted first
    };
    // Sums stop at the bound instead of overflowing, which is undefined for signed numbers. In the
    // first case 5 + max stays max and the record at the top sorts first. In the other two both
    // records reach the same bounded total, for instance max + 1 and 1 + max, and the tie keeps
    // the input order, so index 0 comes first.
    const Case cases[] = {
        {"two records at the top", {record(kDay, 5, 5), record(kDay, kMax, kMax)}, kMax, kMax, kMax, 1},
        {"upload and download past the top together",
         {record(kDay, kMax, 1), record(kDay, 1, kMax)},
         kMax,
         kMax,
         kMax,
         0},
        {"past the bottom", {record(kDay, kMin, 0), record(kDay, -1, kMin)}, kMin, kMin, kMin, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TrafficDayGroup> groups = groupTrafficByDay(c.records);
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups[0].upload, c.upload);
        EXPECT_EQ(groups[0].download, c.download);
        EXPECT_EQ(groups[0].total(), c.total);
        EXPECT_EQ(groups[0].entries.first(), c.records[c.largest]);
    }
}

TEST(TrafficDayTest, BadgeAndBreakdownFollowTheDaysRecords) {
    const EnglishTexts english;
    TrafficDayCard single(groupTrafficByDay({record(kDay, 0, 0)}).first(), nullptr);
    // The card gets a real size, so that a bar width of 0 comes from the empty traffic and not
    // from a card without room.
    single.resize(400, TrafficDayCard::heightFor(single.group(), 0));
    EXPECT_FALSE(single.showsRateBadge());
    EXPECT_FALSE(single.hasBreakdown());
    EXPECT_EQ(single.fillWidth(0), 0);
    EXPECT_EQ(single.fillWidth(1), 0);
    EXPECT_EQ(formatBytes(single.group().total()), QStringLiteral("0 B"));
    // One record with a rate other than 1 is enough for the badge. The breakdown, in contrast,
    // needs several records.
    TrafficDayCard rated(groupTrafficByDay({record(kDay, 5, 5, 2)}).first(), nullptr);
    EXPECT_TRUE(rated.showsRateBadge());
    const TrafficDayGroup two = groupTrafficByDay({record(kDay, 5, 5), record(kDay, 1, 1, 1.5)}).first();
    // The second argument is how far the breakdown is open, 0 for closed and 1 for fully open.
    // Even closed, a day with two records is taller than a day with one.
    EXPECT_GT(TrafficDayCard::heightFor(two, 1), TrafficDayCard::heightFor(two, 0));
    EXPECT_GT(TrafficDayCard::heightFor(two, 0), TrafficDayCard::heightFor(single.group(), 0));
}

TEST(TrafficDayTest, TheBarLabelsShowInFullInEveryLocale) {
    // Saved by hand since the test goes through several locales. The checks in the loop are
    // non-fatal on purpose of the restore at the end: an ASSERT would return early and leave the
    // last locale set for later tests.
    const std::optional<QString> saved = AppTranslations::instance().currentLocale();
    const TrafficDayGroup day = groupTrafficByDay({record(kDay, 123456789, 987654321)}).first();
    for (const char* locale : {"en_US", "zh_CN", "zh_TW", "ja_JP", "ko_KR"}) {
        AppTranslations::instance().setCurrentLocale(QString::fromLatin1(locale));
        // The narrowest card of the smallest window and a wide one.
        for (const int width : {300, 640}) {
            SCOPED_TRACE(std::string(locale) + " at " + std::to_string(width));
            QWidget window;
            AppTheme::apply(&window, buildDefaultAppTheme());
            auto* card = new TrafficDayCard(day, nullptr, &window);
            card->setGeometry(0, 0, width, TrafficDayCard::heightFor(day, 0));
            window.resize(card->size());
            window.show();
            // Runs on the shown window, after the card has its size. The large byte counts above
            // give the labels long numbers to fit.
            for (const LayoutFault& fault : layoutcheck::findFaults(&window))
                ADD_FAILURE() << layoutcheck::ruleName(fault.rule) << ": " << fault.message;
            // The labels take their room from the track, so long texts must still leave more than
            // 75 px of a 300 px card.
            EXPECT_GT(card->trackWidth(), width / 4) << "the bars keep room to show";
        }
    }
    AppTranslations::instance().setCurrentLocale(saved);
}

TEST(ServerStatusTextsTest, UptimesBarsAndCountryNames) {
    const EnglishTexts english;
    struct Case {
        double uptime;
        const char* text;
    };
    // Percentages are rounded to two decimals, and a result of 100.00 is shortened: 99.996 becomes
    // 100%, 99.994 becomes 99.99%. Other whole values keep their decimals, as 50.00% does.
    const Case cases[] = {{0.99996, "100%"}, {0.99994, "99.99%"}, {0.99874, "99.87%"}, {1.0, "100%"}, {0.5, "50.00%"}};
    for (const Case& c : cases) EXPECT_EQ(formatUptimePercent(c.uptime), QString::fromLatin1(c.text));

    // 30 bars have 29 gaps of 1 px between them, so 300 - 29 = 271 px are shared by the bars. At a
    // width of 150 it is 121; the gap does not shrink.
    const auto wide = DailyAvailabilityBars::geometryFor(30, 300);
    EXPECT_NEAR(wide.barWidth, 271.0 / 30, 1e-9);
    EXPECT_NEAR(wide.gap, 1, 1e-9);
    const auto narrow = DailyAvailabilityBars::geometryFor(30, 150);
    EXPECT_NEAR(narrow.barWidth, 121.0 / 30, 1e-9);
    EXPECT_NEAR(narrow.gap, 1, 1e-9);
    // A lone bar is limited to 10 px and centred: (300 - 10) / 2 = 145. In a strip narrower than
    // that it takes the whole width.
    const auto one = DailyAvailabilityBars::geometryFor(1, 300);
    EXPECT_EQ(one.barWidth, 10);
    EXPECT_EQ(one.gap, 0);
    EXPECT_EQ(one.left, 145);
    EXPECT_EQ(DailyAvailabilityBars::geometryFor(1, 6).barWidth, 6);

    EXPECT_EQ(countryName(QString()), QString());
    // A code without a translation is shown as it is.
    EXPECT_EQ(countryName(QStringLiteral("QQ")), QStringLiteral("QQ"));
    EXPECT_EQ(countryName(QStringLiteral("JP")), appText(QStringLiteral("country.JP")));
    // Shows that JP really has a name; the line before would also hold if both sides merely
    // returned the same key.
    EXPECT_NE(countryName(QStringLiteral("JP")), QStringLiteral("JP"));
}

TEST(StatusDotTest, TheHaloRunsOnlyWhileLive) {
    // Declared before the dot, so the fake clock is in place when the dot's animation is made and
    // is still there when the dot goes.
    ScopedFakeTime time;
    StatusDot dot(Qt::green, 8, false);
    EXPECT_EQ(dot.size(), QSize(21, 21));
    EXPECT_FALSE(dot.pulse()->isRunning());
    EXPECT_EQ(dot.haloOpacity(), 0);
    dot.setLive(true);
    EXPECT_TRUE(dot.pulse()->isRunning());
    // The halo starts at its strongest and fades while it grows beyond the 8 px of the dot.
    EXPECT_NEAR(dot.haloOpacity(), 0.28, 1e-9);
    time->advance(900ms);
    QCoreApplication::processEvents();
    EXPECT_GT(dot.haloDiameter(), 8);
    EXPECT_LT(dot.haloOpacity(), 0.28);
    dot.setLive(false);
    EXPECT_FALSE(dot.pulse()->isRunning());
    // Stopping resets the pulse instead of freezing it, so no halo remains around a dot that is no
    // longer live.
    EXPECT_EQ(dot.pulse()->value(), 0);
    EXPECT_EQ(dot.haloOpacity(), 0);
}

// The screens as their routes make them in a themed window of 768 × 720.
class FundLogScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the change to English, or `TearDown` would restore the test's own
        // locale.
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        window = std::make_unique<QWidget>();
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        OverlayHost::install(window.get());
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    // The page goes first. The frame is made with the window as its parent, so destroying the
    // window first would leave `frame` pointing at a deleted widget for `closePage` to delete
    // again.
    void TearDown() override {
        closePage();
        window.reset();
        pump();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }
    // `processEvents` does not by itself carry out deletions asked for with `deleteLater`, so
    // these are sent explicitly. The second round handles the events the deletions caused.
    static void pump() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Moves time in frames of 16 ms, so animations and timers see each step rather than one jump.
    // The last step is cut to fit: 300 ms is 18 steps of 16 and one of 12.
    void settle(std::chrono::milliseconds by = 300ms) {
        pump();
        for (std::chrono::milliseconds done{0}; done < by; done += 16ms) {
            stack.envelope.time->advance(std::min(16ms, by - done));
            pump();
        }
    }
    // Waits for the condition and then lets the animations it set off finish. A failed wait
    // returns from this helper alone; the calling test goes on.
    template <typename Done>
    void until(Done done) {
        ASSERT_TRUE(stack.waitFor(done));
        settle();
    }
    void show(QWidget* page) {
        // A factory that returns a page of another type ends up here as null, through the
        // `qobject_cast` of its caller.
        ASSERT_TRUE(page);
        frame = new AppContentFrame(page, 1.0, window.get());
        frame->setGeometry(window->rect());
        frame->show();
        pump();
    }
    FundLogPage* openFundLog(const QVariant& arguments = {}) {
        // The route's dependencies have to be in an entered scope before the page is made, as the
        // factory is handed nothing but the route arguments.
        enter(addFundLogRouteDependencies);
        auto* page = qobject_cast<FundLogPage*>(createFundLogPage(arguments));
        show(page);
        return page;
    }
    TrafficLogView* openTraffic() {
        enter(addTrafficLogRouteDependencies);
        auto* page = qobject_cast<TrafficLogView*>(createTrafficLogView());
        show(page);
        return page;
    }
    ServerStatusPage* openStatus() {
        enter(addServerStatusRouteDependencies);
        auto* page = qobject_cast<ServerStatusPage*>(createServerStatusPage());
        show(page);
        return page;
    }
    // Takes down the widgets before the scope whose controllers they use. Calling it with no page
    // open does nothing harmful, which `TearDown` relies on after a test that has closed its page
    // already.
    void closePage() {
        delete frame;
        frame = nullptr;
        if (m_scope) m_scope->leave();
        m_scope.reset();
        pump();
    }
    // Scrolls the list to its end until the log has no more pages.
    void pageToEnd(LogListView* body, PagedLoadableControllerBase& logs) {
        QScrollBar* bar = body->list()->verticalScrollBar();
        // The limit of 10 rounds ends the loop if `hasMore` stays true, so a paging error shows as
        // a failed check instead of a test that hangs.
        for (int round = 0; round < 10 && logs.hasMore(); ++round) {
            // Reaching the end of the list is what asks for the next page; nothing is called on
            // the controller directly.
            bar->setValue(bar->maximum());
            until([&] { return !logs.loadingMore(); });
        }
    }

    // Declared first and so destroyed last, after the window and the scope that work with it.
    FundLogStack stack;
    std::unique_ptr<QWidget> window;
    AppContentFrame* frame = nullptr;

private:
    // Fills a new scope and enters it. It replaces the previous one without leaving it, so
    // `closePage` has to run before another page is opened.
    void enter(void (*dependencies)(RouteScope&)) {
        m_scope = std::make_unique<RouteScope>();
        dependencies(*m_scope);
        m_scope->enter();
    }
    std::unique_ptr<RouteScope> m_scope;
    std::optional<QString> m_savedLocale;
};

TEST_F(FundLogScreensTest, TheCommissionArgumentOpensTheSecondTabAndTapsOrSwipesSwitch) {
    struct Case {
        QVariant arguments;
        int tab;
    };
    // Only a map whose "tab" is the text "commission" opens the second tab. The number 1 is not
    // taken as an index, and the bare text outside a map does not count.
    const Case cases[] = {{QVariantMap{{QStringLiteral("tab"), QStringLiteral("commission")}}, 1},
                          {QVariantMap{{QStringLiteral("tab"), QStringLiteral("balance")}}, 0},
                          {QVariantMap{{QStringLiteral("tab"), 1}}, 0},
                          {QStringLiteral("commission"), 0},
                          {QVariant(), 0}};
    for (const Case& c : cases) EXPECT_EQ(FundLogPage::initialTab(c.arguments), c.tab);

    FundLogPage* page = openFundLog(QVariantMap{{QStringLiteral("tab"), QStringLiteral("commission")}});
    EXPECT_EQ(page->tabs()->currentIndex(), 1);
    until([&] { return page->commissionView()->controller().status() == PageState::loaded; });
    // `tabCentre` is relative to the tab view, while the click goes to the window, so the point is
    // mapped first.
    clickAt(window.get(), page->tabs()->mapTo(window.get(), page->tabs()->tabCentre(0)));
    settle();
    EXPECT_EQ(page->tabs()->currentIndex(), 0);
    QWidget* viewport = page->balanceView()->body()->list()->viewport();
    // 300 px to the left with 10 px of drift downwards: mostly sideways, so it must switch the tab
    // rather than scroll the list.
    drag(viewport, QPointF(500, 300), QPointF(200, 310));
    settle();
    EXPECT_EQ(page->tabs()->currentIndex(), 1);
}

TEST_F(FundLogScreensTest, MoneyRowsShowTheSignedAmountsAndTheFootersFollowThePaging) {
    FundLogPage* page = openFundLog();
    BalanceLogController& balance = page->balanceView()->controller();
    until([&] { return balance.status() == PageState::loaded; });
    LogListView* body = page->balanceView()->body();
    EXPECT_EQ(body->body(), LogListView::Body::list);
    // The first page does not hold the whole log yet, so the footer still offers more. It changes
    // once `pageToEnd` has fetched the rest.
    EXPECT_EQ(body->footerText(), appText(QStringLiteral("balanceLog.loadMore")));
    pageToEnd(body, balance);
    EXPECT_EQ(balance.items().size(), FakeFundLogs::kBalanceEntries);
    EXPECT_EQ(body->footerText(), appText(QStringLiteral("balanceLog.noMore")));
    // Entry 13 of the seed (oldest first) is -12.34.
    const int index = FakeFundLogs::kBalanceEntries - 1 - 13;
    // Rows are built lazily, so the row has to be brought into view before its widget can be asked
    // for.
    body->list()->scrollToRow(index);
    pump();
    auto* row = qobject_cast<MoneyLogRow*>(body->list()->rowWidget(index));
    ASSERT_TRUE(row);
    // Sign and digits are checked apart, because the currency sign stands between them.
    EXPECT_TRUE(row->texts().amount.startsWith(u'-'));
    EXPECT_TRUE(row->texts().amount.endsWith(QStringLiteral("12.34")));
    EXPECT_EQ(row->amountColor(), AppPalette::of(row).textPrimary);

    page->tabs()->selectIndex(1);
    CommissionLogController& commission = page->commissionView()->controller();
    until([&] { return commission.status() == PageState::loaded; });
    EXPECT_EQ(page->commissionView()->body()->footerText(), appText(QStringLiteral("commissionLog.loadMore")));
    EXPECT_TRUE(qobject_cast<PlainLoadMoreFooter*>(page->commissionView()->body()->footer()));
}

TEST_F(FundLogScreensTest, AFailedFirstLoadShowsTheErrorViewAndEmptyLogsTheEmptyState) {
    // Queued before the page opens, since opening it sends the first request.
    stack.failNext(FakeFundLogs::kTrafficPath);
    TrafficLogView* page = openTraffic();
    until([&] { return page->controller().status() == PageState::error; });
    ASSERT_TRUE(page->body()->errorView());
    // An answer without records replaces the error view with the empty state, so the two are told
    // apart by the outcome of the last load.
    stack.answerNext(FakeFundLogs::kTrafficPath, R"({"data": [], "total": 0})");
    stack.drive(page->controller().refresh());
    settle();
    EXPECT_EQ(page->body()->body(), LogListView::Body::empty);
    EXPECT_TRUE(page->body()->emptyState());
}

TEST_F(FundLogScreensTest, ADaySplitOverTwoPagesBecomesOneCardWhoseBreakdownOpens) {
    // Two records on page 1; the list does not fill the view, so page 2
    // follows at once with the rest of the second day.
    stack.answerNext(FakeFundLogs::kTrafficPath, R"({"data": [{"u": 5, "d": 5, "record_at": 1728000000},
        {"u": 9, "d": 9, "record_at": 1727913600}], "total": 3})");
    // The missing record has the time of the second day, so it must join that group instead of
    // starting a third. Its rate arrives as text.
    stack.answerNext(FakeFundLogs::kTrafficPath,
                     R"({"data": [{"u": 1, "d": 2, "record_at": 1727913600, "server_rate": "1.5"}], "total": 3})");
    TrafficLogView* page = openTraffic();
    // Waits for both pages; after the first alone the second day would have one record and no
    // breakdown.
    until([&] { return page->controller().items().size() == 3 && !page->controller().loadingMore(); });
    ASSERT_EQ(page->groups().size(), 2);
    EXPECT_EQ(page->groups()[1].entries.size(), 2);
    EXPECT_EQ(page->body()->footerText(), appText(QStringLiteral("trafficLog.noMore")));
    auto* card = qobject_cast<TrafficDayCard*>(page->body()->list()->rowWidget(1));
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->hasBreakdown());
    const int closed = card->height();
    click(card, card->breakdownHeaderRect().center());
    // Time for the opening to run before the height is compared.
    settle(400ms);
    EXPECT_GT(card->height(), closed);
    // The open state is looked up by the day's time, not by the row's position.
    EXPECT_TRUE(page->breakdown(1727913600)->isOpen());
}

TEST_F(FundLogScreensTest, TheStatusPageSummarisesTheReply) {
    ServerStatusPage* page = openStatus();
    until([&] { return page->body() == ServerStatusPage::Body::content; });
    ASSERT_TRUE(page->summary());
    EXPECT_EQ(page->summary()->stateText(), appText(QStringLiteral("serverStatus.summary.degraded"),
                                                    {{QStringLiteral("count"), QStringLiteral("1")}}));
    // The dot is still while at least one country is not operational.
    EXPECT_FALSE(page->summary()->dot()->isLive());
    // Uptime and countries; no nodes without a node list.
    ASSERT_EQ(page->summary()->stats().size(), 2);
    EXPECT_EQ(page->summary()->stats()[1].value, QStringLiteral("5"));
    ASSERT_TRUE(page->countryList());
    const QList<ServerStatusRegionRow*> rows = page->countryList()->rows();
    ASSERT_EQ(rows.size(), 5);
    // Rows 2 and 3 count as online, so the last row, in maintenance, is the one the summary
    // counts.
    EXPECT_TRUE(rows[2]->isOnline());
    EXPECT_TRUE(rows[3]->isOnline());
    EXPECT_FALSE(rows[4]->isOnline());
    EXPECT_EQ(rows[4]->stateText(), appText(QStringLiteral("serverStatus.state.maintenance")));
    ASSERT_TRUE(rows[0]->bars());
    EXPECT_EQ(rows[0]->bars()->series().size(), 30);
    EXPECT_FALSE(page->updatedText().isEmpty());

    // No countries: all operational, countries 0, no node statistic.
    stack.answerNext(FakeFundLogs::kServerStatusPath, "{}");
    stack.drive(page->controller().refresh());
    settle();
    EXPECT_EQ(page->summary()->stateText(), appText(QStringLiteral("serverStatus.summary.allOperational")));
    EXPECT_TRUE(page->summary()->dot()->isLive());
    ASSERT_EQ(page->summary()->stats().size(), 1);
    EXPECT_EQ(page->summary()->stats()[0].value, QStringLiteral("0"));
    // Without countries the list is absent altogether, not shown empty.
    EXPECT_FALSE(page->countryList());
}

TEST_F(FundLogScreensTest, TheStatusPageScrollsInsteadOfSqueezingItsSummaryAndBars) {
    for (const QSize size : {QSize(768, 720), QSize(576, 448)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        // Comes before the page is opened, because `show` fits the frame to the window's size at
        // that moment.
        window->resize(size);
        ServerStatusPage* page = openStatus();
        until([&] { return page->body() == ServerStatusPage::Body::content; });
        settle();
        ASSERT_TRUE(page->summary());
        EXPECT_TRUE(page->summary()->isVisible());
        // A layout short of room would press the widgets below their size hint; here the column
        // must scroll instead.
        EXPECT_GE(page->summary()->height(), page->summary()->sizeHint().height()) << "the summary keeps its height";
        ASSERT_TRUE(page->countryList());
        for (ServerStatusRegionRow* row : page->countryList()->rows()) {
            EXPECT_GE(row->height(), row->sizeHint().height()) << row->stateText().toStdString();
            ASSERT_TRUE(row->bars());
            EXPECT_TRUE(row->bars()->isVisible());
            EXPECT_EQ(row->bars()->height(), 24) << "the 30-day bars keep their strip";
        }
        // What does not fit is reached by scrolling.
        auto* scroll = page->refreshView()->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        // Scrolling is demanded of the small window alone. Whether the larger one needs it is left
        // open.
        if (size.height() < 600) {
            EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the small window scrolls the column";
        }
        closePage();
    }
}

TEST_F(FundLogScreensTest, TheNodesCardPulsesWhileNothingIsOut) {
    bool tapped = false;
    // The first argument is the number of nodes that are out. At 0 the card is green and pulses,
    // at 2 it turns amber, stands still and names the count.
    ServerStatusNodesCard calm(0, [&] { tapped = true; });
    EXPECT_TRUE(calm.dot()->isLive());
    EXPECT_EQ(calm.dot()->color(), AppPalette::of(&calm).success);
    EXPECT_EQ(calm.pillText(), appText(QStringLiteral("serverStatus.state.operational")));
    calm.tapTarget()->tap();
    EXPECT_TRUE(tapped);
    // An empty callback is accepted; this card is never tapped.
    ServerStatusNodesCard degraded(2, {});
    EXPECT_FALSE(degraded.dot()->isLive());
    EXPECT_EQ(degraded.dot()->color(), AppPalette::of(&degraded).amber);
    EXPECT_EQ(degraded.pillText(), appText(QStringLiteral("serverStatus.summary.degraded"),
                                           {{QStringLiteral("count"), QStringLiteral("2")}}));
}
// Pictures of the log and status screens in both themes and two locales.
class FundLogScreenshotTest : public FundLogScreensTest, public ScreenVariantTest {
protected:
    void SetUp() override {
        // The base makes the window with its default theme and English texts, and the variant is
        // applied on top, so the order matters. The base's `TearDown` still restores the locale of
        // before.
        FundLogScreensTest::SetUp();
        applyScreenVariant(window.get(), variant());
        // The variant's tag in the name keeps one variant from overwriting another's pictures.
        prefix = QStringLiteral("fundlog-") + variant().tag() + u'-';
    }
    void save(const char* name) { saveScreenshot(window.get(), prefix + QString::fromLatin1(name)); }
    QString prefix;
};

TEST_P(FundLogScreenshotTest, LogsStatusAndNodesCard) {
    FundLogPage* fund = openFundLog();
    until([&] { return fund->balanceView()->controller().status() == PageState::loaded; });
    save("balance");
    fund->tabs()->selectIndex(1);
    until([&] { return fund->commissionView()->controller().status() == PageState::loaded; });
    save("commission");
    closePage();

    // 1500 ms is far longer than the 300 ms of `settle`, so the picture catches the page while it
    // loads. The same answer then serves the empty state.
    stack.answerNext(FakeFundLogs::kTrafficPath, R"({"data": [], "total": 0})", 1500ms);
    TrafficLogView* traffic = openTraffic();
    settle();
    save("traffic-loading");
    until([&] { return traffic->controller().status() == PageState::loaded; });
    save("traffic-empty");
    closePage();
    stack.failNext(FakeFundLogs::kTrafficPath);
    traffic = openTraffic();
    until([&] { return traffic->controller().status() == PageState::error; });
    save("traffic-error");
    closePage();
    traffic = openTraffic();
    // A further page may follow the first at once, so both must have ended before the rows are
    // searched.
    until([&] { return traffic->controller().status() == PageState::loaded && !traffic->controller().loadingMore(); });
    // The first day with a breakdown, opened.
    for (int index : traffic->body()->list()->builtRows()) {
        // Null for a row that is no day card, which the check below skips.
        auto* card = qobject_cast<TrafficDayCard*>(traffic->body()->list()->rowWidget(index));
        if (card && card->hasBreakdown()) {
            click(card, card->breakdownHeaderRect().center());
            break;
        }
    }
    settle(400ms);
    save("traffic-breakdown");
    QScrollBar* bar = traffic->body()->list()->verticalScrollBar();
    // Queued before the scrolling that asks for the page. The 3 s delay outlasts the 500 ms below,
    // so the footer is caught while loading.
    stack.answerNext(FakeFundLogs::kTrafficPath, R"({"data": [], "total": 45})", 3000ms);
    bar->setValue(bar->maximum());
    settle(500ms);
    save("traffic-loading-more");
    until([&] { return !traffic->controller().loadingMore(); });
    closePage();

    ServerStatusPage* status = openStatus();
    until([&] { return status->body() == ServerStatusPage::Body::content; });
    save("status-entitled-degraded");
    closePage();
    // Has to be set before the page opens, as the status is requested on opening.
    stack.fake().setServerStatusEntitled(false);
    status = openStatus();
    until([&] { return status->body() == ServerStatusPage::Body::content; });
    save("status-not-entitled");
    closePage();
    stack.answerNext(FakeFundLogs::kServerStatusPath, "{}", 1500ms);
    status = openStatus();
    settle();
    save("status-loading");
    // Lets the delayed answer arrive before the page closes, so it does not run into the failure
    // queued next.
    until([&] { return status->controller().status() == PageState::loaded; });
    closePage();
    stack.failNext(FakeFundLogs::kServerStatusPath);
    status = openStatus();
    until([&] { return status->body() == ServerStatusPage::Body::error; });
    save("status-error");
    closePage();

    // The cards are shown in a plain holder that needs no route scope; `closePage` later finds
    // none to leave.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(new ServerStatusNodesCard(0, {}));
    column->addWidget(new ServerStatusNodesCard(2, {}));
    // Takes up the spare height, so the cards stay at the top in their natural size.
    column->addStretch(1);
    show(holder);
    settle(500ms);
    save("nodes-card");
}

INSTANTIATE_SCREEN_VARIANTS(FundLogScreenshotTest);
}  // namespace
