/*
 * Drives a paged list controller through loads, reloads, next pages and failures, with scripted
 * answers and fake time. A test fills the answers queue, starts a task on the controller and
 * advances the clock by the latency, at which point the fetch returns a page or throws. What the
 * controller did is then read from its state, from the page numbers it asked for and from the
 * toast texts recorded by the fake overlay. Starting a task without advancing the clock shows the
 * state in the middle of a load.
 */
#include "core/loadable_controller.h"
#include "core/app_toast.h"
#include "core/app_toast_visibility.h"
#include "core/async.h"
#include "core/neighbour_services.h"
#include "support/fake_time.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <deque>

using namespace std::chrono_literals;

namespace {
class ToastRecorder final : public AppToastOverlay {
public:
    QObject* insertToast(const QString& text, AppToastType type, AppToastVisibility* visibility) override {
        texts.append(text);
        // The card owns the visibility object, so deleting the card in removeToast frees both.
        auto* card = new QObject;
        visibility->setParent(card);
        return card;
    }
    void removeToast(QObject* entry) override { delete entry; }
    QStringList texts;
};

// One scripted answer per fetch: a page, or a failure with that message.
struct Answer {
    QList<int> items;
    int total = 0;
    std::optional<QString> failure;
};

class NumberList final : public PagedLoadableController<int> {
public:
    std::deque<Answer> answers;
    QList<int> requestedPages;
    std::chrono::milliseconds latency = 50ms;

protected:
    QCoro::Task<Page> fetchPage(int page) override {
        requestedPages.append(page);
        // The answer is taken before the wait, so overlapping fetches get theirs in the order they
        // were asked, not the order they finish. Script one answer per fetch: front() on an empty
        // queue is undefined.
        Answer answer = answers.front();
        answers.pop_front();
        // The latency is read once, when the wait begins. Changing it later affects only later
        // fetches, which is how a test lets a newer request overtake an older one.
        co_await TimerService::instance().sleepFor(latency);
        if (answer.failure) throw std::runtime_error(answer.failure->toStdString());
        co_return Page{answer.items, answer.total};
    }
};

// Gives count consecutive numbers, so range(11, 3) is 11, 12, 13.
QList<int> range(int from, int count) {
    QList<int> values;
    for (int i = 0; i < count; ++i) values.append(from + i);
    return values;
}

class LoadableControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The finder ignores the object it is asked about and hands every toast to the recorder.
        AppToast::setOverlayFinder([this](const QObject*) { return &toasts; });
        NeighbourServices::setErrorMessage([](const std::exception_ptr& error) { return exceptionText(error); });
    }
    void TearDown() override {
        // Timers due within ten seconds run out while the recorder is still the overlay. Resetting
        // the finder first would leave them without it.
        time->advance(10s);
        AppToast::setOverlayFinder({});
        NeighbourServices::resetForTesting();
    }

    // Runs a task that makes at most one fetch, since the clock moves by a single latency. The
    // closing result() lets a failure inside the task surface in the test.
    void settle(QCoro::Task<> task) {
        TaskProbe<void> probe(std::move(task));
        time->advance(list.latency);
        ASSERT_TRUE(probe.isDone());
        probe.result();
    }

    // Declared first and so destroyed last, after the list and the recorder that may still use the
    // clock.
    ScopedFakeTime time;
    ToastRecorder toasts;
    NumberList list;
};
}  // namespace

