/*
 * Drives a list view that builds rows on demand, and the trigger that loads more pages for it,
 * against a scripted page source. A test queues answers, loads page 1 through firstPage and may
 * then attach the trigger; the source's change signal makes the view reload. Later pages take the
 * queued answers in order, so an answer has to be queued before the request meant to use it. The
 * checks read the page numbers requested, the rows built and the scroll range.
 */
#include "kit_fixture.h"

#include "core/loadable_controller.h"
#include "core/ui/kit/lazy_list_view.h"
#include "core/ui/kit/load_more_trigger.h"
#include "support/widget_events.h"

#include <QScrollBar>

#include <deque>

using namespace std::chrono_literals;

namespace {
// A paged list of numbers whose pages the test scripts: a count of new
// items (numbered on), or a failure.
class NumberPages final : public PagedLoadableController<int> {
public:
    struct Answer {
        int count = 0;
        int total = 0;
        bool fails = false;
    };
    std::deque<Answer> answers;
    QList<int> requested;
    std::chrono::milliseconds latency = 50ms;

protected:
    // The page number is recorded before the wait, so failed pages count as requests too. An empty
    // queue answers with no items and a total of 0.
    QCoro::Task<Page> fetchPage(int page) override {
        requested.append(page);
        const Answer answer = answers.empty() ? Answer{} : answers.front();
        if (!answers.empty()) answers.pop_front();
        co_await TimerService::instance().sleepFor(latency);
        if (answer.fails) throw std::runtime_error("page failed");
        Page result;
        result.total = answer.total;
        // Page 1 numbers from 0 even if older items are still held during a refresh. With 5 items
        // held, page 2 starts at 5.
        const int first = page == 1 ? 0 : static_cast<int>(items().size());
        for (int i = 0; i < answer.count; ++i) result.items.append(first + i);
        co_return result;
    }
};

class LazyListTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        AppToast::setOverlayFinder([](const QObject*) -> AppToastOverlay* { return nullptr; });
        view = new LazyListView(window.get());
        view->setGeometry(0, 0, 400, 600);
        // The callbacks give the row count, the row height and the row widget. The object name
        // carries the item's number, so a test can tell which item a widget shows.
        view->setDelegate({[this] { return static_cast<int>(pages.items().size()); },
                           [](int, int) { return kRowHeight; },
                           [this](int index) {
                               ++builds;
                               auto* row = new QWidget;
                               row->setObjectName(QString::number(pages.items().at(index)));
                               return row;
                           }});
        QObject::connect(&pages, &PagedLoadableControllerBase::itemsChanged, view, [this] { view->reload(); });
        view->show();
        settle(0ms);
    }
    void TearDown() override {
        // The finder is set through a static call and would outlive this fixture, so it is taken
        // back here.
        AppToast::setOverlayFinder({});
        KitTest::TearDown();
    }

    void attachTrigger() {
        NumberPages* list = &pages;
        trigger = new LoadMoreTrigger(view, pages.pager(), [list] { return list->loadNextPage(); });
    }
    // Loads until nothing is under way any more.
    void loadAll() {
        // The bound ends the helper after 20 rounds even if pages keep being asked for; the checks
        // that follow then show the excess.
        for (int i = 0; i < 20; ++i) {
            settle(pages.latency);
            if (!pages.loadingMore() && pages.status() != PageState::loading) {
                // New items can make the trigger ask again, so the list counts as idle only if
                // nothing has started after this second settle.
                settle(0ms);
                if (!pages.loadingMore()) return;
            }
        }
    }
    // The answer goes to the back of the queue, so the queue must be empty for page 1 to receive
    // it. The assertion leaves this helper, not the calling test.
    void firstPage(int count, int total) {
        pages.answers.push_back({count, total});
        TaskProbe<void> loading(pages.refresh());
        settle(pages.latency);
        ASSERT_TRUE(loading.isDone());
    }
    QScrollBar* bar() const { return view->verticalScrollBar(); }

    static constexpr int kRowHeight = 50;
    NumberPages pages;
    LazyListView* view = nullptr;
    LoadMoreTrigger* trigger = nullptr;
    int builds = 0;
};
}  // namespace

