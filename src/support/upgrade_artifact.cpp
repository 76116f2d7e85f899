/*
 * Converts release artifacts between the service's JSON and the struct, keeping an absent optional
 * member distinct from an empty one.
 */
#include "support/upgrade_artifact.h"

#include "account/account_json.h"
#include "support/upgrade_wire.h"

UpgradeArtifact UpgradeArtifact::fromJson(const WireJson& object, bool withPlatformFacts) {
    UpgradeArtifact artifact;
    artifact.type = textOrEmpty(object, "type");
    artifact.url = textOrEmpty(object, "url");
    artifact.sha256 = textMember(object, "sha256");
    // When not asked for, arch and format stay unset even if the JSON has them, and toJson() then
    // leaves them out.
    if (withPlatformFacts) {
        artifact.arch = textMember(object, "arch");
        artifact.format = textMember(object, "format");
    }
    return artifact;
}

WireJson UpgradeArtifact::toJson() const {
    WireJson json = WireJson::object();
    json["type"] = type;
    json["url"] = url;
    if (sha256) json["sha256"] = *sha256;
    if (arch) json["arch"] = *arch;
    if (format) json["format"] = *format;
    return json;
}

QList<UpgradeArtifact> readUpgradeArtifacts(const WireJson& object, bool withPlatformFacts) {
    QList<UpgradeArtifact> artifacts;
    for (const WireJson& element : upgradeListMember(object, "artifacts")) {
        const UpgradeArtifact artifact =
            UpgradeArtifact::fromJson(upgradeObjectElement(element, "artifacts"), withPlatformFacts);
        // An entry without a url has nothing to fetch or open, so it is skipped; the others keep
        // the service's order.
        if (!artifact.url.isEmpty()) artifacts.append(artifact);
    }
    return artifacts;
}
