#include "core/service_registry.h"

#include <gtest/gtest.h>

namespace {
std::vector<std::string>* g_events = nullptr;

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
struct Plain {
    int value = 7;
};

class ServiceRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { g_events = &events; }
    void TearDown() override {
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
    EXPECT_THROW(registry.get<Second>(), StateError);
    EXPECT_THROW(registry.emplace<First>(), StateError);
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
    EXPECT_EQ(instance, &registry.get<Second>());
    EXPECT_EQ(made, 1);
    registry.remove<Second>();
    EXPECT_FALSE(registry.isRegistered<Second>());
    EXPECT_EQ(events, (std::vector<std::string>{"init second", "close second"}));
}

TEST_F(ServiceRegistryTest, RecreatableLazyRegistrationBuildsANewInstanceAfterRemoval) {
    int made = 0;
    registry.putLazy<Second>(
        [&] {
            ++made;
            return std::make_shared<Second>();
        },
        true);
    registry.get<Second>();
    registry.remove<Second>();
    EXPECT_TRUE(registry.isRegistered<Second>());
    registry.get<Second>();
    EXPECT_EQ(made, 2);
    // Removing a registration that was never looked up again closes nothing.
    registry.remove<Second>();
    registry.remove<Second>();
    EXPECT_EQ(events, (std::vector<std::string>{"init second", "close second", "init second", "close second"}));
}

TEST_F(ServiceRegistryTest, ClearClosesNewestFirst) {
    registry.emplace<First>();
    registry.emplace<Second>();
    registry.clear();
    EXPECT_EQ(registry.size(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"init first", "init second", "close second", "close first"}));
}
