/*
 * Checks that scrolling near the end of the rewards list loads the next page, and that further
 * scrolling during the load doesn't ask again. A real controller pages through a fake server, and
 * a plain scroll area stands in for the tab, growing as grants arrive. The trigger watches the
 * scroll bar, and the count of page requests shows what it started.
 */
#include "../activity_stack.h"

#include "core/ui/kit/load_more_trigger.h"
#include "referral/activity_rewards_controller.h"
#include "referral/ui/activity_ui.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The rewards list's scroll area as the tab will hold it: one row of 60 px
// per loaded grant in a 300 px view.
class RewardsScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack.signIn();
        auto made = std::make_shared<ActivityRewardsController>(*stack.activityRepository);
        ServiceRegistry::instance().put<ActivityRewardsController>(made);
        rewards = made.get();
        // The first page has to be in before the area is built, so that the trigger starts with a
        // list that can scroll.
        ASSERT_TRUE(stack.account.waitFor([&] { return rewards->status() == PageState::loaded; }));
        area = std::make_unique<QScrollArea>();
        area->resize(320, 300);
        content = new QWidget;
        area->setWidget(content);
        // The content widget is the connection's context, so the link ends when that widget is
        // destroyed.
        QObject::connect(rewards, &PagedLoadableControllerBase::itemsChanged, content, [this] { grow(); });
        // The first page arrived before the connection was made, so its rows are sized by hand.
        grow();
        area->show();
        trigger = watchRewardsScroll(area.get(), *rewards);
        pump();
    }
    void TearDown() override {
        // The area goes before the controller it watches.
        area.reset();
        ServiceRegistry::instance().remove<ActivityRewardsController>();
    }
    void grow() { content->setFixedSize(300, 60 * static_cast<int>(rewards->grants().size())); }
    void pump() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    int pageRequests() const { return stack.requests(kActivityGrantsPath); }
    QScrollBar* bar() const { return area->verticalScrollBar(); }

    ActivityStack stack;
    ActivityRewardsController* rewards = nullptr;
    std::unique_ptr<QScrollArea> area;
    QWidget* content = nullptr;
    LoadMoreTrigger* trigger = nullptr;
};

TEST_F(RewardsScrollTest, AScrollNearTheEndAsksOnceAndScrollsDuringTheLoadStartNothing) {
    // Ten rows make 600 px in a view of at most 300 px, so the range is at least 300. Without more
    // than 240 px of it, no position would be far enough from the end.
    ASSERT_GT(bar()->maximum(), 240);
    EXPECT_EQ(pageRequests(), 1);
    bar()->setValue(bar()->maximum() - 300);
    pump();
    EXPECT_EQ(pageRequests(), 1) << "farther than 240 from the end";

    FakeJson second = FakeJson::array();
    for (int i = 10; i < 20; ++i) second.push_back(stack.grants()[std::size_t(i)]);
    // The total of 25 leaves five grants after this page, so a stray scroll would still have
    // something to ask for; a complete list would hide the mistake.
    const std::string body = FakeJson{{"data", second}, {"total", 25}}.dump();
    stack.delayNext(kActivityGrantsPath, FakeAnswer::raw(200, QByteArray::fromStdString(body), "application/json"),
                    300ms);
    // 200 px from the end is inside the 240 px limit, so this scroll asks for page two.
    bar()->setValue(bar()->maximum() - 200);
    pump();
    ASSERT_TRUE(stack.account.waitFor([&] { return pageRequests() == 2; }));
    EXPECT_TRUE(rewards->loadingMore());
    // Both moves stay near the end while the answer is held for 300 ms.
    bar()->setValue(bar()->maximum());
    pump();
    bar()->setValue(bar()->maximum() - 10);
    pump();
    ASSERT_TRUE(stack.account.waitFor([&] { return !rewards->loadingMore(); }));
    EXPECT_EQ(pageRequests(), 2) << "the scrolls during the load started nothing";
    // Twenty rows make 1200 px, so the bar is now about 600 px from the new end and no third
    // request follows.
    EXPECT_EQ(rewards->grants().size(), 20);
}

}  // namespace
