/*
 * Runs update checks through an UpgradeController wired to a fake service, sheet and log, and
 * looks at both ends: the request's JSON going out, and the parsed info, stored TV releases, shown
 * sheets and warning lines coming back. A test usually picks the service's answer with setMode or
 * setData, then drives check() for the parsed info or checkAtStartup() for whether the boot must
 * stop, and reads the rest off the shared UpgradeStack. The TV list is stored before the update
 * part is read, so a fault in the latter does not undo it. A few tests skip the service and call
 * the parsers, writers or isForcedApplicable directly.
 */
#include "account/account_json.h"
#include "support/channel_release.h"
#include "support/upgrade_info.h"
#include "support/upgrade_platform_name.h"
#include "upgrade_stack.h"

#include <gtest/gtest.h>

namespace {
// Builds the wire form, with no digest, arch or format, so a test that needs one of those has to
// write the object out itself.
FakeJson artifact(const char* type, const char* url) {
    return FakeJson{{"type", type}, {"url", url}};
}

// The typed counterpart of artifact(): the optional members stay unset, which is what toJson() and
// isForcedApplicable are tested against.
UpgradeArtifact artifactOf(const QString& type, const QString& url) {
    UpgradeArtifact made;
    made.type = type;
    made.url = url;
    return made;
}

// An answer with an update and only the members a case gives.
FakeJson updateWith(FakeJson latest, bool force = false) {
    // The 1.4.0 here differs from the 1.4.2 that the client sends, so a test can tell whose
    // version ended up in the result.
    return FakeJson{{"has_update", true}, {"force_update", force}, {"current_version", "1.4.0"}, {"latest", latest}};
}

// GoogleTest builds a new fixture for each test, so modes, logs and stored releases do not carry
// over between tests; within one test they add up.
class UpgradeCheckTest : public ::testing::Test {
protected:
    // Pumps the task to its end and hands back its result. Nothing is shown to the user on this
    // path's account; tests use it for the parsed info.
    std::optional<UpgradeInfo> check() { return m_stack.drive(m_stack.controller->check()); }
    // The result tells the boot whether to stop: true for a forced update, false for an optional
    // one, for none and for a failed check.
    bool checkAtStartup() { return m_stack.drive(m_stack.controller->checkAtStartup()); }

    UpgradeStack m_stack;
};
}  // namespace

TEST_F(UpgradeCheckTest, TheRequestNamesThisBuildsPlatformAndTheAppsVersion) {
    m_stack.upgrade().setMode(FakeUpgrade::Mode::none);
    check();
    const QList<FakeRequest> requests = m_stack.envelope.requestsTo(kUpgradeCheckPath);
    // An ASSERT rather than an EXPECT, because the lines below index the list and must not run
    // when it is empty.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].sealed);
    // The whole text is compared, so an extra member or a changed order fails the test as well as
    // a wrong value.
    EXPECT_EQ(requests[0].opened.dump(), R"({"platform":"macos_developerid","current_version":"1.4.2"})");
}

TEST_F(UpgradeCheckTest, TheDistributionChannelsPlatformNames) {
    // Only the first id changes on its way to the service, losing its second underscore; the other
    // names must pass through untouched.
    const std::pair<const char*, const char*> rows[] = {
        {"macos_developer_id", "macos_developerid"},
        {"macos_appstore", "macos_appstore"},
        {"ios_appstore", "ios_appstore"},
        {"android_playstore", "android_playstore"},
        {"android_apk", "android_apk"},
        {"windows", "windows"},
        {"linux", "linux"},
        {"tvos_sideload", "tvos_sideload"},
    };
    for (const auto& [id, platform] : rows) EXPECT_EQ(upgradePlatformNameFor(QString::fromLatin1(id)), platform) << id;
    // The form without an argument takes this build's own channel, so the expected name holds only
    // for a build whose channel is macos_developer_id.
    EXPECT_EQ(upgradePlatformName(), "macos_developerid");
}

