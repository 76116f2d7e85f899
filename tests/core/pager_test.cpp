/*
 * Drives a pager through its page loads on fake time, so an answer arrives only when a test moves
 * the clock. The fixture's fetch notes the page asked for, takes the next entry off a script and
 * answers after that entry's latency. A test therefore fills the script first, starts loads
 * through finish() or a TaskProbe, and compares the rows, the page number and the flags with what
 * was scripted. A scripted failure comes back either as an exception to the caller or as a text in
 * the recorded toasts.
 */
#include "core/pager.h"

#include "core/app_toast.h"
#include "core/app_toast_visibility.h"
#include "core/neighbour_services.h"
#include "core/timer_service.h"
#include "support/fake_time.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

class PagerToasts final : public AppToastOverlay {
public:
    QObject* insertToast(const QString& text, AppToastType, AppToastVisibility* visibility) override {
        texts.append(text);
        auto* card = new QObject;
        // Qt parents own their children, so removeToast() takes the visibility object along when
        // it deletes the card.
        visibility->setParent(card);
        return card;
    }
    void removeToast(QObject* entry) override { delete entry; }
    QStringList texts;
};

// One scripted page per fetch: rows `first` … `first + count - 1` of a
// list of `total`, or a failure with that text, `latency` late.
struct ScriptedPage {
    int first = 1;
    int count = 0;
    // Sent as it stands, whatever count says, so a script can claim a stale or contradictory
    // total.
    qint64 total = 0;
    std::optional<std::string> failure{};
    std::chrono::milliseconds latency = 50ms;
};

class PagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The finder hands out a pointer into this fixture, so TearDown() has to replace it before
        // the fixture goes.
        AppToast::setOverlayFinder([this](const QObject*) { return &toasts; });
        NeighbourServices::setErrorMessage([](const std::exception_ptr& error) { return exceptionText(error); });
    }
    void TearDown() override {
        // Timers due in the next ten seconds run out here, while the overlay and its finder still
        // exist.
        time->advance(10s);
        AppToast::setOverlayFinder({});
        NeighbourServices::resetForTesting();
    }

    static QCoro::Task<PageOf<int>> fetch(PagerTest* test, int page) {
        test->asked.append(page);
        // Copied before pop_front() destroys the entry, because the values are needed after the
        // wait. There must be an entry left: front() of an empty deque is undefined.
        const ScriptedPage script = test->script.front();
        test->script.pop_front();
        QCoro::Task<> waiting = TimerService::instance().sleepFor(script.latency);
        co_await waiting;
        // Thrown after the wait, so a failure is as late as an answer would be and can arrive
        // stale.
        if (script.failure) throw std::runtime_error(*script.failure);
        PageOf<int> answer;
        for (int i = 0; i < script.count; ++i) answer.items.append(script.first + i);
        answer.total = script.total;
        co_return answer;
    }

    static QList<int> rows(int first, int count) {
        QList<int> values;
        for (int i = 0; i < count; ++i) values.append(first + i);
        return values;
    }

    // One second is well past the scripted latencies of 50 ms and 200 ms. result() rethrows if the
    // task failed.
    template <typename T>
    T finish(QCoro::Task<T> task) {
        TaskProbe<T> probe(std::move(task));
        time->advance(1s);
        EXPECT_TRUE(probe.isDone());
        return probe.result();
    }

    ScopedFakeTime time;
    PagerToasts toasts;
    std::deque<ScriptedPage> script;
    QList<int> asked;
    // Declared last and so destroyed first, while the script and the list that its callback writes
    // to still exist.
    Pager<int> pager{[this](int page) { return fetch(this, page); }};
};

}  // namespace

