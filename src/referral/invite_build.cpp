/*
 * Turns a build status answer into an InviteBuildInfo with its list of builds. The flags and
 * versions are read leniently, and then the "builds" value goes through inviteBuildsFromJson,
 * which hands each entry to InviteBuild::fromJson. There the leniency ends: a wrong shape throws
 * and the whole answer is lost, while an entry without a usable id or platform is merely dropped.
 */
#include "referral/invite_build.h"

#include "account/account_json.h"

#include <algorithm>

namespace {
// Null becomes none, while an empty text stays a set value, so a caller's value_or default does
// not replace an empty text.
std::optional<QString> optionalText(const WireJson& object, std::string_view key) {
    const WireJson& value = jsonMember(object, key);
    if (value.is_null()) return std::nullopt;
    return jsonString(object, key);
}

// An unknown status counts neither as in progress nor as completed, so such a build keeps no poll
// alive and is not offered as a download.
InviteBuildStatus statusFrom(const QString& text) {
    if (text == u"pending") return InviteBuildStatus::pending;
    if (text == u"building") return InviteBuildStatus::building;
    if (text == u"completed") return InviteBuildStatus::completed;
    if (text == u"failed") return InviteBuildStatus::failed;
    return InviteBuildStatus::unknown;
}
}  // namespace

const QStringList& inviteBuildPlatforms() {
    // Built on the first call and kept for the whole run, so callers may hold on to the reference.
    static const QStringList platforms{QStringLiteral("android_apk"), QStringLiteral("macos_developerid"),
                                       QStringLiteral("windows"), QStringLiteral("linux")};
    return platforms;
}

InviteBuild InviteBuild::fromJson(const WireJson& object) {
    InviteBuild build;
    build.id = jsonInt(object, "id");
    build.platform = jsonString(object, "platform");
    build.arch = optionalText(object, "arch");
    build.format = optionalText(object, "format");
    build.version = jsonString(object, "version");
    const WireJson& status = jsonMember(object, "status");
    // A status that is no text, such as a number, becomes unknown here and never reaches the text
    // conversion.
    build.status = status.is_string() ? statusFrom(status.get<QString>()) : InviteBuildStatus::unknown;
    build.downloadUrl = optionalText(object, "download_url");
    return build;
}

QList<InviteBuild> inviteBuildsFromJson(const WireJson& builds) {
    QList<InviteBuild> list;
    if (builds.is_null()) return list;
    if (!builds.is_array()) throw WireTypeError("invite builds: \"builds\" is no list");
    for (const WireJson& entry : builds) {
        if (!entry.is_object()) throw WireTypeError("invite builds: an entry is no object");
        InviteBuild build = InviteBuild::fromJson(entry);
        // An id that could not be read is 0 and fails this test, which drops that one entry and
        // keeps the others.
        if (build.id > 0 && !build.platform.isEmpty()) list.append(std::move(build));
    }
    return list;
}

InviteBuildInfo InviteBuildInfo::fromJson(const WireJson& data) {
    InviteBuildInfo info;
    if (!data.is_object()) return info;
    const WireJson& global = jsonMember(data, "global_enabled");
    // Enabled unless clearly switched off: a missing member is neither boolean nor number, so both
    // negated tests hold and the result is true. can_build below works the other way round and
    // needs an explicit true.
    info.globalEnabled = !(global.is_boolean() && !global.get<bool>()) && !(global.is_number() && global == 0);
    const WireJson& canBuild = jsonMember(data, "can_build");
    info.canBuild = canBuild.is_boolean() && canBuild.get<bool>();
    const WireJson& versions = jsonMember(data, "buildable_versions");
    if (versions.is_object())
        for (auto it = versions.begin(); it != versions.end(); ++it)
            if (it.value().is_string())
                info.buildableVersions.insert(QString::fromStdString(it.key()), it.value().get<QString>());
    // This call may throw; info is still local then, so the caller never sees a half-filled one.
    info.builds = inviteBuildsFromJson(jsonMember(data, "builds"));
    info.usedCodeId = jsonIntOrNull(data, "used_code_id");
    return info;
}

bool InviteBuildInfo::anyInProgress() const {
    // False for an empty list, which lets the controller end its poll.
    return std::any_of(builds.begin(), builds.end(), [](const InviteBuild& build) { return build.inProgress(); });
}