TEST_F(UpgradeCheckTest, NoUpdateStillStoresBothTvReleasesAndShowsNothing) {
    // The answer still carries the TV list in this mode; what it lacks is an update for this
    // client.
    m_stack.upgrade().setMode(FakeUpgrade::Mode::none);
    EXPECT_FALSE(checkAtStartup());
    EXPECT_TRUE(m_stack.shown.isEmpty());
    const QList<ChannelRelease>& releases = m_stack.controller->tvReleases();
    ASSERT_EQ(releases.size(), 2);
    EXPECT_EQ(releases[0].channel, "android_tv");
    EXPECT_EQ(releases[0].version, "2.1.0");
    EXPECT_EQ(releases[0].minVersion, "2.0.0");
    ASSERT_EQ(releases[0].artifacts.size(), 1);
    EXPECT_EQ(releases[0].artifacts[0].sha256, QString::fromLatin1(m_stack.artifacts.tvImageSha256()));
    EXPECT_EQ(releases[1].channel, "fire_tv");
    // Guards against a check that fails quietly: it would also return false and show no sheet.
    EXPECT_TRUE(m_stack.logged("upgrade check failed").isEmpty());
}

TEST_F(UpgradeCheckTest, ReleasesWithoutAChannelAndArtifactsWithoutAUrlAreDropped) {
    // Three artifacts go in: one with an empty url, one usable and one with no url member at all.
    // Empty and absent are dropped alike, which leaves only the "pan" entry.
    FakeJson latest{{"version", "1.5.0"},
                    {"artifacts", FakeJson::array({artifact("direct", ""), artifact("pan", "https://p.example/1"),
                                                   FakeJson{{"type", "direct"}}})}};
    FakeJson data = updateWith(latest);
    // The same idea for releases: an empty channel and a missing one both drop the whole release,
    // while a bad artifact costs the android_tv release only that artifact.
    data["tv"] = FakeJson::array(
        {FakeJson{{"channel", ""}, {"version", "9"}},
         FakeJson{{"channel", "android_tv"},
                  {"version", "2.1.0"},
                  {"artifacts", FakeJson::array({artifact("direct", ""), artifact("direct", "https://t.example/a")})}},
         FakeJson{{"version", "3"}}});
    m_stack.upgrade().setData(data);
    const std::optional<UpgradeInfo> info = check();
    ASSERT_TRUE(info);
    ASSERT_EQ(info->artifacts.size(), 1);
    EXPECT_EQ(info->artifacts[0].url, "https://p.example/1");
    const QList<ChannelRelease>& releases = m_stack.controller->tvReleases();
    ASSERT_EQ(releases.size(), 1);
    EXPECT_EQ(releases[0].channel, "android_tv");
    ASSERT_EQ(releases[0].artifacts.size(), 1);
    EXPECT_EQ(releases[0].artifacts[0].url, "https://t.example/a");
}

// Two flags are at work. info.forceUpdate repeats the service's demand and decides the boot, while
// the sheet's own forced decides whether the user can close it. Forcing the sheet with no way to
// get the update would trap the user.
TEST_F(UpgradeCheckTest, AForcedUpdateThisBuildCannotObtainGivesAClosableSheetAndStillStopsTheBoot) {
    m_stack.upgrade().setMode(FakeUpgrade::Mode::forcedAppStoreOnly);
    EXPECT_TRUE(checkAtStartup());
    ASSERT_EQ(m_stack.shown.size(), 1);
    EXPECT_TRUE(m_stack.shown[0].info.forceUpdate);
    EXPECT_FALSE(m_stack.shown[0].forced);
    EXPECT_FALSE(m_stack.shown[0].info.hasOfficialWeb());
}