TEST_F(PagerTest, TheListEndsOnTheLastPageByTheTotalOrOnAnEmptyPage) {
    struct Case {
        const char* name;
        QList<ScriptedPage> pages;
        // hasMore after each page.
        QList<bool> more;
    };
    // With a total of 25, holding 10 or 20 rows leaves more and holding 25 does not. With a total
    // of 40 and 10 rows held, only the empty page can end the list.
    const Case cases[] = {
        {"25 in pages of 10", {{1, 10, 25}, {11, 10, 25}, {21, 5, 25}}, {true, true, false}},
        {"a stale total and an empty page", {{1, 10, 40}, {11, 0, 40}}, {true, false}},
        {"an empty first page of a total of 12", {{1, 0, 12}}, {false}},
        {"a total below the rows held", {{1, 10, 4}}, {false}},
        {"no more rows than the total", {{1, 10, 10}}, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pager.reset();
        asked.clear();
        script.assign(c.pages.cbegin(), c.pages.cend());
        EXPECT_TRUE(finish(pager.loadFirstPage()));
        EXPECT_EQ(pager.hasMore(), c.more.at(0));
        for (qsizetype i = 1; i < c.more.size(); ++i) {
            finish(pager.loadNextPage());
            EXPECT_EQ(pager.hasMore(), c.more.at(i));
        }
        // The script is used up by now, so the pager has to return without calling fetch().
        const qsizetype before = asked.size();
        finish(pager.loadNextPage());
        EXPECT_EQ(asked.size(), before) << "nothing is asked after the last page";
    }
}

TEST_F(PagerTest, AFailedFirstPageIsThrownWithTheRowsAndThePageKept) {
    script = {{1, 10, 30}, {11, 10, 30}, {0, 0, 0, "offline"}};
    finish(pager.loadFirstPage());
    finish(pager.loadNextPage());
    TaskProbe<bool> failing(pager.loadFirstPage());
    EXPECT_TRUE(pager.loadingFirstPage());
    time->advance(1s);
    ASSERT_TRUE(failing.hasFailed());
    EXPECT_FALSE(pager.loadingFirstPage());
    EXPECT_EQ(pager.items(), rows(1, 20));
    EXPECT_EQ(pager.page(), 2);
    EXPECT_TRUE(pager.hasMore());
    EXPECT_TRUE(toasts.texts.isEmpty()) << "the owner says what a failed first page means";
}

TEST_F(PagerTest, NoNextPageIsAskedWhilePageOneLoadsAndPageOneGivesUpTheOneUnderWay) {
    // Page 2 takes 200 ms and the reload 50 ms, so the old page 2 arrives after the rows were
    // replaced and must not be appended to them.
    script = {{1, 10, 30}, {11, 10, 30, std::nullopt, 200ms}, {1, 10, 30}, {11, 10, 30}};
    finish(pager.loadFirstPage());
    TaskProbe<void> late(pager.loadNextPage());
    ASSERT_TRUE(pager.loadingMore());
    TaskProbe<bool> reload(pager.loadFirstPage());
    EXPECT_FALSE(pager.loadingMore()) << "the next page belongs to the rows page 1 replaces";
    TaskProbe<void> meanwhile(pager.loadNextPage());
    EXPECT_TRUE(meanwhile.isDone());
    EXPECT_EQ(asked, (QList<int>{1, 2, 1}));
    time->advance(1s);
    ASSERT_TRUE(late.isDone() && reload.isDone());
    EXPECT_TRUE(reload.result());
    EXPECT_EQ(pager.items(), rows(1, 10));
    EXPECT_EQ(pager.page(), 1);
    // The page number went back to 1 with the reload, so this asks for page 2 and takes the fourth
    // entry.
    finish(pager.loadNextPage());
    EXPECT_EQ(pager.items(), rows(1, 20));
}

TEST_F(PagerTest, AResetMakesEveryAnswerUnderWayStale) {
    script = {{1, 10, 30}, {11, 10, 30}, {0, 0, 0, "gone"}};
    finish(pager.loadFirstPage());
    TaskProbe<void> next(pager.loadNextPage());
    pager.reset();
    EXPECT_TRUE(pager.items().isEmpty());
    EXPECT_FALSE(pager.loadingMore());
    EXPECT_FALSE(pager.hasMore());
    EXPECT_EQ(pager.total(), 0);
    EXPECT_EQ(pager.page(), 1);
    TaskProbe<bool> first(pager.loadFirstPage());
    pager.reset();
    EXPECT_FALSE(pager.loadingFirstPage());
    time->advance(1s);
    ASSERT_TRUE(next.isDone() && first.isDone());
    EXPECT_FALSE(first.hasFailed()) << "a stale failure is nobody's to show";
    // A load that was given up ends with false; one that applied its rows ends with true.
    EXPECT_FALSE(first.result());
    EXPECT_TRUE(pager.items().isEmpty()) << "the ended list's pages apply nothing";
    EXPECT_TRUE(toasts.texts.isEmpty());
}

TEST_F(PagerTest, AFailedNextPageIsAToastAndTheSamePageIsAskedAgain) {
    script = {{1, 10, 30}, {0, 0, 0, "no route"}, {11, 10, 30}};
    finish(pager.loadFirstPage());
    finish(pager.loadNextPage());
    EXPECT_EQ(toasts.texts, QStringList{"no route"});
    EXPECT_EQ(pager.items(), rows(1, 10));
    EXPECT_FALSE(pager.loadingMore());
    finish(pager.loadNextPage());
    // The failure did not move the page number on, so page 2 is asked twice and rows 11 to 20 are
    // not skipped.
    EXPECT_EQ(asked, (QList<int>{1, 2, 2}));
    EXPECT_EQ(pager.items(), rows(1, 20));
}
