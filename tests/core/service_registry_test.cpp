/*
 * Checks a registry that holds one instance per type and tag, and a route scope that lends
 * registrations to it for the length of a visit. The tests register services, look them up and
 * remove them, then compare the log of starts and closes with the expected order. That log is the
 * fixture's `events`, which the tracked services reach through `g_events`, so the pointer has to
 * be set before a tracked service starts and stay set until the registry is cleared. Route tests
 * add factories first, then enter, look up and leave.
 */
#include "core/service_registry.h"
#include "core/route_scope.h"

#include <gtest/gtest.h>

namespace {
// Points at the running test's list. The hooks of `Tracked` use it without a check, so it must not
// be null while a tracked service can start or close.
std::vector<std::string>* g_events = nullptr;

// Construction and destruction log nothing, so an instance that was built but not started leaves
// no trace in the events.
struct Tracked : RegistryLifecycle {
    explicit Tracked(std::string name) : name(std::move(name)) {}
    void onInit() override { g_events->push_back("init " + name); }
    void onClose() override { g_events->push_back("close " + name); }
    std::string name;
};
struct First : Tracked {
    First() : Tracked("first") {}
};
struct Second : Tracked {
    Second() : Tracked("second") {}
};
// Has no lifecycle base, so registering it adds no event.
struct Plain {
    int value = 7;
};
// A route controller that counts its instances, so a test can tell a new
// instance from the old one even when the allocator reuses its address.
struct Counted : Tracked {
    // The base gets name and number joined, so ("tab", 1) logs as "tab1". The bare `serial` in the
    // initialisers is the parameter, which is why the base can use it before the member is set.
    explicit Counted(std::string name, int serial) : Tracked(name + std::to_string(serial)), serial(serial) {}
    int serial;
};
// Two separate types with the same behaviour, because the registry tells registrations apart by
// type.
struct TabController : Counted {
    using Counted::Counted;
};
struct PageController : Counted {
    using Counted::Counted;
};

class ServiceRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { g_events = &events; }
    void TearDown() override {
        // Clear before the pointer is reset: services still registered write their close event
        // through it.
        registry.clear();
        g_events = nullptr;
    }
    std::vector<std::string> events;
    ServiceRegistry registry;
};
}  // namespace

TEST_F(ServiceRegistryTest, EagerRegistrationsStartAtOnceAndAreFoundByType) {
    registry.emplace<First>();
    registry.emplace<Plain>();
    EXPECT_EQ(events, (std::vector<std::string>{"init first"}));
    EXPECT_EQ(registry.get<Plain>().value, 7);
    EXPECT_EQ(&registry.get<First>(), registry.find<First>());
    EXPECT_FALSE(registry.isRegistered<Second>());
    EXPECT_EQ(registry.find<Second>(), nullptr);
    // For a missing type `find` answers null, while `get` throws.
    EXPECT_THROW(registry.get<Second>(), StateError);
}

TEST_F(ServiceRegistryTest, RegisteringARegisteredTypeKeepsTheRegisteredInstance) {
    First& first = registry.emplace<First>();
    // emplace builds nothing; put drops the object it is given.
    EXPECT_EQ(&registry.emplace<First>(), &first);
    auto offered = std::make_shared<First>();
    EXPECT_EQ(&registry.put<First>(offered), &first);
    // A count of one shows that the registry kept no share of the refused object.
    EXPECT_EQ(offered.use_count(), 1);
    EXPECT_FALSE(registry.putLazy<First>([] { return std::make_shared<First>(); }));
    EXPECT_EQ(&registry.get<First>(), &first);
    // Only the kept instance ever started.
    EXPECT_EQ(events, (std::vector<std::string>{"init first"}));
}

