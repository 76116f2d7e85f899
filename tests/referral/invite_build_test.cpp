/*
 * Covers invite builds in three steps: reading the service's JSON into records, the controller
 * that asks for the status, orders builds and polls, and the values the section derives for
 * display. A controller test prepares answers with answerNext, acts on the controller, lets the
 * requests finish through waitIdle or drive, and then looks at the state and at the requests the
 * service received. An answer has to be prepared before the action that fetches it. The poll runs
 * on the stack's clock, which the tests advance by hand. The tests of records and choices need no
 * stack and work from JSON text alone.
 */
#include "invite_build_stack.h"

#include "account/account_json.h"
#include "core/app_translations.h"
#include "referral/invite_build.h"
#include "referral/invite_build_choices.h"

#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
FakeJson fakeJson(const char* text) {
    return FakeJson::parse(text);
}

// Lets a WireTypeError from fromJson through to the caller, which the tests of unreadable answers
// depend on.
InviteBuildInfo info(const char* text) {
    return InviteBuildInfo::fromJson(fakeJson(text));
}

// Looks the text up as the app does, so a comparison does not depend on the wording of the
// translation.
QString text(const char* key) {
    return appText(QString::fromLatin1(key));
}

// The kind of a toast is the prefix of its recorded text; the anchor keeps a message that merely
// contains the word from counting.
qsizetype errorToasts(const InviteBuildStack& s) {
    return s.stack.toasts.shown.filter(QRegularExpression(QStringLiteral("^error: "))).size();
}
}  // namespace

TEST(InviteBuildRecordsTest, FlagsFollowTheirOwnRules) {
    struct Case {
        const char* data;
        bool globalEnabled;
        bool canBuild;
    };
    // The two flags fail in opposite directions. global_enabled is off just for false or a number
    // equal to zero, so the text "0", null and a missing member leave it on. can_build is on just
    // for a real true, so 1 and the text "true" leave it off.
    const Case cases[] = {
        {R"({"global_enabled": "0", "can_build": true})", true, true},
        {R"({"global_enabled": 0, "can_build": 1})", false, false},
        {R"({"global_enabled": false, "can_build": "true"})", false, false},
        {R"({"global_enabled": 0.0})", false, false},
        {R"({"global_enabled": null, "can_build": false})", true, false},
        {R"({})", true, false},
    };
    for (const Case& c : cases) {
        const InviteBuildInfo read = info(c.data);
        EXPECT_EQ(read.globalEnabled, c.globalEnabled) << c.data;
        EXPECT_EQ(read.canBuild, c.canBuild) << c.data;
    }
    // No object at all reads as the empty one.
    const InviteBuildInfo empty = InviteBuildInfo::fromJson(fakeJson("null"));
    EXPECT_TRUE(empty.globalEnabled);
    EXPECT_FALSE(empty.canBuild);
    EXPECT_TRUE(empty.buildableVersions.isEmpty());
    EXPECT_TRUE(empty.builds.isEmpty());
    EXPECT_FALSE(empty.usedCodeId);
}