TEST_F(LoadableControllerTest, AFailedFirstLoadShowsTheErrorStateAndARetryClearsIt) {
    QList<PageState> seen;
    // The list outlives this test body, while the slot writes to the local seen. Ending the
    // connection with this object keeps a later signal from reaching a list that is gone.
    QObject listening;
    QObject::connect(&list, &LoadableController::statusChanged, &listening,
                     [&](PageState state) { seen.append(state); });
    list.answers = {{{}, 0, "server down"}, {range(1, 3), 3, {}}};

    settle(list.refresh());
    EXPECT_EQ(list.status(), PageState::error);
    EXPECT_EQ(list.errorMessage(), QString("server down"));
    EXPECT_TRUE(toasts.texts.isEmpty()) << "a first-load failure is shown by the page, not as a toast";

    // No time has passed yet, so the checks below see the retry while its fetch is still waiting.
    TaskProbe<void> retry(list.refresh());
    EXPECT_EQ(list.status(), PageState::loading);
    EXPECT_EQ(list.errorMessage(), std::nullopt) << "the message clears when the retry starts";
    time->advance(list.latency);
    EXPECT_EQ(list.status(), PageState::loaded);
    EXPECT_EQ(list.items(), range(1, 3));
    EXPECT_EQ(seen, (QList<PageState>{PageState::loading, PageState::error, PageState::loading, PageState::loaded}));
}

TEST_F(LoadableControllerTest, AFailedReloadKeepsTheContentAndShowsOneToast) {
    list.answers = {{range(1, 5), 5, {}}, {{}, 0, "timeout"}};
    settle(list.refresh());
    settle(list.refresh());
    EXPECT_EQ(list.status(), PageState::loaded);
    EXPECT_EQ(list.errorMessage(), std::nullopt);
    EXPECT_EQ(list.items(), range(1, 5));
    EXPECT_EQ(toasts.texts, QStringList{"timeout"});
}

TEST_F(LoadableControllerTest, PagesUpToATotalOf25ThenStops) {
    // Three pages of 10, 10 and 5 rows make up the total of 25, so hasMore() turns false only
    // after the third.
    list.answers = {{range(1, 10), 25, {}}, {range(11, 10), 25, {}}, {range(21, 5), 25, {}}};
    settle(list.refresh());
    EXPECT_TRUE(list.hasMore());
    EXPECT_EQ(list.total(), 25);
    settle(list.loadNextPage());
    EXPECT_TRUE(list.hasMore());
    settle(list.loadNextPage());
    EXPECT_EQ(list.items(), range(1, 25));
    EXPECT_FALSE(list.hasMore());
    EXPECT_EQ(list.page(), 3);

    // The call finishes without any time passing and asks for no page. The queue is empty by now,
    // so there would be no answer for a fetch.
    TaskProbe<void> beyond(list.loadNextPage());
    EXPECT_TRUE(beyond.isDone());
    EXPECT_EQ(list.requestedPages, (QList<int>{1, 2, 3}));
}

TEST_F(LoadableControllerTest, AnEmptyPageEndsPagingWhateverAStaleTotalSays) {
    // Only 10 of the claimed 40 rows ever arrive. Going by the total alone, the list would keep
    // asking for more.
    list.answers = {{range(1, 10), 40, {}}, {{}, 40, {}}};
    settle(list.refresh());
    settle(list.loadNextPage());
    EXPECT_FALSE(list.hasMore());
    EXPECT_EQ(list.items().size(), 10);

    // The same rule holds for a first page that is empty while the total says 12.
    list.answers = {{{}, 12, {}}};
    settle(list.refresh());
    EXPECT_FALSE(list.hasMore());
}

TEST_F(LoadableControllerTest, ANextPageFailureKeepsPageAndItemsAndShowsAToast) {
    list.answers = {{range(1, 10), 25, {}}, {{}, 0, "no route"}, {range(11, 10), 25, {}}};
    settle(list.refresh());
    TaskProbe<void> more(list.loadNextPage());
    EXPECT_TRUE(list.loadingMore());
    time->advance(list.latency);
    ASSERT_TRUE(more.isDone());
    EXPECT_FALSE(list.loadingMore());
    EXPECT_EQ(list.page(), 1);
    EXPECT_EQ(list.items(), range(1, 10));
    EXPECT_TRUE(list.hasMore());
    EXPECT_EQ(toasts.texts, QStringList{"no route"});
    // The same page is asked for again.
    settle(list.loadNextPage());
    EXPECT_EQ(list.requestedPages, (QList<int>{1, 2, 2}));
}