TEST_F(ServiceRegistryTest, InstancesUnderDifferentTagsAreSeparate) {
    registry.put<Plain>(std::make_shared<Plain>(Plain{1}));
    registry.put<Plain>(std::make_shared<Plain>(Plain{2}), "b");
    // The third argument is the recreatable flag, passed here to reach the tag after it. The
    // factory runs at the lookup of "c" below.
    registry.putLazy<Plain>([] { return std::make_shared<Plain>(Plain{3}); }, false, "c");
    EXPECT_EQ(registry.get<Plain>().value, 1);
    EXPECT_EQ(registry.get<Plain>("b").value, 2);
    EXPECT_EQ(registry.get<Plain>("c").value, 3);
    EXPECT_FALSE(registry.isRegistered<Plain>("d"));
    EXPECT_TRUE(registry.remove<Plain>("b"));
    EXPECT_FALSE(registry.isRegistered<Plain>("b"));
    EXPECT_EQ(registry.get<Plain>().value, 1);
    // The second removal finds nothing under the tag and reports false.
    EXPECT_FALSE(registry.remove<Plain>("b"));
}

TEST_F(ServiceRegistryTest, LazyRegistrationsAreMadeOnFirstLookupAndClosedOnRemoval) {
    int made = 0;
    registry.putLazy<Second>([&] {
        ++made;
        return std::make_shared<Second>();
    });
    EXPECT_TRUE(registry.isRegistered<Second>());
    EXPECT_EQ(made, 0);
    Second* instance = &registry.get<Second>();
    // The address is compared while the instance is still registered; the second lookup must not
    // run the factory again.
    EXPECT_EQ(instance, &registry.get<Second>());
    EXPECT_EQ(made, 1);
    registry.remove<Second>();
    EXPECT_FALSE(registry.isRegistered<Second>());
    EXPECT_EQ(events, (std::vector<std::string>{"init second", "close second"}));
}

TEST_F(ServiceRegistryTest, AFactoryMayLookUpAndRegisterOtherServices) {
    registry.putLazy<Plain>([] { return std::make_shared<Plain>(Plain{5}); });
    // This factory calls back into the registry while the lookup of `Second` is under way, so that
    // lookup must cope with entries being added meanwhile. `Second` starts after its factory has
    // returned, hence "init first" comes before "init second".
    registry.putLazy<Second>([this] {
        EXPECT_EQ(registry.get<Plain>().value, 5);
        registry.emplace<First>();
        return std::make_shared<Second>();
    });
    registry.get<Second>();
    EXPECT_EQ(events, (std::vector<std::string>{"init first", "init second"}));
}

TEST_F(ServiceRegistryTest, RecreatableLazyRegistrationBuildsANewInstanceAfterRemoval) {
    int made = 0;
    registry.putLazy<Second>(
        [&] {
            ++made;
            return std::make_shared<Second>();
        },
        true);
    // With the recreatable flag set, removal closes the instance but keeps the factory, so the
    // type still counts as registered and the next lookup builds number two.
    registry.get<Second>();
    registry.remove<Second>();
    EXPECT_TRUE(registry.isRegistered<Second>());
    registry.get<Second>();
    EXPECT_EQ(made, 2);
    // Removing a registration that was never looked up again closes nothing.
    registry.remove<Second>();
    registry.remove<Second>();
    // Two builds give two pairs of events; the third removal adds no fifth entry.
    EXPECT_EQ(events, (std::vector<std::string>{"init second", "close second", "init second", "close second"}));
}

TEST_F(ServiceRegistryTest, ClearClosesNewestFirst) {
    registry.emplace<First>();
    registry.emplace<Second>();
    // `TearDown` clears once more, so clearing an empty registry has to be harmless.
    registry.clear();
    EXPECT_EQ(registry.size(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"init first", "init second", "close second", "close first"}));
}

TEST_F(ServiceRegistryTest, RouteControllersAreNewInstancesOnEveryVisitAndClosedOnLeave) {
    int serial = 0;
    RouteScope shell(registry);
    // Both factories share one counter, so numbers follow the order of lookups: tab 1 and page 2
    // on the first visit, tab 3 and page 4 on the second.
    shell.addLazy<TabController>([&] { return std::make_shared<TabController>("tab", ++serial); }, true);
    shell.addLazy<PageController>([&] { return std::make_shared<PageController>("page", ++serial); }, true);

    shell.enter();
    EXPECT_EQ(serial, 0) << "route controllers are made at their first lookup";
    const int firstTab = registry.get<TabController>().serial;
    const int firstPage = registry.get<PageController>().serial;
    EXPECT_EQ(registry.get<TabController>().serial, firstTab);
    shell.leave();
    // The page was looked up last and closes first.
    EXPECT_EQ(events, (std::vector<std::string>{"init tab1", "init page2", "close page2", "close tab1"}));
    EXPECT_FALSE(registry.isRegistered<TabController>()) << "between visits the route's types answer none";

    events.clear();
    shell.enter();
    EXPECT_NE(registry.get<TabController>().serial, firstTab);
    EXPECT_NE(registry.get<PageController>().serial, firstPage);
    // The second visit's instances are the route's too: leaving closes them.
    shell.leave();
    EXPECT_EQ(events, (std::vector<std::string>{"init tab3", "init page4", "close page4", "close tab3"}));
}

