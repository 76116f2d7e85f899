/*
 * Tests how the activity centre's controller pages through an account's reward grants. Each test
 * signs in on an ActivityStack, whose fake service answers the page requests. All but the route
 * test then call open(), which registers a controller and waits for its first page. They go on to
 * drive loadMore() or refresh() and compare the controller's state with the toasts shown or the
 * pages asked for.
 */
#include "activity_stack.h"

#include "core/route_scope.h"
#include "referral/activity_rewards_controller.h"
#include "support/recording_toasts.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class ActivityRewardsTest : public ::testing::Test {
protected:
    void SetUp() override { stack.signIn(); }
    // The registry is global and shares ownership of the controller, so the entry has to go here,
    // while the stack whose repository the controller was given still exists.
    void TearDown() override { ServiceRegistry::instance().remove<ActivityRewardsController>(); }

    // Registered as the activity centre registers it: the start hook loads page 1.
    ActivityRewardsController& open() {
        auto made = std::make_shared<ActivityRewardsController>(*stack.activityRepository);
        ServiceRegistry::instance().put<ActivityRewardsController>(made);
        controller = made.get();
        // Either end state stops the wait, so a test that makes page 1 fail can use open() too.
        // ASSERT_TRUE would not compile in a function that returns a reference.
        EXPECT_TRUE(stack.account.waitFor(
            [&] { return controller->status() == PageState::loaded || controller->status() == PageState::error; }));
        return *controller;
    }
    QList<qint64> askedPages() const {
        QList<qint64> pages;
        for (const FakeRequest& request : stack.envelope.requestsTo(kActivityGrantsPath))
            pages << request.opened["current"].get<qint64>();
        return pages;
    }

    ActivityStack stack;
    RecordingToasts toasts;
    ActivityRewardsController* controller = nullptr;
};

TEST_F(ActivityRewardsTest, ThePagesAreLoadedUntilTheTotalIsReached) {
    ActivityRewardsController& rewards = open();
    // The fake starts with 25 grants, ids 1025 down to 1001, so the pages bring 10, 10 and 5.
    EXPECT_EQ(rewards.grants().size(), 10);
    EXPECT_EQ(rewards.total(), 25);
    EXPECT_TRUE(rewards.hasMore());
    EXPECT_EQ(rewards.page(), 1);
    stack.drive(rewards.loadMore());
    EXPECT_EQ(rewards.grants().size(), 20);
    stack.drive(rewards.loadMore());
    EXPECT_EQ(rewards.grants().size(), 25);
    EXPECT_EQ(rewards.page(), 3);
    EXPECT_FALSE(rewards.hasMore());
    EXPECT_EQ(rewards.grants().first().id, 1025);
    EXPECT_EQ(rewards.grants().last().id, 1001);
    // With 25 of 25 loaded, this fourth call must send no request.
    stack.drive(rewards.loadMore());
    EXPECT_EQ(askedPages(), (QList<qint64>{1, 2, 3})) << "nothing once the total is reached";
    EXPECT_EQ(stack.envelope.requestsTo(kActivityGrantsPath).last().opened,
              (FakeJson{{"current", 3}, {"page_size", 10}}));
}

TEST_F(ActivityRewardsTest, APageWithoutTotalEndsThePaging) {
    FakeJson page = FakeJson::array();
    for (int i = 0; i < 10; ++i) page.push_back(stack.grants()[std::size_t(i)]);
    // Ten rows make a full page, so only the absent total can end the paging; the 10 rows then
    // count as the total.
    const std::string body = FakeJson{{"data", page}}.dump();
    stack.envelope.service.setAnswer(QString::fromLatin1(kActivityGrantsPath),
                                     FakeAnswer::raw(200, QByteArray::fromStdString(body), "application/json"), 1);
    ActivityRewardsController& rewards = open();
    EXPECT_EQ(rewards.grants().size(), 10);
    EXPECT_EQ(rewards.total(), 10);
    EXPECT_FALSE(rewards.hasMore());
}

TEST_F(ActivityRewardsTest, AFailedNextPageKeepsThePageAndTheGrants) {
    ActivityRewardsController& rewards = open();
    // Set after open(), so the single failure hits page 2 and the retry below succeeds.
    stack.failNext(kActivityGrantsPath);
    stack.drive(rewards.loadMore());
    EXPECT_EQ(toasts.shown.size(), 1);
    EXPECT_TRUE(toasts.shown.first().startsWith(QStringLiteral("error: ")));
    EXPECT_EQ(rewards.page(), 1);
    EXPECT_EQ(rewards.grants().size(), 10);
    EXPECT_TRUE(rewards.hasMore());
    EXPECT_FALSE(rewards.loadingMore());
    EXPECT_EQ(rewards.status(), PageState::loaded) << "loading more never changes the status";
    stack.drive(rewards.loadMore());
    EXPECT_EQ(askedPages(), (QList<qint64>{1, 2, 2})) << "the same page is asked again";
    EXPECT_EQ(rewards.grants().size(), 20);
}

TEST_F(ActivityRewardsTest, AFailedFirstPageIsTheErrorStateAndALaterOneAToast) {
    // Set before open(), so the failure hits the first page, when there are no grants to keep.
    stack.failNext(kActivityGrantsPath);
    ActivityRewardsController& rewards = open();
    EXPECT_EQ(rewards.status(), PageState::error);
    ASSERT_TRUE(rewards.errorMessage());
    EXPECT_TRUE(toasts.shown.isEmpty());
    stack.drive(rewards.refresh());
    EXPECT_EQ(rewards.status(), PageState::loaded);
    // Now that grants are loaded, the same failure leaves them and the status alone and shows one
    // toast.
    stack.failNext(kActivityGrantsPath);
    stack.drive(rewards.refresh());
    EXPECT_EQ(rewards.status(), PageState::loaded);
    EXPECT_EQ(rewards.grants().size(), 10);
    EXPECT_EQ(toasts.shown.size(), 1);
}

TEST_F(ActivityRewardsTest, TheRouteMakesTheControllerOnFirstLookUpAndReleasesIt) {
    {
        RouteScope scope;
        addActivityRewardsRouteDependencies(scope);
        scope.enter();
        // The lookup itself makes the controller. The pointer is used only before leave(), which
        // drops the registry's entry.
        ActivityRewardsController* made = &ServiceRegistry::instance().get<ActivityRewardsController>();
        EXPECT_EQ(&ServiceRegistry::instance().get<ActivityRewardsController>(), made) << "one per visit";
        ASSERT_TRUE(stack.account.waitFor([&] { return made->status() == PageState::loaded; }));
        EXPECT_EQ(made->grants().size(), 10);
        scope.leave();
        EXPECT_FALSE(ServiceRegistry::instance().isRegistered<ActivityRewardsController>());
    }
}

}  // namespace