TEST_F(LazyListTest, OnlyTheRowsInViewExistAndTheRangeIsExact) {
    firstPage(100, 100);
    EXPECT_EQ(view->contentHeight(), 100 * kRowHeight);
    EXPECT_EQ(bar()->maximum(), 100 * kRowHeight - view->viewport()->height());
    const QList<int> first = view->builtRows();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.first(), 0);
    EXPECT_EQ(first.last(), view->viewport()->height() / kRowHeight - 1);

    // Not a multiple of the row height: row 40 starts at 2000 and so sits at −25. In a viewport
    // 600 high the last visible pixel is 2624, in row 52.
    bar()->setValue(2025);
    const QList<int> later = view->builtRows();
    EXPECT_EQ(later.first(), 2025 / kRowHeight);
    EXPECT_EQ(later.last(), (2025 + view->viewport()->height() - 1) / kRowHeight);
    QWidget* row = view->rowWidget(later.first());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->objectName(), QString::number(later.first()));
    EXPECT_EQ(row->geometry().top(), later.first() * kRowHeight - 2025);
    EXPECT_EQ(row->height(), kRowHeight);
    EXPECT_EQ(view->rowWidget(0), nullptr) << "rows out of view are gone";
    // Every build since SetUp counts, so this fails if visible rows are rebuilt or rows passed
    // over by the jump are built.
    EXPECT_LE(builds, first.size() + later.size());
}

TEST_F(LazyListTest, RowsAreCentredAtMostTheirWidthWithGapsAndTheFooterLast) {
    view->setGeometry(0, 0, 800, 600);
    view->setMaxRowWidth(300);
    view->setSpacing(10);
    view->setContentMargins(QMargins(16, 8, 16, 24));
    auto* footer = new QWidget;
    footer->setFixedHeight(48);
    view->setFooter(footer);
    firstPage(3, 3);
    EXPECT_EQ(view->rowTop(0), 8);
    EXPECT_EQ(view->rowTop(2), 8 + 2 * (kRowHeight + 10));
    // Top margin, three rows, two gaps between them, one gap before the footer, the footer and the
    // bottom margin: 8 + 150 + 20 + 10 + 48 + 24 = 260.
    EXPECT_EQ(view->contentHeight(), 8 + 3 * kRowHeight + 2 * 10 + 10 + 48 + 24);
    QWidget* row = view->rowWidget(1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->width(), 300);
    EXPECT_NEAR(row->x() + row->width() / 2, view->viewport()->width() / 2, 1);
    EXPECT_EQ(footer->geometry().top(), 8 + 3 * kRowHeight + 3 * 10);
    EXPECT_EQ(footer->width(), 300);
}

TEST_F(LazyListTest, AShortListAsksForMorePagesAtOnceUntilTheViewIsFilled) {
    // Five rows of 50 a page in a 600 high view: the third page fills it.
    firstPage(5, 40);
    attachTrigger();
    for (int i = 0; i < 3; ++i) pages.answers.push_back({5, 40});
    loadAll();
    EXPECT_EQ(pages.requested, (QList<int>{1, 2, 3})) << "asked until the view was filled, not beyond";
    EXPECT_EQ(pages.items().size(), 15);
    EXPECT_GT(bar()->maximum(), 0);
    EXPECT_TRUE(pages.hasMore());
}

