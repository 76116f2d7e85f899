/*
 * Runs PlanCatalogController, and the plan-change switch of SiteConfigService, against a fake
 * service. A test queues the answers first and then calls make() or reload(), since the next fetch
 * uses up the next queued answer. It then checks what the controller published, and the number of
 * requests shows whether a fetch took place. The controller lives in the process-wide
 * ServiceRegistry, so the fixture takes it out again at teardown and nothing leaks into the next
 * test.
 */
#include "shop_stack.h"

#include "api/config_api.h"
#include "api/site_config_service.h"
#include "connection/region_service.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_translations.h"
#include "shop/plan_catalog_controller.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Keeps the list's order, so comparing the result checks the sorting as well as the contents.
QList<qint64> idsOf(const QList<Plan>& plans) {
    QList<qint64> ids;
    for (const Plan& plan : plans) ids << plan.id;
    return ids;
}

// The catalogue made as the shell route makes it: registered, so its
// start hook runs its first load.
class PlanCatalogControllerTest : public ::testing::Test {
protected:
    void SetUp() override { stack.signIn(); }
    void TearDown() override {
        // A test may already have removed the catalogue itself, in which case this is a second
        // removal of the same type.
        if (m_made) ServiceRegistry::instance().remove<PlanCatalogController>();
    }

    // The first load starts in here, so an answer meant for it has to be queued before the call.
    // Returns once the status has left loading, whether the load succeeded or failed.
    PlanCatalogController& make() {
        m_made = true;
        PlanCatalogController& made =
            ServiceRegistry::instance().put<PlanCatalogController>(PlanCatalogController::fromRegistry());
        stack.waitFor([&] { return made.status() != PageState::loading; });
        return made;
    }
    // The answer serves the given number of fetches; after that the fake service's own catalogue
    // answers again.
    void answerPlans(const char* json, int times = 1) {
        stack.envelope.service.setAnswer(QString::fromLatin1(kPlanFetchPath), FakeAnswer::ok(FakeJson::parse(json)),
                                         times);
    }
    void failNextFetch() {
        stack.envelope.service.setAnswer(
            QString::fromLatin1(kPlanFetchPath),
            FakeAnswer::error(503, QStringLiteral("MAINTENANCE"), QStringLiteral("Plans are being updated")), 1);
    }
    // Counts from the start of the test and includes the first load, so the count is 1 right after
    // make().
    int fetches() const { return stack.requestsTo(kPlanFetchPath); }
    void reload(PlanCatalogController& plans) { stack.drive(plans.reload()); }

    ShopStack stack;

private:
    bool m_made = false;
};

TEST_F(PlanCatalogControllerTest, TheFirstLoadSendsTheDirectChannelAndKeepsTheServicesOrderKey) {
    PlanCatalogController& plans = make();
    EXPECT_EQ(plans.status(), PageState::loaded);
    EXPECT_EQ(fetches(), 1);
    // Compares the whole body, so an additional field would fail here too.
    EXPECT_EQ(stack.envelope.requestsTo(kPlanFetchPath).first().opened, (FakeJson{{"channel", "direct"}}));
    // The ids are out of numeric order on purpose: sorting by id or keeping 11 before 12 would
    // fail.
    EXPECT_EQ(idsOf(plans.plans()), (QList<qint64>{3, 1, 4, 7, 8, 12, 11}));
    EXPECT_EQ(idsOf(plans.plansOfKind(PlanKind::partner)), (QList<qint64>{12, 11}));
    EXPECT_TRUE(plans.hasPlan(3));
    EXPECT_FALSE(plans.hasPlan(2));
    EXPECT_TRUE(plans.plans().first().features.highlight);
    // The fallback of -1 lets a missing entry count as nothing selected.
    EXPECT_EQ(plans.selectedByTab().value(QStringLiteral("partner"), -1), -1);
}

TEST_F(PlanCatalogControllerTest, PlansAreSortedAscendingAndAPlanWithoutSortComesFirst) {
    // The input order is 3, 1, "2" and no sort at all. The text "2" is read as a number, which
    // puts plan 20 between 10 and 30, and plan 99 goes to the front.
    answerPlans(R"([{"id": 30, "sort": 3}, {"id": 10, "sort": 1}, {"id": 20, "sort": "2"}, {"id": 99}])");
    PlanCatalogController& plans = make();
    EXPECT_EQ(idsOf(plans.plans()), (QList<qint64>{99, 10, 20, 30}));
    EXPECT_TRUE(plans.plansOfKind(PlanKind::partner).isEmpty());

    // One reload publishes its list in one change.
    QObject context;
    // Connected after the first load, so the counter covers the reload alone. Clearing the list
    // before filling it would give 2.
    int changes = 0;
    QObject::connect(&plans, &PlanCatalogController::plansChanged, &context, [&] { ++changes; });
    answerPlans(R"([{"id": 5, "sort": 2}, {"id": 6, "sort": 1}])");
    reload(plans);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(idsOf(plans.plans()), (QList<qint64>{6, 5}));
}

TEST_F(PlanCatalogControllerTest, DataThatIsNotAListIsAnEmptyLoadedCatalogue) {
    // The object looks like a plan, yet it is read as an empty list and not as a one-plan
    // catalogue or an error.
    answerPlans(R"({"id": 3, "sort": 1})");
    PlanCatalogController& plans = make();
    EXPECT_EQ(plans.status(), PageState::loaded);
    EXPECT_TRUE(plans.plans().isEmpty());
    EXPECT_EQ(plans.errorMessage(), std::nullopt);
}

