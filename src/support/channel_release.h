#pragma once

#include "support/upgrade_artifact.h"

// One release of the TV application, as the upgrade answer lists it and
// the TV push hands it on.
struct ChannelRelease {
    QString channel;
    QString version;
    QString minVersion;
    // Type, url and sha256 only; each with a non-empty url.
    QList<UpgradeArtifact> artifacts;

    // "channel", "version", "min_version" (texts; absent: empty) and
    // "artifacts". A member of another kind throws WireTypeError.
    static ChannelRelease fromJson(const WireJson& object);
    // {"channel", "version", "min_version", "artifacts"}.
    WireJson toJson() const;

    bool operator==(const ChannelRelease&) const = default;
};
