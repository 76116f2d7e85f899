#pragma once

#include "core/wire_json.h"
#include "referral/referral_enums.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// InviteBuildStatus (pending, building, completed, failed, unknown): the
// service's state of one installer build; the client only reads it.

// The platform ids of invite builds, always handled in this order.
const QStringList& inviteBuildPlatforms();

// One installer build that carries an invite code. "completed_at" and
// "error_message" arrive too and are not kept.
struct InviteBuild {
    qint64 id = 0;
    QString platform;
    std::optional<QString> arch;
    std::optional<QString> format;
    QString version;
    InviteBuildStatus status = InviteBuildStatus::unknown;
    std::optional<QString> downloadUrl;

    // "id" leniently (0 when unreadable); texts as their JSON text; a status
    // other than the four known words (exact case) is unknown.
    static InviteBuild fromJson(const WireJson& object);
    // Queued or running.
    bool inProgress() const { return status == InviteBuildStatus::pending || status == InviteBuildStatus::building; }

    bool operator==(const InviteBuild&) const = default;
};

// The builds of a "builds" value: none when absent or null; the entries whose
// id is not above 0 or whose platform is empty are dropped. A value that is
// no list, or an entry that is no object, throws WireTypeError.
QList<InviteBuild> inviteBuildsFromJson(const WireJson& builds);

// The build state of one invite code.
struct InviteBuildInfo {
    // False only for the JSON false or the number 0.
    bool globalEnabled = true;
    // True only for the JSON true.
    bool canBuild = false;
    // Platform id → the version the service can build now (text entries only).
    QMap<QString, QString> buildableVersions;
    QList<InviteBuild> builds;
    std::optional<qint64> usedCodeId;

    // The "data" object of a status answer; anything but an object reads as
    // an empty one. Throws WireTypeError for unreadable builds.
    static InviteBuildInfo fromJson(const WireJson& data);

    // Some build, of any platform and version, is queued or running.
    bool anyInProgress() const;

    bool operator==(const InviteBuildInfo&) const = default;
};

Q_DECLARE_METATYPE(InviteBuild)
Q_DECLARE_METATYPE(InviteBuildInfo)
