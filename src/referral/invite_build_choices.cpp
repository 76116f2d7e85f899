/*
 * Computes what the invite-build section shows from one status answer, the client's version, the
 * ticked platforms and whether a request is running. derive sorts the builds of each platform into
 * current and older ones, decides whether the platform can be requested, and folds the results
 * into flags that select a single button action. Nothing is remembered between calls, so derive
 * has to run again after any input changes. The two text helpers at the end name platforms and
 * downloads.
 */
#include "referral/invite_build_choices.h"

#include <algorithm>

bool InviteBuildPlatformChoice::hasCurrent(InviteBuildStatus status) const {
    return std::any_of(current.begin(), current.end(), [status](const InviteBuild& b) { return b.status == status; });
}

bool InviteBuildPlatformChoice::currentInProgress() const {
    return std::any_of(current.begin(), current.end(), [](const InviteBuild& b) { return b.inProgress(); });
}

QList<InviteBuild> InviteBuildPlatformChoice::downloads() const {
    QList<InviteBuild> list;
    // Current builds may have any status and are filtered here; olderCompleted needs no filter,
    // since derive puts only completed builds into it.
    for (const InviteBuild& build : current)
        if (build.status == InviteBuildStatus::completed) list.append(build);
    list.append(olderCompleted);
    return list;
}

InviteBuildChoices InviteBuildChoices::derive(const InviteBuildInfo& info, const std::optional<QString>& appVersion,
                                              const QStringList& ticked, bool triggering) {
    InviteBuildChoices choices;
    bool anyTriggerable = false;
    for (const QString& platform : inviteBuildPlatforms()) {
        InviteBuildPlatformChoice choice;
        choice.platform = platform;
        if (auto it = info.buildableVersions.constFind(platform); it != info.buildableVersions.constEnd())
            choice.version = *it;
        for (const InviteBuild& build : info.builds) {
            // A build of a platform outside the fixed list matches no pass of the outer loop and
            // is not shown, though it still counts for codeLocked below.
            if (build.platform != platform) continue;
            // With 1.2.0 buildable, a pending 1.2.0 goes to current, a completed 1.1.0 to
            // olderCompleted, and a failed 1.1.0 to neither. Without a buildable version, every
            // completed build counts as older.
            if (choice.version && build.version == *choice.version)
                choice.current.append(build);
            else if (build.status == InviteBuildStatus::completed)
                choice.olderCompleted.append(build);
        }
        // A failed or unknown current build does not block, so that platform can be requested
        // again.
        const bool blocked = choice.currentInProgress() || choice.hasCurrent(InviteBuildStatus::completed);
        // The service's version must equal the running client's: with 1.3.0 buildable and a 1.2.0
        // client the platform is not triggerable. An unknown client version rules out all
        // platforms.
        choice.triggerable = info.globalEnabled && info.canBuild && choice.version && appVersion &&
                             *choice.version == *appVersion && !blocked;
        choice.ticked = ticked.contains(platform);
        // allBuilt starts true and one buildable platform without a completed current build clears
        // it; a platform that has no buildable version does not count against it.
        if (choice.version && !choice.hasCurrent(InviteBuildStatus::completed)) choices.allBuilt = false;
        if (choice.currentInProgress()) choices.buildsRunning = true;
        anyTriggerable = anyTriggerable || choice.triggerable;
        choices.platforms.append(std::move(choice));
    }
    // False while the client's version is unknown, so no update is asked for on a guess.
    const bool versionDiffers = appVersion && std::any_of(info.buildableVersions.begin(), info.buildableVersions.end(),
                                                          [&](const QString& v) { return v != *appVersion; });
    // One triggerable platform is enough to hold back the update notice. With client 1.2.0,
    // Windows at 1.2.0 and Linux at 1.3.0, no update is needed while Windows can be requested;
    // once Windows is built, the notice applies.
    choices.updateNeeded = !anyTriggerable && versionDiffers;
    // Any build locks the code, a failed one included.
    choices.codeLocked = info.usedCodeId.has_value() || !info.builds.isEmpty();
    // The order is the priority: maintenance hides all other states, and a finished set of builds
    // hides the update notice.
    if (!info.globalEnabled)
        choices.action = InviteBuildAction::maintenance;
    else if (choices.allBuilt)
        choices.action = InviteBuildAction::allBuilt;
    else if (choices.updateNeeded)
        choices.action = InviteBuildAction::updateRequired;
    else
        choices.action = InviteBuildAction::trigger;
    const bool anyTicked = std::any_of(choices.platforms.begin(), choices.platforms.end(),
                                       [](const InviteBuildPlatformChoice& c) { return c.ticked; });
    choices.triggerEnabled = choices.action == InviteBuildAction::trigger && anyTicked && !triggering;
    return choices;
}

QString inviteBuildPlatformName(const QString& platform) {
    if (platform == u"android_apk") return QStringLiteral("Android");
    if (platform == u"macos_developerid") return QStringLiteral("macOS");
    if (platform == u"windows") return QStringLiteral("Windows");
    if (platform == u"linux") return QStringLiteral("Linux");
    // An id without a known name is shown as it is.
    return platform;
}

QString inviteBuildDownloadLabel(const InviteBuild& build) {
    QString label;
    // Only Linux labels carry architecture and format: a build with format "rpm" and no
    // architecture reads "Linux x64.rpm · v1.2.0".
    if (build.platform == u"linux")
        label = QStringLiteral("Linux ") + build.arch.value_or(QStringLiteral("x64")) + u'.' +
                build.format.value_or(QStringLiteral("deb"));
    else if (build.platform == u"android_apk")
        label = QStringLiteral("Android APK");
    else
        label = inviteBuildPlatformName(build.platform);
    return label + QStringLiteral(" · v") + build.version;
}