TEST_F(UpgradeCheckTest, AForcedUpdateWhoseImageCannotBeCheckedGivesAClosableSheet) {
    // Misspelt members are no digest and no official site: the image is the
    // only way, and one the client will not open unchecked.
    m_stack.upgrade().setData(
        updateWith({{"version", "5.3.0"},
                    {"min_version", "5.0.0"},
                    {"officiad_web", "https://veskvpn.example/download"},
                    {"artifacts", FakeJson::array({FakeJson{{"type", "direct"},
                                                            {"url", "https://cdn.example/VeskVPN-5.3.0.dmg"},
                                                            {"hsa256", QString(64, u'a')}},
                                                   artifact("appstore", "")})}},
                   true));
    // The digest value is well formed, so only its misspelt key keeps sha256 unset. The appstore
    // entry has an empty url and is dropped, which is why one artifact remains.
    EXPECT_TRUE(checkAtStartup());
    ASSERT_EQ(m_stack.shown.size(), 1);
    const UpgradeInfo& info = m_stack.shown[0].info;
    EXPECT_TRUE(info.forceUpdate);
    ASSERT_EQ(info.artifacts.size(), 1);
    EXPECT_EQ(info.artifacts[0].sha256, std::nullopt);
    EXPECT_FALSE(info.hasOfficialWeb());
    EXPECT_FALSE(m_stack.shown[0].forced);
}

// A "pan" artifact is enough of a way to the update, even with no digest and no official site, so
// here the sheet's flag agrees with the service's.
TEST_F(UpgradeCheckTest, AForcedUpdateWithADownloadPageCannotBeDismissed) {
    m_stack.upgrade().setData(updateWith(
        {{"version", "1.5.0"}, {"artifacts", FakeJson::array({artifact("pan", "https://p.example")})}}, true));
    EXPECT_TRUE(checkAtStartup());
    ASSERT_EQ(m_stack.shown.size(), 1);
    EXPECT_TRUE(m_stack.shown[0].forced);
}

TEST_F(UpgradeCheckTest, AnOptionalUpdateShowsTheSheetAndTheBootGoesOn) {
    m_stack.upgrade().setMode(FakeUpgrade::Mode::optional);
    EXPECT_FALSE(checkAtStartup());
    ASSERT_EQ(m_stack.shown.size(), 1);
    const UpgradeInfo& info = m_stack.shown[0].info;
    EXPECT_FALSE(m_stack.shown[0].forced);
    EXPECT_EQ(info.currentVersion, "1.4.2");
    EXPECT_EQ(info.latestVersion, "1.5.0");
    EXPECT_TRUE(info.hasOfficialWeb());
    ASSERT_EQ(info.artifacts.size(), 2);
    EXPECT_EQ(info.artifacts[0].type, "direct");
    EXPECT_EQ(info.artifacts[0].arch, "universal");
    EXPECT_EQ(info.artifacts[0].format, "dmg");
    EXPECT_EQ(info.artifacts[1].sha256, std::nullopt) << "a null sha256 reads as none";
    ASSERT_EQ(info.changelog.size(), 3);
    EXPECT_TRUE(info.changelog[0].highlight);
    // A changelog entry that is not highlighted must read as false and not take over the value of
    // an earlier one.
    EXPECT_FALSE(info.changelog[2].highlight);
}

TEST_F(UpgradeCheckTest, WithoutAScreenTheSheetIsSkippedAndTheDownloadStateKept) {
    m_stack.hasScreen = false;
    // Puts the controller in the failed state beforehand, so the last line can tell whether
    // skipping the sheet left the download state alone.
    m_stack.controller->fail(QStringLiteral("upgrade.error.network"));
    m_stack.upgrade().setMode(FakeUpgrade::Mode::forced);
    EXPECT_TRUE(checkAtStartup()) << "the answer is the service's flag";
    EXPECT_TRUE(m_stack.shown.isEmpty());
    EXPECT_TRUE(m_stack.controller->failed());
}

TEST_F(UpgradeCheckTest, TheInstalledVersionIsTheServicesElseTheAppsOwn) {
    FakeJson data = updateWith({{"version", "1.5.0"}});
    ASSERT_EQ(check()->currentVersion, "1.4.2");  // the fake service echoes the request
    // With the member gone, the client has to fall back to its own 1.4.2; the 1.3.9 set further
    // down then shows that the service's value wins when it is present.
    data.erase("current_version");
    m_stack.upgrade().setData(data);
    EXPECT_EQ(check()->currentVersion, "1.4.2");
    data["current_version"] = "1.3.9";
    m_stack.upgrade().setData(data);
    EXPECT_EQ(check()->currentVersion, "1.3.9");
}

