#pragma once

#include "core/wire_json.h"

#include <QList>
#include <QString>

#include <optional>

// One downloadable file of a release: "direct" (downloaded and opened by
// the client), "pan" (a download page), "appstore", "playstore" (store
// pages); other types are kept and never acted on.
struct UpgradeArtifact {
    QString type;
    QString url;
    std::optional<QString> sha256;
    std::optional<QString> arch;
    std::optional<QString> format;

    // "type" and "url" (absent: empty), "sha256", "arch", "format" (text or
    // none). A member of another kind throws WireTypeError. Without
    // `withPlatformFacts` "arch" and "format" are not read (the TV releases).
    static UpgradeArtifact fromJson(const WireJson& object, bool withPlatformFacts = true);
    // {"type", "url"}, then "sha256", "arch" and "format" each only when set.
    WireJson toJson() const;

    bool operator==(const UpgradeArtifact&) const = default;
};

// The artifacts of a list member ("artifacts"): a list or absent; each
// element must be an object; those with an empty url are dropped.
QList<UpgradeArtifact> readUpgradeArtifacts(const WireJson& object, bool withPlatformFacts);