TEST_F(PlanCatalogControllerTest, AFailedFirstLoadSetsTheTextWithoutAToastAndAFailedReloadKeepsThePlansAndToasts) {
    failNextFetch();
    PlanCatalogController& plans = make();
    EXPECT_EQ(plans.status(), PageState::error);
    EXPECT_EQ(plans.errorMessage(), QStringLiteral("Plans are being updated"));
    EXPECT_TRUE(plans.plans().isEmpty());
    EXPECT_TRUE(stack.toasts.shown.isEmpty());

    // The failure was queued for one fetch, so this reload gets the normal catalogue and gives the
    // next failure something to keep.
    reload(plans);
    ASSERT_EQ(plans.status(), PageState::loaded);
    const QList<Plan> loaded = plans.plans();
    failNextFetch();
    reload(plans);
    EXPECT_EQ(plans.status(), PageState::loaded);
    EXPECT_EQ(plans.plans(), loaded);
    EXPECT_EQ(plans.errorMessage(), std::nullopt);
    // Comparing the whole list also proves that the first load's failure left no toast behind.
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: Plans are being updated"});
}

TEST_F(PlanCatalogControllerTest, AnElementThatIsNotAnObjectOrAMistypedTextFailsTheLoad) {
    for (const char* broken : {R"([{"id": 1}, 2])", R"([{"id": 1, "name": 7}])", R"([{"id": 1, "content": []}])"}) {
        SCOPED_TRACE(broken);
        answerPlans(broken);
        // Built directly and not registered, so no start hook fetches first and the broken answer
        // goes to the reload below.
        PlanCatalogController plans(stack.planRepository);
        stack.drive(plans.reload());
        EXPECT_EQ(plans.status(), PageState::error);
        EXPECT_EQ(plans.errorMessage(), appText(QStringLiteral("error.generic")));
    }
}

TEST_F(PlanCatalogControllerTest, ReloadsAreNotJoined) {
    PlanCatalogController& plans = make();
    answerPlans(R"([{"id": 1}])");
    answerPlans(R"([{"id": 2}])");
    TaskProbe<void> first(plans.reload());
    TaskProbe<void> second(plans.reload());
    ASSERT_TRUE(stack.waitFor([&] { return first.isDone() && second.isDone(); }));
    // One first load plus two reloads; joined reloads would give 2.
    EXPECT_EQ(fetches(), 3);
    // Either answer may arrive last, and both hold one plan. A size of 2 would mean the lists were
    // merged.
    EXPECT_EQ(plans.plans().size(), 1);
}

TEST_F(PlanCatalogControllerTest, EveryChangeOfTheChinaFlagReloadsUntilTheCatalogueCloses) {
    VpnSettingsController settings(*stack.account.storage);
    auto region = std::make_shared<RegionService>(*stack.account.storage, settings, RegionService::Settings{});
    ServiceRegistry& registry = ServiceRegistry::instance();
    // Registered before make(), so the catalogue can find the region service when it is built from
    // the registry.
    registry.put<RegionService>(region);
    make();
    ASSERT_EQ(fetches(), 1);

    stack.drive(region->applyServerOverride(QStringLiteral("CN")));
    ASSERT_TRUE(region->isCn());
    EXPECT_TRUE(stack.waitFor([&] { return fetches() == 2; }));
    // Leaving CN changes the flag just as entering it does, hence a third fetch.
    stack.drive(region->applyServerOverride(QStringLiteral("DE")));
    EXPECT_TRUE(stack.waitFor([&] { return fetches() == 3; }));

    registry.remove<PlanCatalogController>();
    stack.drive(region->applyServerOverride(QStringLiteral("CN")));
    // Gives an unwanted reload time to show up before the count is compared.
    stack.settle();
    EXPECT_EQ(fetches(), 3) << "the closed catalogue stopped following the flag";
    registry.remove<RegionService>();
}

TEST_F(PlanCatalogControllerTest, FocusingAPlanReloadsOnceWhenItIsMissing) {
    PlanCatalogController& plans = make();
    QObject context;
    int requests = 0;
    QObject::connect(&plans, &PlanCatalogController::focusRequestChanged, &context, [&] { ++requests; });

    EXPECT_TRUE(stack.drive(plans.focusPlan(4)));
    EXPECT_EQ(fetches(), 1) << "a listed plan needs no reload";
    EXPECT_EQ(plans.focusRequest(), 4);

    // Clears the earlier request, so the check after the failed focus can't pass on a leftover
    // value.
    plans.setFocusRequest(std::nullopt);
    EXPECT_FALSE(stack.drive(plans.focusPlan(404)));
    EXPECT_EQ(fetches(), 2);
    EXPECT_EQ(plans.focusRequest(), std::nullopt);

    answerPlans(R"([{"id": 404, "sort": 1}])");
    EXPECT_TRUE(stack.drive(plans.focusPlan(404)));
    EXPECT_EQ(fetches(), 3);
    EXPECT_EQ(plans.focusRequest(), 404);
    // The three changes are 4, the reset to none, and 404; the failed focus adds none.
    EXPECT_EQ(requests, 3);
}

TEST(SiteConfigPlanChangeTest, ThePlanChangeSwitchIsOnUntilTheSiteTurnsItOff) {
    ShopStack stack;
    ConfigApi api(*stack.envelope.api);
    SiteConfigService site(api, *stack.account.storage);
    // Checked before the first refresh, so this is the default without a site answer.
    EXPECT_TRUE(site.planChangeEnabled());
    stack.envelope.service.setAnswer(QStringLiteral("/api/v1/app/config/site"),
                                     FakeAnswer::ok(FakeJson{{"plan_change_enable", "0"}}), 1);
    stack.drive(site.refresh());
    EXPECT_FALSE(site.planChangeEnabled());
}

}  // namespace