TEST_F(UpgradeCheckTest, ChangelogsFromTextAndFromLists) {
    struct Case {
        const char* name;
        FakeJson value;
        QList<ChangelogLine> lines;
    };
    // Text is split at line breaks and blank pieces are dropped, but the others are not trimmed: "
    // a\n\n   \nb" gives " a", "", "   " and "b", of which " a" and "b" stay. A value that is
    // neither text nor list gives no lines instead of an error.
    const Case cases[] = {
        {"four lines, two blank", " a\n\n   \nb", {{" a", false}, {"b", false}}},
        {"trailing spaces kept", "fixed  \n\tnew\n", {{"fixed  ", false}, {"\tnew", false}}},
        {"empty text", "", {}},
        {"list",
         FakeJson::array({FakeJson{{"text", "Faster"}, {"highlight", true}}, FakeJson{{"highlight", true}},
                          FakeJson{{"text", ""}}, FakeJson{{"text", "Fixes"}}}),
         {{"Faster", true}, {"Fixes", false}}},
        {"a number", 7, {}},
        {"an object", FakeJson{{"text", "x"}}, {}},
        {"absent", nullptr, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseChangelog(c.value), c.lines) << c.name;
    // A list element of the wrong kind is an answer of the wrong kind.
    EXPECT_THROW(parseChangelog(FakeJson::array({"plain"})), WireTypeError);
    // Inside a list the rules are stricter than at the top: a bare 7 gives an empty changelog, yet
    // a number as an element's text throws.
    EXPECT_THROW(parseChangelog(FakeJson::array({FakeJson{{"text", 3}}})), WireTypeError);
    EXPECT_THROW(parseChangelog(FakeJson::array({FakeJson{{"text", "a"}, {"highlight", 1}}})), WireTypeError);
}

// A failed check must not wipe releases already known, and a good TV list must not be lost to a
// fault elsewhere in the answer.
TEST_F(UpgradeCheckTest, AnswersOfTheWrongKindFailTheCheckAndKeepEarlierTvReleasesUntilTheyAreRead) {
    m_stack.upgrade().setMode(FakeUpgrade::Mode::none);
    check();
    ASSERT_EQ(m_stack.controller->tvReleases().size(), 2);
    const FakeJson oneRelease = FakeJson::array({FakeJson{{"channel", "android_tv"}, {"version", "3.0.0"}}});
    struct Case {
        const char* name;
        FakeJson data;
        int tvReleasesAfter;  // 2: the earlier list stays; 1: the answer's list was read
    };
    // Adds a valid list of one release, so a count of 1 afterwards proves that the list was stored
    // before the fault was met.
    auto withTv = [&](FakeJson data) {
        data["tv"] = oneRelease;
        return data;
    };
    // Works on its own copy, which lets each row break a single member of an otherwise good
    // answer.
    auto with = [](FakeJson data, const char* key, FakeJson value) {
        data[key] = std::move(value);
        return data;
    };
    // The first four rows break the TV list itself, so the two earlier releases stay. The others
    // send a good list and break something read after it, so the count becomes 1 although the
    // check fails.
    const Case cases[] = {
        {"tv not a list", FakeJson{{"has_update", false}, {"tv", "android_tv"}}, 2},
        {"a tv element not an object", FakeJson{{"has_update", false}, {"tv", FakeJson::array({"android_tv"})}}, 2},
        {"a tv channel not a text", FakeJson{{"tv", FakeJson::array({FakeJson{{"channel", 5}}})}}, 2},
        {"a tv artifact url not a text",
         FakeJson{{"tv", FakeJson::array(
                             {FakeJson{{"channel", "a"}, {"artifacts", FakeJson::array({FakeJson{{"url", 1}}})}}})}},
         2},
        {"has_update a text", withTv(FakeJson{{"has_update", "true"}}), 1},
        {"force_update a number", withTv(with(updateWith({{"version", "1"}}), "force_update", 1)), 1},
        {"latest not an object", withTv(FakeJson{{"has_update", true}, {"latest", "1.5.0"}}), 1},
        {"artifacts not a list", withTv(updateWith({{"artifacts", FakeJson{{"type", "direct"}}}})), 1},
        {"an artifact not an object", withTv(updateWith({{"artifacts", FakeJson::array({"https://x"})}})), 1},
        {"an artifact url not a text", withTv(updateWith({{"artifacts", FakeJson::array({FakeJson{{"url", 3}}})}})), 1},
        {"an arch not a text",
         withTv(updateWith({{"artifacts", FakeJson::array({FakeJson{{"url", "u"}, {"arch", 64}}})}})), 1},
        {"a version not a text", withTv(updateWith({{"version", 150}})), 1},
        {"min_version not a text", withTv(updateWith({{"min_version", 1}})), 1},
        {"official_web not a text", withTv(updateWith({{"official_web", true}})), 1},
        {"current_version not a text", withTv(with(updateWith(FakeJson::object()), "current_version", 142)), 1},
    };
    // The log is never cleared in the loop, so the expected number of warnings grows by one with
    // each row.
    int failures = 0;
    for (const Case& c : cases) {
        m_stack.upgrade().setMode(FakeUpgrade::Mode::none);
        check();  // back to the two releases
        m_stack.upgrade().setData(c.data);
        m_stack.shown.clear();
        EXPECT_FALSE(checkAtStartup()) << c.name;
        EXPECT_TRUE(m_stack.shown.isEmpty()) << c.name;
        EXPECT_EQ(m_stack.controller->tvReleases().size(), c.tvReleasesAfter) << c.name;
        // The increment sits inside the macro, which evaluates its arguments once; moving it into
        // the message would break the count.
        EXPECT_EQ(m_stack.logged("[W] upgrade check failed | ").size(), ++failures) << c.name;
        // Takes the custom answer away, so that the next row's first check() gets the two stock
        // releases again.
        m_stack.upgrade().setData(std::nullopt);
    }
}

TEST_F(UpgradeCheckTest, ADataTextFailsTheCheckAndNoDataIsNoUpdateWithoutALine) {
    m_stack.upgrade().setData(FakeJson("update"));
    EXPECT_FALSE(checkAtStartup());
    EXPECT_TRUE(m_stack.shown.isEmpty());
    ASSERT_EQ(m_stack.logged("[W] upgrade check failed").size(), 1);
    EXPECT_TRUE(m_stack.logged("[W] upgrade check failed")[0].contains("\"data\" is not an object"));

    // A null data member follows the no-update path. The count below stays at 1 because the
    // earlier failure is still in the log.
    m_stack.upgrade().setData(FakeJson());
    EXPECT_FALSE(checkAtStartup());
    EXPECT_EQ(m_stack.logged("upgrade check failed").size(), 1) << "no data is no update, not a failure";
}

TEST_F(UpgradeCheckTest, AFailedRequestIsLoggedAndAnsweredFalse) {
    m_stack.envelope.service.setAnswer(kUpgradeCheckPath, FakeAnswer::error(500, "INTERNAL", "down"), 1);
    EXPECT_FALSE(checkAtStartup());
    EXPECT_EQ(m_stack.logged("[W] upgrade check failed | ").size(), 1);
    // With no earlier check in this test, a failed request leaves the list as it began, empty.
    EXPECT_TRUE(m_stack.controller->tvReleases().isEmpty());
}

TEST_F(UpgradeCheckTest, ReleasesAndArtifactsWriteTheirMembersInOrder) {
    // Filled by position: type, url, sha256, arch, format. Reordering the struct's members would
    // silently shift these values.
    UpgradeArtifact full{"direct", "https://d.example/a.dmg", "ab", "arm64", "dmg"};
    EXPECT_EQ(full.toJson().dump(),
              R"({"type":"direct","url":"https://d.example/a.dmg","sha256":"ab","arch":"arm64","format":"dmg"})");
    EXPECT_EQ(artifactOf("pan", "https://p.example").toJson().dump(), R"({"type":"pan","url":"https://p.example"})");

    // A TV release read from an answer that sends arch and format never hands them on.
    const ChannelRelease release =
        ChannelRelease::fromJson(FakeJson{{"channel", "android_tv"},
                                          {"version", "2.1.0"},
                                          {"artifacts", FakeJson::array({FakeJson{{"type", "direct"},
                                                                                  {"url", "https://t.example/a.apk"},
                                                                                  {"sha256", "cd"},
                                                                                  {"arch", "arm64"},
                                                                                  {"format", "apk"}}})}});
    // The absent min_version is written as an empty text, unlike an artifact's optional members,
    // which are left out altogether.
    EXPECT_EQ(release.toJson().dump(),
              R"({"channel":"android_tv","version":"2.1.0","min_version":"","artifacts":[{"type":"direct",)"
              R"("url":"https://t.example/a.apk","sha256":"cd"}]})");
}

// Checks the rule behind the sheet's forced flag without any service: an update may be forced only
// when the given strategy has a usable way to obtain it.
TEST_F(UpgradeCheckTest, WhetherAForcedUpdateAppliesFollowsTheUpdateStrategy) {
    // A "direct" artifact comes checkable (https, a full digest) unless its
    // type is "direct:http" or "direct:nodigest".
    auto info = [](QStringList types, std::optional<QString> web) {
        UpgradeInfo made;
        for (const QString& type : types) {
            const QString kind = type.section(u':', 0, 0);
            const QString flaw = type.section(u':', 1);
            UpgradeArtifact artifact =
                artifactOf(kind, (flaw == u"http" ? "http://x.example/" : "https://x.example/") + kind);
            if (kind == u"direct" && flaw != u"nodigest") artifact.sha256 = QString(64, 'e');
            made.artifacts.append(artifact);
        }
        made.officialWeb = std::move(web);
        return made;
    };
    struct Case {
        UpdateStrategy strategy;
        QStringList types;
        std::optional<QString> web;
        bool applies;
    };
    // With downloadAndRun, a checkable direct image, a "pan" page or an official site is enough,
    // and store entries do not count. With a store strategy that store's own artifact counts. An
    // official site that is present but empty is the same as none.
    const Case cases[] = {
        {UpdateStrategy::downloadAndRun, {"direct"}, std::nullopt, true},
        {UpdateStrategy::downloadAndRun, {"direct:http"}, std::nullopt, false},
        {UpdateStrategy::downloadAndRun, {"direct:nodigest"}, std::nullopt, false},
        {UpdateStrategy::downloadAndRun, {"direct:nodigest", "pan"}, std::nullopt, true},
        {UpdateStrategy::downloadAndRun, {"direct:http"}, "https://w.example", true},
        {UpdateStrategy::downloadAndRun, {"pan"}, std::nullopt, true},
        {UpdateStrategy::downloadAndRun, {"appstore", "playstore"}, std::nullopt, false},
        {UpdateStrategy::downloadAndRun, {"appstore"}, QString(), false},
        {UpdateStrategy::downloadAndRun, {"appstore"}, "https://w.example", true},
        {UpdateStrategy::appstore, {"appstore"}, std::nullopt, true},
        {UpdateStrategy::appstore, {"direct", "pan", "playstore"}, std::nullopt, false},
        {UpdateStrategy::appstore, {}, "https://w.example", true},
        {UpdateStrategy::playstore, {"playstore"}, std::nullopt, true},
        {UpdateStrategy::playstore, {"appstore"}, std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpgradeController::isForcedApplicable(info(c.types, c.web), c.strategy), c.applies)
            << enumText(c.strategy).toStdString() << " " << c.types.join(',').toStdString();
}