TEST(InviteBuildRecordsTest, BuildsDropEntriesWithoutIdOrPlatform) {
    // Of the five builds two remain: id 0, a missing id and an empty platform each drop their
    // entry. The text "4" is read as 4, and 5.9 is cut to 5.
    const InviteBuildInfo read = info(R"({
        "buildable_versions": {"windows": "5.2.1", "linux": 5, "android_apk": null},
        "used_code_id": "12",
        "builds": [
            {"id": 0, "platform": "windows", "version": "5.2.1", "status": "completed"},
            {"platform": "windows", "version": "5.2.1"},
            {"id": 3, "platform": "", "version": "5.2.1"},
            {"id": "4", "platform": "linux", "version": "5.2.1", "status": "Completed", "download_url": "u4"},
            {"id": 5.9, "platform": "windows", "status": "building", "arch": "arm64", "format": "msi"}
        ]})");
    ASSERT_EQ(read.builds.size(), 2);
    EXPECT_EQ(read.builds[0].id, 4);
    EXPECT_EQ(read.builds[0].status, InviteBuildStatus::unknown) << "status words are compared exactly";
    EXPECT_EQ(read.builds[0].downloadUrl, QStringLiteral("u4"));
    // A missing arch stays absent, whereas the missing version further down reads as an empty
    // string.
    EXPECT_FALSE(read.builds[0].arch);
    EXPECT_EQ(read.builds[1].id, 5);
    EXPECT_EQ(read.builds[1].status, InviteBuildStatus::building);
    EXPECT_EQ(read.builds[1].version, QString());
    EXPECT_EQ(read.builds[1].arch, QStringLiteral("arm64"));
    // Just the text value is kept as a version; the number 5 and null drop their platforms from
    // the map.
    EXPECT_EQ(read.buildableVersions, (QMap<QString, QString>{{QStringLiteral("windows"), QStringLiteral("5.2.1")}}));
    EXPECT_EQ(read.usedCodeId, 12);
}

TEST(InviteBuildRecordsTest, UnreadableBuildsFailTheAnswer) {
    EXPECT_THROW(info(R"({"builds": {"id": 1}})"), WireTypeError);
    // An entry that is no object fails the whole answer, although the one before it is good. This
    // differs from an entry without an id, which is merely left out.
    EXPECT_THROW(info(R"({"builds": [{"id": 1, "platform": "linux"}, 7]})"), WireTypeError);
    // null counts as no builds and is not an error.
    EXPECT_NO_THROW(info(R"({"builds": null})"));
}

TEST(InviteBuildControllerTest, SendsTheWireFormsAndFollowsABuildToCompletion) {
    InviteBuildStack s;
    InviteBuildController& controller = s.makeController();
    EXPECT_FALSE(controller.appVersion()) << "none until the package information answered";
    // The package is read asynchronously after the controller is made; settling lets the result
    // arrive.
    s.stack.settle();
    EXPECT_EQ(controller.appVersion(), QStringLiteral("5.2.1"));

    s.select(501);
    ASSERT_TRUE(controller.info());
    EXPECT_EQ(s.stack.bodiesTo(FakeInvites::kBuildStatusPath).last(), fakeJson(R"({"invite_code_id": 501})"));
    EXPECT_FALSE(controller.polling()) << "nothing is queued or running";

    controller.togglePlatform(QStringLiteral("windows"), true);
    controller.togglePlatform(QStringLiteral("macos_developerid"), true);
    s.stack.drive(controller.trigger());
    // info() must already hold the new builds when statusOf reads it, so loading has to be over as
    // well as the trigger itself.
    s.waitIdle();
    EXPECT_EQ(
        s.stack.bodiesTo(FakeInvites::kBuildTriggerPath).last(),
        fakeJson(R"({"invite_code_id": 501, "platforms": ["windows", "macos_developerid"], "app_version": "5.2.1"})"))
        << "in the order ticked";
    // A successful trigger clears the ticks; a refused one keeps them, as a later test shows.
    EXPECT_TRUE(controller.selectedPlatforms().isEmpty());
    EXPECT_TRUE(s.stack.toasts.shown.contains("success: " + text("invite.build.queuedToast")));
    // Reads info() anew on each call, so it sees the latest refresh. A missing build gives
    // unknown, which matches none of the states expected below.
    auto statusOf = [&](const char* platform) {
        for (const InviteBuild& build : controller.info()->builds)
            if (build.platform == QLatin1StringView(platform) && build.version == u"5.2.1") return build.status;
        return InviteBuildStatus::unknown;
    };
    EXPECT_EQ(statusOf("windows"), InviteBuildStatus::pending);
    EXPECT_TRUE(controller.polling());

    // Requests are counted from here, so those made by selecting and triggering do not matter.
    const int before = s.statusRequests();
    s.stack.envelope.time->advance(59s);
    s.stack.settle();
    EXPECT_EQ(s.statusRequests(), before) << "the poll waits a full minute";
    // 59 s and 1 s make the full minute, and exactly one request follows. The build goes from
    // pending to building on this tick and to completed on the next.
    s.stack.envelope.time->advance(1s);
    s.waitIdle();
    EXPECT_EQ(s.statusRequests(), before + 1);
    EXPECT_EQ(statusOf("windows"), InviteBuildStatus::building);
    s.stack.envelope.time->advance(60s);
    s.waitIdle();
    EXPECT_EQ(statusOf("windows"), InviteBuildStatus::completed);
    EXPECT_FALSE(controller.polling()) << "nothing runs any more";
    // Three more minutes would have held three ticks. The count stays at before + 2, the two that
    // found the build still unfinished.
    s.stack.envelope.time->advance(180s);
    s.waitIdle();
    EXPECT_EQ(s.statusRequests(), before + 2);
}

