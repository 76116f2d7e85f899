/*
 * Checks the fake update service in two ways: through its own calls and through the control
 * commands that switch its mode. The mode decides what the next answer offers, and it stays set
 * until changed, so each check depends on the last setMode before it. Invalid check requests get
 * 422, and invalid control commands leave the mode as it was.
 */
#include "fake_upgrade.h"
#include "fake_control.h"
#include "fake_service.h"

#include <gtest/gtest.h>

namespace {
// Builds the POST a client would send; the body is copied because the dumped text ends with this
// function.
FakeRequest checkRequest(const FakeJson& body) {
    FakeRequest request;
    request.method = QStringLiteral("POST");
    request.path = QString::fromLatin1(FakeUpgrade::kCheckPath);
    const std::string text = body.dump();
    request.body = QByteArray(text.data(), qsizetype(text.size()));
    return request;
}
}  // namespace

TEST(FakeUpgradeTest, TheCheckWantsBothTextsAndAnswersTheModesOffer) {
    FakeUpgrade upgrade;
    // In turn: not an object, no version, a platform that is not text and a version that is not
    // text.
    const FakeJson refused[] = {FakeJson::array(), FakeJson{{"platform", "macos_developerid"}},
                                FakeJson{{"platform", 1}, {"current_version", "1.4.2"}},
                                FakeJson{{"platform", "macos_developerid"}, {"current_version", 142}}};
    for (const FakeJson& body : refused) EXPECT_EQ(upgrade.answer(checkRequest(body))->status, 422) << body.dump();
    // An empty request has no matching path, so there is no answer, not even an error.
    EXPECT_FALSE(upgrade.answer(FakeRequest{}));

    const FakeJson good{{"platform", "macos_developerid"}, {"current_version", "1.4.2"}};
    struct Case {
        FakeUpgrade::Mode mode;
        bool hasUpdate;
        bool force;
        const char* firstType;
    };
    // In mode none the latest version is still described; only has_update says that nothing is
    // offered. The last mode puts the store entry first in the artifact list.
    const Case cases[] = {{FakeUpgrade::Mode::none, false, false, "direct"},
                          {FakeUpgrade::Mode::optional, true, false, "direct"},
                          {FakeUpgrade::Mode::forced, true, true, "direct"},
                          {FakeUpgrade::Mode::forcedAppStoreOnly, true, true, "appstore"}};
    for (const Case& c : cases) {
        upgrade.setMode(c.mode);
        // Copies the data out, because the answer is a temporary that ends with this statement.
        const FakeJson data = *upgrade.answer(checkRequest(good))->data;
        EXPECT_EQ(data["has_update"], c.hasUpdate);
        EXPECT_EQ(data["force_update"], c.force);
        EXPECT_EQ(data["current_version"], "1.4.2");
        EXPECT_EQ(data["latest"]["version"], "1.5.0");
        EXPECT_EQ(data["latest"]["artifacts"][0]["type"], c.firstType);
        EXPECT_EQ(data["tv"].size(), 2u);
    }
    EXPECT_TRUE(upgrade.data("1").at("latest").at("official_web").is_null());
    // The offered version follows from the one asked about: the minor number goes up by one and
    // the patch becomes 0, so 5.2.1 gives 5.3.0 and 1.4.2 gives 1.5.0. Text that is not a version,
    // such as "nightly", gets the fixed latest version.
    EXPECT_EQ(upgrade.data("5.2.1")["latest"]["version"], "5.3.0");
    EXPECT_EQ(upgrade.data("nightly")["latest"]["version"], FakeUpgrade::kLatestVersion);
    // These two modes produce deliberately faulty offers, one without a digest and one with a
    // plain http address, for testing how a client handles them.
    upgrade.setMode(FakeUpgrade::Mode::missingDigest);
    EXPECT_FALSE(upgrade.data("1")["latest"]["artifacts"][0].contains("sha256"));
    upgrade.setMode(FakeUpgrade::Mode::plainHttpUrl);
    EXPECT_TRUE(upgrade.data("1")["latest"]["artifacts"][0]["url"].get<std::string>().starts_with("http://"));
}

// The control object works on the same service instance, so a command's effect can be read from
// service.upgrade() directly.
TEST(FakeUpgradeTest, TheControlSocketChangesTheOffer) {
    FakeService service;
    FakeControl control(service);
    EXPECT_EQ(control.run(R"({"command":"upgrade_mode","mode":"forced"})"), R"({"ok":true})");
    EXPECT_EQ(service.upgrade().mode(), FakeUpgrade::Mode::forced);
    // An unknown mode and a missing one are both answered with ok false, and the forced mode set
    // before must survive them.
    EXPECT_TRUE(control.run(R"({"command":"upgrade_mode","mode":"sometimes"})").contains(R"("ok":false)"));
    EXPECT_TRUE(control.run(R"({"command":"upgrade_mode"})").contains(R"("ok":false)"));
    EXPECT_EQ(service.upgrade().mode(), FakeUpgrade::Mode::forced);
}
