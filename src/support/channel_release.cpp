/*
 * Converts a release from and to JSON under the same four keys, leaving the form of each artifact
 * to UpgradeArtifact and readUpgradeArtifacts.
 */
#include "support/channel_release.h"

#include "account/account_json.h"

ChannelRelease ChannelRelease::fromJson(const WireJson& object) {
    ChannelRelease release;
    release.channel = textOrEmpty(object, "channel");
    release.version = textOrEmpty(object, "version");
    release.minVersion = textOrEmpty(object, "min_version");
    release.artifacts = readUpgradeArtifacts(object, false);
    return release;
}

WireJson ChannelRelease::toJson() const {
    WireJson json = WireJson::object();
    json["channel"] = channel;
    json["version"] = version;
    json["min_version"] = minVersion;
    // Starts as an array, so a release without artifacts is written with an empty list rather than
    // with null.
    WireJson list = WireJson::array();
    for (const UpgradeArtifact& artifact : artifacts) list.push_back(artifact.toJson());
    json["artifacts"] = std::move(list);
    return json;
}
