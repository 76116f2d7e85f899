/*
 * Checks the process-wide AppConfig, whose values can be read only after init(), and the table of
 * distribution channels, which needs no init(). The fixture resets the configuration around each
 * test, so neither an init() nor a changed base URL reaches the next one. The channel tests
 * compare addresses as well as fields, because lookups hand out references to the rows of one
 * shared table.
 */
#include "core/app_config.h"
#include "core/distribution_channel.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

class AppConfigTest : public ::testing::Test {
protected:
    // Resets before the test too, since another suite in the same process may have left the
    // configuration initialised.
    void SetUp() override { AppConfig::resetForTesting(); }
    void TearDown() override { AppConfig::resetForTesting(); }

    // Calls each accessor on its own and expects the same StateError text from all of them. The
    // failure line is reached only when the call returns normally; an exception of another type is
    // not caught here and fails the test. The last check shows that a refused call, setBaseUrl()
    // included, does not initialise anything on the side.
    static void expectEveryAccessorThrows() {
        const std::vector<std::pair<std::string, std::function<void()>>> accessors{
            {"flavour", [] { AppConfig::flavour(); }},
            {"baseUrl", [] { AppConfig::baseUrl(); }},
            {"setBaseUrl", [] { AppConfig::setBaseUrl(u"https://127.0.0.1:9443"_s); }},
            {"productName", [] { AppConfig::productName(); }},
        };
        for (const auto& [name, access] : accessors) {
            SCOPED_TRACE(name);
            try {
                access();
                ADD_FAILURE() << "no StateError";
            } catch (const StateError& error) {
                EXPECT_STREQ(error.what(), "AppConfig not initialized. Call AppConfig.init() in bootstrap.");
            }
            EXPECT_FALSE(AppConfig::isInitialized());
        }
    }
};

TEST_F(AppConfigTest, EveryAccessorThrowsUntilInit) {
    expectEveryAccessorThrows();
    // The second round shows that a reset brings back the state before init(), not merely default
    // values.
    AppConfig::init(AppFlavor::prod);
    AppConfig::resetForTesting();
    expectEveryAccessorThrows();
}

TEST_F(AppConfigTest, InitUsesDefaultEdgeHostAndProductName) {
    AppConfig::init(AppFlavor::prod);
    EXPECT_TRUE(AppConfig::isInitialized());
    EXPECT_EQ(AppConfig::flavour(), AppFlavor::prod);
    EXPECT_EQ(AppConfig::baseUrl().toStdString(), "https://edge1.veskvpn.com");
    EXPECT_EQ(AppConfig::productName().toStdString(), "VeskVPN");
}

TEST_F(AppConfigTest, SetBaseUrlChangesOnlyTheBaseUrl) {
    AppConfig::init(AppFlavor::prod);
    AppConfig::setBaseUrl(u"https://127.0.0.1:9443"_s);
    EXPECT_EQ(AppConfig::baseUrl().toStdString(), "https://127.0.0.1:9443");
    EXPECT_EQ(AppConfig::flavour(), AppFlavor::prod);
    EXPECT_EQ(AppConfig::productName().toStdString(), "VeskVPN");
}

TEST_F(AppConfigTest, SecondInitReplacesTheInstance) {
    AppConfig::init(AppFlavor::prod);
    AppConfig::setBaseUrl(u"https://127.0.0.1:9443"_s);
    // A second init() is allowed and starts again from the defaults, so the base URL set in
    // between is lost.
    AppConfig::init(AppFlavor::prod);
    EXPECT_EQ(AppConfig::baseUrl().toStdString(), "https://edge1.veskvpn.com");
}

TEST_F(AppConfigTest, ActiveChannelIsTheDeveloperIdRowOfTheTable) {
    // Deliberately without init(): the channel is a build fact.
    const DistributionChannel& channel = AppConfig::activeChannel();
    // Equal addresses mean that both calls answer with the same row; a copy would have equal
    // fields but fail here.
    EXPECT_EQ(&AppConfig::activeChannel(), &channel);
    EXPECT_EQ(&DistributionChannel::byId(u"macos_developer_id"), &channel);
    EXPECT_EQ(channel.id.toStdString(), "macos_developer_id");
    EXPECT_EQ(channel.platform, AppPlatform::macos);
    EXPECT_EQ(channel.platformName().toStdString(), "macos");
    EXPECT_EQ(channel.storeKind.toStdString(), "developer_id");
    // Stops the test here if the id is absent, because the next line dereferences the optional.
    ASSERT_TRUE(channel.helperBundleId.has_value());
    EXPECT_EQ(channel.helperBundleId->toStdString(), "com.veskvpn.veskvpn.helper");
    EXPECT_TRUE(channel.helper);
    EXPECT_TRUE(channel.compat);
    EXPECT_EQ(channel.updateStrategy, UpdateStrategy::downloadAndRun);
}

TEST_F(AppConfigTest, OnlyTheActiveChannelShipsAHelper) {
    const auto table = DistributionChannel::table();
    // An assertion, so that the loop below cannot pass by running over an empty or shortened
    // table.
    ASSERT_EQ(table.size(), 7u);
    for (const DistributionChannel& row : table) {
        SCOPED_TRACE(row.id.toStdString());
        // Compared by address, so exactly one row can be the active one. The helper id and the
        // helper flag must both be set there and both be unset in the other rows.
        const bool isActive = &row == &AppConfig::activeChannel();
        EXPECT_EQ(row.helperBundleId.has_value(), isActive);
        EXPECT_EQ(row.helper, isActive);
        // Every id finds its own row, not a copy.
        EXPECT_EQ(&DistributionChannel::byId(row.id), &row);
    }
}

TEST_F(AppConfigTest, UnknownChannelIdThrowsArgumentError) {
    // Near misses that must not match: empty text, a capitalised name, a real id with a trailing
    // space, and the platform name of the active row. The lookup neither trims nor matches by
    // prefix.
    const std::vector<QString> ids{u"nope"_s, u""_s, u"Linux"_s, u"macos_developer_id "_s, u"macos"_s};
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        try {
            DistributionChannel::byId(id);
            ADD_FAILURE() << "no ArgumentError";
        } catch (const ArgumentError& error) {
            // The message repeats the id as given, so a trailing space stays in it and an empty id
            // leaves nothing after the colon.
            EXPECT_EQ(std::string(error.what()), "unknown channel: " + id.toStdString());
        }
    }
}