TEST(InviteBuildControllerTest, FollowsAnotherUsedCodeOnlyOnce) {
    InviteBuildStack s;
    InviteBuildController& controller = s.makeController();
    s.stack.settle();
    // 502 is asked first; the service names 501 as the code its builds use.
    s.stack.answerNext(FakeInvites::kBuildStatusPath, InviteBuildStack::status(fakeJson(R"({"used_code_id": 501})")));
    controller.selectFirstCode(502);
    // Ticked while the answer for 502 is still awaited, so that the change to 501 has a tick to
    // clear.
    controller.togglePlatform(QStringLiteral("windows"), true);
    s.waitIdle();
    EXPECT_EQ(controller.selectedCodeId(), 501);
    EXPECT_TRUE(controller.selectedPlatforms().isEmpty());
    const QList<FakeJson> asked = s.stack.bodiesTo(FakeInvites::kBuildStatusPath);
    // The first request asked for 502, and the second came from following the used code to 501.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1], fakeJson(R"({"invite_code_id": 501})"));
    ASSERT_TRUE(controller.info());

    // A later answer naming yet another code is shown, not followed.
    s.stack.answerNext(FakeInvites::kBuildStatusPath,
                       InviteBuildStack::status(fakeJson(R"({"used_code_id": 503, "can_build": true})")));
    s.stack.drive(controller.refreshStatus());
    EXPECT_EQ(controller.selectedCodeId(), 501);
    EXPECT_EQ(controller.info()->usedCodeId, 503);
    EXPECT_TRUE(controller.info()->canBuild);
    // One request each for 502, 501 and the refresh. Following 503 would have added a fourth.
    EXPECT_EQ(s.statusRequests(), 3);
}

TEST(InviteBuildControllerTest, DropsAnAnswerForACodeNoLongerSelected) {
    InviteBuildStack s;
    // No builds anywhere: no used code steers the selection.
    s.stack.invites().builds(s.stack.currentEmail) = FakeJson::array();
    InviteBuildController& controller = s.makeController();
    // Holds the answer for 501 back for 300 ms, so that it arrives after the one for 502.
    s.stack.answerNext(
        FakeInvites::kBuildStatusPath,
        InviteBuildStack::status(fakeJson(R"({"builds": [{"id": 9, "platform": "linux", "status": "building"}]})")),
        300ms);
    controller.selectFirstCode(501);
    // The first request has to reach the service before the selection changes; otherwise the
    // prepared answer could go to the request for 502.
    s.stack.waitFor([&] { return s.statusRequests() == 1; });
    controller.selectCode(502);
    s.stack.waitFor([&] { return s.statusRequests() == 2; });
    s.stack.waitFor([&] { return controller.info().has_value(); });
    // Longer than the 300 ms delay, so the late answer is due before the checks. Without this wait
    // they could pass simply because it had not come yet.
    QThread::msleep(400);
    s.waitIdle();
    ASSERT_TRUE(controller.info());
    EXPECT_TRUE(controller.info()->builds.isEmpty()) << "502 has no builds; the late 501 answer was dropped";
    EXPECT_FALSE(controller.polling()) << "the dropped answer's running build started no poll";
}