TEST_F(LoadableControllerTest, RefreshWhileLoadingAndNextPageWhileLoadingMoreAreIgnored) {
    list.answers = {{range(1, 10), 30, {}}, {range(11, 10), 30, {}}};
    TaskProbe<void> first(list.refresh());
    // A load is already running, so this call returns at once and uses up no answer.
    TaskProbe<void> second(list.refresh());
    EXPECT_TRUE(second.isDone());
    time->advance(list.latency);
    TaskProbe<void> more(list.loadNextPage());
    TaskProbe<void> again(list.loadNextPage());
    EXPECT_TRUE(again.isDone());
    time->advance(list.latency);
    EXPECT_EQ(list.requestedPages, (QList<int>{1, 2}));
}

TEST_F(LoadableControllerTest, AReloadDropsTheNextPageStillUnderWay) {
    list.answers = {{range(1, 10), 30, {}}, {range(11, 10), 30, {}}, {range(101, 10), 30, {}}};
    settle(list.refresh());
    // Page 2 is asked for at 0 ms and is due at 100. The reload starts at 10 and is due at 60, so
    // it finishes first and the old page 2 lands on a list that has already been replaced.
    list.latency = 100ms;
    TaskProbe<void> more(list.loadNextPage());
    time->advance(10ms);
    list.latency = 50ms;
    TaskProbe<void> reload(list.refresh());
    time->advance(50ms);
    ASSERT_TRUE(reload.isDone());
    time->advance(50ms);
    ASSERT_TRUE(more.isDone());
    EXPECT_EQ(list.items(), range(101, 10)) << "the old list's page 2 is not appended to the new page 1";
    EXPECT_EQ(list.page(), 1);
    EXPECT_FALSE(list.loadingMore());
    EXPECT_TRUE(toasts.texts.isEmpty());

    // A stale failure is not shown either.
    list.answers = {{{}, 0, "gone"}, {range(201, 10), 30, {}}};
    list.latency = 100ms;
    TaskProbe<void> failing(list.loadNextPage());
    time->advance(10ms);
    list.latency = 50ms;
    TaskProbe<void> again(list.refresh());
    // Moves from 10 ms to 110 ms, past both the reload due at 60 and the stale failure due at 100.
    time->advance(100ms);
    ASSERT_TRUE(failing.isDone());
    EXPECT_TRUE(toasts.texts.isEmpty());
    EXPECT_EQ(list.items(), range(201, 10));
}

TEST_F(LoadableControllerTest, AFailedReloadKeepsThePageItsRowsCameFrom) {
    // The failed reload asks for page 1 but leaves page() at 2, so the next request is for page 3
    // and the sequence is 1, 2, 1, 3.
    list.answers = {{range(1, 10), 30, {}}, {range(11, 10), 30, {}}, {{}, 0, "offline"}, {range(21, 10), 30, {}}};
    settle(list.refresh());
    settle(list.loadNextPage());
    settle(list.refresh());
    EXPECT_EQ(list.items(), range(1, 20));
    EXPECT_EQ(list.page(), 2) << "the rows shown are still pages 1 and 2";
    settle(list.loadNextPage());
    EXPECT_EQ(list.requestedPages, (QList<int>{1, 2, 1, 3}));
    EXPECT_EQ(list.items(), range(1, 30)) << "nothing shown twice";
}

TEST_F(LoadableControllerTest, AControllerGoneDuringItsLoadIsLeftAlone) {
    auto* gone = new NumberList;
    gone->answers = {{{}, 0, "late failure"}};
    TaskProbe<void> load(gone->refresh());
    // Deleted while its fetch is still waiting. When the wait ends, the fetch throws using only
    // its local copy of the answer, and the controller's code has to notice that its object is
    // gone.
    delete gone;
    time->advance(50ms);
    EXPECT_TRUE(load.isDone());
    EXPECT_FALSE(load.hasFailed());
    EXPECT_TRUE(toasts.texts.isEmpty());
}
