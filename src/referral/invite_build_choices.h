#pragma once

#include "referral/invite_build.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the invite-build section shows for one platform.
struct InviteBuildPlatformChoice {
    QString platform;
    // The version the service can build now; none when it cannot.
    std::optional<QString> version;
    // The builds of that version, in the order received.
    QList<InviteBuild> current;
    // The completed builds of every other version.
    QList<InviteBuild> olderCompleted;
    bool triggerable = false;
    bool ticked = false;

    bool hasCurrent(InviteBuildStatus status) const;
    bool currentInProgress() const;
    // The completed current builds followed by the older completed ones.
    QList<InviteBuild> downloads() const;
};

// The action button's row: the first that applies.
enum class InviteBuildAction { maintenance, allBuilt, updateRequired, trigger };

// The section's derived values over one status answer.
struct InviteBuildChoices {
    // One per platform, in inviteBuildPlatforms order.
    QList<InviteBuildPlatformChoice> platforms;
    bool allBuilt = true;
    bool buildsRunning = false;
    bool updateNeeded = false;
    bool codeLocked = false;
    InviteBuildAction action = InviteBuildAction::trigger;
    // The trigger row is enabled: something is ticked and no request runs.
    bool triggerEnabled = false;

    static InviteBuildChoices derive(const InviteBuildInfo& info, const std::optional<QString>& appVersion,
                                     const QStringList& ticked, bool triggering);
};

// The download sheet's label of a build ("Linux x64.deb · v1.2.0").
QString inviteBuildDownloadLabel(const InviteBuild& build);
// The card title of a platform id ("Android", "macOS", "Windows", "Linux").
QString inviteBuildPlatformName(const QString& platform);