TEST_F(LazyListTest, AFilledViewWaitsForAScrollNearTheEnd) {
    firstPage(20, 40);
    attachTrigger();
    pages.answers.push_back({20, 40});
    loadAll();
    EXPECT_EQ(pages.requested, QList<int>{1}) << "a full first page waits for the scroll";
    // One pixel short of the trigger distance must not ask; the exact distance, set further down,
    // must.
    bar()->setValue(bar()->maximum() - LoadMoreTrigger::kEndDistance - 1);
    loadAll();
    EXPECT_EQ(pages.requested, QList<int>{1}) << "not yet near the end";
    bar()->setValue(bar()->maximum() - LoadMoreTrigger::kEndDistance);
    loadAll();
    EXPECT_EQ(pages.requested, (QList<int>{1, 2}));
    EXPECT_EQ(pages.items().size(), 40);
    EXPECT_FALSE(pages.hasMore());
    bar()->setValue(bar()->maximum());
    loadAll();
    EXPECT_EQ(pages.requested, (QList<int>{1, 2})) << "nothing after the last page";
}

TEST_F(LazyListTest, AFailedPageIsNotAskedAgainUntilTheUserScrolls) {
    firstPage(5, 40);
    attachTrigger();
    // The count is irrelevant because the failure is thrown first. Five rows fill 250 of 600
    // pixels, so the stall, not a filled view, has to stop further requests.
    pages.answers.push_back({0, 40, true});
    loadAll();
    EXPECT_EQ(pages.requested, (QList<int>{1, 2}));
    EXPECT_TRUE(trigger->isStalled());
    settle(5s);
    EXPECT_EQ(pages.requested, (QList<int>{1, 2})) << "no stream of requests against a failing service";

    // Turning the wheel at the end of a list that cannot scroll asks again.
    pages.answers.push_back({5, 40});
    wheel(view->viewport(), QPointF(100, 100), QPoint(0, -40));
    loadAll();
    // Just the first three are compared, because ten rows are 500 pixels high and the view may go
    // on to ask for page 3.
    EXPECT_EQ(pages.requested.mid(0, 3), (QList<int>{1, 2, 2}));
    EXPECT_FALSE(trigger->isStalled());
}

TEST_F(LazyListTest, AReloadTurnsAStalledListBackOn) {
    firstPage(5, 40);
    attachTrigger();
    pages.answers.push_back({0, 40, true});
    loadAll();
    ASSERT_TRUE(trigger->isStalled());
    pages.answers.push_back({5, 40});
    // After the reload, 5 + 20 rows are 1250 pixels high, which fills the view and ends the
    // requests at page 2.
    pages.answers.push_back({20, 40});
    TaskProbe<void> reload(pages.refresh());
    loadAll();
    EXPECT_FALSE(trigger->isStalled());
    EXPECT_EQ(pages.requested, (QList<int>{1, 2, 1, 2})) << "the short page 1 asked for page 2 again";
}

TEST_F(LazyListTest, AViewThePagesDoNotFillAsksAFewPagesInARowThenWaitsForTheUser) {
    // One row of 50 a page in a 600 high view: twelve pages would be needed.
    firstPage(1, 1000);
    attachTrigger();
    for (int i = 0; i < 20; ++i) pages.answers.push_back({1, 1000});
    loadAll();
    settle(5s);
    EXPECT_EQ(pages.requested.size(), 1 + LoadMoreTrigger::kFillPages) << "no stream of requests for a stale total";
    EXPECT_EQ(bar()->maximum(), 0);
    EXPECT_FALSE(trigger->isStalled()) << "nothing failed";

    // Turning the wheel at the end asks for a page, and a few more at most.
    const int held = static_cast<int>(pages.requested.size());
    wheel(view->viewport(), QPointF(100, 100), QPoint(0, -40));
    loadAll();
    settle(5s);
    EXPECT_EQ(pages.requested.size(), held + 1 + LoadMoreTrigger::kFillPages);
    // Pages count from 1, so if 9 requests were made, the last must be for page 9; a repeated page
    // would leave it lower.
    EXPECT_EQ(pages.requested.last(), pages.requested.size()) << "page after page, none twice";

    // A taller view asks a few more.
    const int before = static_cast<int>(pages.requested.size());
    // The new height alone, without a wheel turn, allows another kFillPages requests.
    view->setGeometry(0, 0, 400, 700);
    loadAll();
    settle(5s);
    EXPECT_EQ(pages.requested.size(), before + LoadMoreTrigger::kFillPages);
}