TEST(InviteBuildControllerTest, AnOlderRunningBuildKeepsThePoll) {
    InviteBuildStack s;
    InviteBuildController& controller = s.makeController();
    // The pending build has version 5.0.0 while 5.2.1 is the buildable one: a running build keeps
    // the poll going whatever its version.
    s.stack.answerNext(FakeInvites::kBuildStatusPath, InviteBuildStack::status(fakeJson(R"({
        "buildable_versions": {"windows": "5.2.1"},
        "builds": [{"id": 9, "platform": "windows", "version": "5.0.0", "status": "pending"}]})")));
    s.select(501);
    EXPECT_TRUE(controller.polling());
    // A failing tick keeps the poll as it was.
    s.stack.answerNext(FakeInvites::kBuildStatusPath,
                       FakeAnswer::error(500, QStringLiteral("E"), QStringLiteral("down")));
    s.stack.envelope.time->advance(60s);
    s.waitIdle();
    EXPECT_TRUE(controller.polling());
    EXPECT_EQ(controller.info()->builds.size(), 1) << "a failed refresh keeps what was shown";
    EXPECT_EQ(errorToasts(s), 1);
    // The next tick reads the fake's real state: no build runs for 501.
    s.stack.envelope.time->advance(60s);
    s.waitIdle();
    EXPECT_FALSE(controller.polling());
}

TEST(InviteBuildControllerTest, TriggerNeedsACodeAndTicksAndKeepsThemOnFailure) {
    InviteBuildStack s;
    InviteBuildController& controller = s.makeController();
    s.stack.settle();
    // A tick is accepted before a code is selected, but a trigger then sends nothing.
    controller.togglePlatform(QStringLiteral("windows"), true);
    s.stack.drive(controller.trigger());
    EXPECT_EQ(s.triggerRequests(), 0) << "no code selected";
    s.select(501);
    s.stack.drive(controller.trigger());
    EXPECT_EQ(s.triggerRequests(), 0) << "selecting cleared the ticks";

    // The Android version is ahead of the client: the fake refuses it.
    controller.togglePlatform(QStringLiteral("android_apk"), true);
    s.stack.drive(controller.trigger());
    s.waitIdle();
    EXPECT_EQ(s.triggerRequests(), 1);
    // The tick survives the refusal, so the same order can be sent again without choosing anew.
    EXPECT_EQ(controller.selectedPlatforms(), QStringList{QStringLiteral("android_apk")});
    EXPECT_EQ(errorToasts(s), 1);
    EXPECT_FALSE(controller.triggering());
}

TEST(InviteBuildControllerTest, AnUnknownPackageLeavesTheVersionNone) {
    InviteBuildStack s;
    // Set before the controller is made, because making it starts the reading of the package.
    s.package.fails = true;
    InviteBuildController& controller = s.makeController();
    s.stack.settle();
    // The exception thrown by package() ends in the controller as an absent version and does not
    // reach the test.
    EXPECT_FALSE(controller.appVersion());
}

TEST(InviteBuildControllerTest, ClosingEndsThePoll) {
    InviteBuildStack s;
    InviteBuildController& controller = s.makeController();
    s.stack.answerNext(FakeInvites::kBuildStatusPath, InviteBuildStack::status(fakeJson(R"({
        "builds": [{"id": 9, "platform": "windows", "version": "5.2.1", "status": "building"}]})")));
    s.select(501);
    ASSERT_TRUE(controller.polling());
    const int before = s.statusRequests();
    // The registry and the stack each hold a shared pointer, so both must let go before the
    // controller is destroyed. The reference above must not be used after that. The stack's
    // destructor finds its pointer empty and skips its own removal.
    ServiceRegistry::instance().remove<InviteBuildController>();
    s.controller.reset();
    // Two minutes would hold two ticks of a poll that was still alive.
    s.stack.envelope.time->advance(120s);
    s.stack.settle();
    EXPECT_EQ(s.statusRequests(), before);
}

// --- the section's derived values ----------------------------------------------

namespace {
// The app's own version, the same as TestPackage reports by default.
const QString kOwn = QStringLiteral("5.2.1");

// The last argument says whether a request is running; here it is false. Passing nullopt as the
// version stands for package information that could not be read.
InviteBuildChoices derive(const char* data, QStringList ticked = {}, std::optional<QString> version = kOwn) {
    return InviteBuildChoices::derive(info(data), version, ticked, false);
}

// The result refers into choices, so it must not outlive them. A platform that is not listed
// throws and fails the test instead of giving an empty entry.
const InviteBuildPlatformChoice& platform(const InviteBuildChoices& choices, const char* id) {
    for (const InviteBuildPlatformChoice& choice : choices.platforms)
        if (choice.platform == QLatin1StringView(id)) return choice;
    throw std::logic_error("no such platform");
}
}  // namespace

TEST(InviteBuildChoicesTest, ActionRowFollowsTheFirstThatApplies) {
    struct Case {
        const char* name;
        const char* data;
        InviteBuildAction action;
        int triggerable;
    };
    // With 5.2.1 as the own version, a platform can be triggered if it offers exactly that version
    // and has no finished or running build of it. In "newer for every unbuilt" macOS is built, and
    // Windows and Linux offer 5.3.0, so an update is required; the 5.1.0 build does not make
    // Windows count as built. In "triggerable" Windows fits and Android is ahead, which leaves
    // one. Without can_build the action stays trigger, but no platform can be chosen.
    const Case cases[] = {
        {"no buildable versions", R"({"can_build": true})", InviteBuildAction::allBuilt, 0},
        {"maintenance wins", R"({"global_enabled": false, "can_build": true,
            "buildable_versions": {"windows": "5.2.1", "android_apk": "5.3.0"}})",
         InviteBuildAction::maintenance, 0},
        {"cannot build, own versions", R"({"can_build": false, "buildable_versions": {"windows": "5.2.1"}})",
         InviteBuildAction::trigger, 0},
        {"newer for every unbuilt", R"({"can_build": true,
            "buildable_versions": {"windows": "5.3.0", "linux": "5.3.0", "macos_developerid": "5.2.1"},
            "builds": [{"id": 1, "platform": "macos_developerid", "version": "5.2.1", "status": "completed"},
                       {"id": 2, "platform": "windows", "version": "5.1.0", "status": "completed", "download_url": "w"}]})",
         InviteBuildAction::updateRequired, 0},
        {"all built", R"({"can_build": true, "buildable_versions": {"windows": "5.2.1"},
            "builds": [{"id": 1, "platform": "windows", "version": "5.2.1", "status": "completed"}]})",
         InviteBuildAction::allBuilt, 0},
        {"triggerable", R"({"can_build": true, "buildable_versions": {"windows": "5.2.1", "android_apk": "5.3.0"}})",
         InviteBuildAction::trigger, 1},
    };
    for (const Case& c : cases) {
        const InviteBuildChoices choices = derive(c.data);
        EXPECT_EQ(choices.action, c.action) << c.name;
        int triggerable = 0;
        // A bool adds as 0 or 1, so the sum is the number of platforms that can be triggered.
        for (const InviteBuildPlatformChoice& choice : choices.platforms) triggerable += choice.triggerable;
        EXPECT_EQ(triggerable, c.triggerable) << c.name;
        EXPECT_FALSE(choices.triggerEnabled) << c.name << ": nothing ticked";
    }
    const InviteBuildChoices none = derive(R"({"can_build": true})");
    // The four platforms are listed in a fixed order even when the service offers no version for
    // them. The size must hold before the entries are indexed.
    ASSERT_EQ(none.platforms.size(), 4);
    for (const InviteBuildPlatformChoice& choice : none.platforms) EXPECT_FALSE(choice.version);
    EXPECT_EQ(none.platforms[0].platform, "android_apk");
    EXPECT_EQ(none.platforms[3].platform, "linux");
}