TEST_F(ServiceRegistryTest, RouteWithoutRecreatableControllersRemovesThemOnLeave) {
    RouteScope splash(registry);
    // Without the recreatable flag the type is gone after the visit, although the route itself can
    // be entered again.
    splash.addLazy<Second>([] { return std::make_shared<Second>(); });
    splash.enter();
    registry.get<Second>();
    splash.leave();
    EXPECT_FALSE(registry.isRegistered<Second>());
    // Leaving a route whose controller was never looked up closes nothing.
    events.clear();
    splash.enter();
    splash.leave();
    EXPECT_TRUE(events.empty());
}

TEST_F(ServiceRegistryTest, RouteLeavesARegistrationItFoundInPlace) {
    First& first = registry.emplace<First>();
    {
        RouteScope route(registry);
        // `First` is already registered when the route enters, so this factory stays unused.
        route.addLazy<First>([] { return std::make_shared<First>(); });
        route.enter();
        // The block ends without `leave()`, so the scope is destroyed with its visit still open.
        // The lookup after it checks that this does not take `First` away either.
        EXPECT_EQ(&registry.get<First>(), &first);
    }
    EXPECT_EQ(registry.find<First>(), &first);
    EXPECT_EQ(events, (std::vector<std::string>{"init first"}));
}

TEST_F(ServiceRegistryTest, ARouteControllerIsNotFoundBetweenVisits) {
    int serial = 0;
    RouteScope shell(registry);
    shell.addLazy<TabController>([&] { return std::make_shared<TabController>("tab", ++serial); }, true);
    shell.enter();
    registry.get<TabController>();
    shell.leave();

    // A late lookup while no visit runs (a watcher, a timer of the last
    // visit) builds nothing: the type answers as not registered.
    events.clear();
    EXPECT_FALSE(registry.isRegistered<TabController>());
    EXPECT_EQ(registry.find<TabController>(), nullptr);
    EXPECT_THROW(registry.get<TabController>(), StateError);
    EXPECT_TRUE(events.empty());
    // The counter is needed besides the events: a factory that ran without its product being
    // started would log nothing.
    EXPECT_EQ(serial, 1);

    // The next visit makes its own instance and closes it when it ends.
    shell.enter();
    // The refused lookups used up no number, so this visit gets 2.
    EXPECT_EQ(registry.get<TabController>().serial, 2);
    shell.leave();
    EXPECT_EQ(events, (std::vector<std::string>{"init tab2", "close tab2"}));
    EXPECT_EQ(registry.find<TabController>(), nullptr);
}

TEST_F(ServiceRegistryTest, ARegistrationMadeBetweenVisitsStaysItsOwnersAndTheRouteLeavesItAlone) {
    RouteScope shell(registry);
    shell.addLazy<Second>([] { return std::make_shared<Second>(); }, true);
    shell.enter();
    registry.get<Second>();
    shell.leave();

    auto own = std::make_shared<Second>();
    // `put` returns an instance already in place if there is one. Getting `own` back therefore
    // proves that the route's registration had gone.
    EXPECT_EQ(&registry.put<Second>(own), own.get());
    shell.enter();
    EXPECT_EQ(&registry.get<Second>(), own.get());
    shell.leave();
    EXPECT_EQ(registry.find<Second>(), own.get());
    // The third entry comes from `put`, which starts `own` at once. The visit after it adds
    // neither a start nor a close.
    EXPECT_EQ(events, (std::vector<std::string>{"init second", "close second", "init second"}));
}