TEST(InviteBuildChoicesTest, PlatformStatesAndLocks) {
    // Linux has a failed current build, Windows two older builds of which one completed, and macOS
    // a current build that is still running.
    const char* data = R"({"can_build": true,
        "buildable_versions": {"windows": "5.2.1", "linux": "5.2.1", "macos_developerid": "5.2.1"},
        "builds": [
            {"id": 1, "platform": "linux", "version": "5.2.1", "status": "failed"},
            {"id": 2, "platform": "windows", "version": "5.0.0", "status": "completed", "download_url": "old"},
            {"id": 3, "platform": "windows", "version": "4.9.0", "status": "failed"},
            {"id": 4, "platform": "macos_developerid", "version": "5.2.1", "status": "building"}]})";
    const InviteBuildChoices choices = derive(data, {QStringLiteral("windows")});
    const InviteBuildPlatformChoice& linux = platform(choices, "linux");
    EXPECT_TRUE(linux.hasCurrent(InviteBuildStatus::failed));
    EXPECT_TRUE(linux.triggerable) << "a failed build can be asked for again";
    const InviteBuildPlatformChoice& windows = platform(choices, "windows");
    EXPECT_TRUE(windows.triggerable);
    EXPECT_TRUE(windows.ticked);
    // Just the completed 5.0.0 build is listed; the failed 4.9.0 one is left out.
    ASSERT_EQ(windows.olderCompleted.size(), 1);
    EXPECT_EQ(windows.olderCompleted[0].id, 2);
    // Its build of the current version is still running, so a second one cannot be ordered.
    EXPECT_FALSE(platform(choices, "macos_developerid").triggerable);
    EXPECT_TRUE(choices.buildsRunning);
    // The builds alone lock the code here, since the data names no used code. Below, an answer
    // with neither leaves it free, and a used code without builds locks it.
    EXPECT_TRUE(choices.codeLocked);
    EXPECT_TRUE(choices.triggerEnabled);
    // The same data and tick as above; the running request alone turns the button off.
    EXPECT_FALSE(InviteBuildChoices::derive(info(data), kOwn, {QStringLiteral("windows")}, true).triggerEnabled)
        << "not while a request runs";
    EXPECT_FALSE(derive(R"({"buildable_versions": {"windows": "5.2.1"}})").codeLocked);
    EXPECT_TRUE(derive(R"({"used_code_id": 4})").codeLocked);
    // 5.3.0 would be newer than 5.2.1, but with no own version there is nothing to compare it
    // with.
    EXPECT_FALSE(
        derive(R"({"can_build": true, "buildable_versions": {"windows": "5.3.0"}})", {}, std::nullopt).updateNeeded)
        << "an unknown own version never asks for an update";
}

TEST(InviteBuildChoicesTest, DownloadLabels) {
    struct Case {
        const char* build;
        const char* label;
    };
    // A Linux build without arch and format is labelled x64 and deb, while the names of the other
    // platforms here carry neither. The builds have no id, which InviteBuild::fromJson accepts; it
    // is the reading of the whole list that drops such entries.
    const Case cases[] = {
        {R"({"platform": "linux", "version": "5.2.1"})", "Linux x64.deb · v5.2.1"},
        {R"({"platform": "linux", "arch": "arm64", "format": "rpm", "version": "5.2.1"})", "Linux arm64.rpm · v5.2.1"},
        {R"({"platform": "android_apk", "version": "5.3.0"})", "Android APK · v5.3.0"},
        {R"({"platform": "macos_developerid", "version": "5.2.1"})", "macOS · v5.2.1"},
        {R"({"platform": "windows", "version": "5.0.0"})", "Windows · v5.0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inviteBuildDownloadLabel(InviteBuild::fromJson(fakeJson(c.build))), QString::fromUtf8(c.label));
}
