#pragma once

#include "support/upgrade_artifact.h"

// One line of the release notes.
struct ChangelogLine {
    QString text;
    bool highlight = false;

    bool operator==(const ChangelogLine&) const = default;
};

// The lines of a changelog value: a list of {"text", "highlight"} objects
// (lines with an empty text dropped), or a text split at each line feed
// (blank lines dropped, the others kept exactly as sent); anything else
// gives no lines. A list element or member of the wrong kind throws
// WireTypeError.
QList<ChangelogLine> parseChangelog(const WireJson& value);

// The update the service offers; made only when there is one.
struct UpgradeInfo {
    bool forceUpdate = false;
    // The installed version to show: the service's, else the app's own.
    QString currentVersion;
    QString latestVersion;
    std::optional<QString> officialWeb;
    QList<ChangelogLine> changelog;
    // With a non-empty url, in the order received.
    QList<UpgradeArtifact> artifacts;

    // The first artifact of `type`, or none.
    const UpgradeArtifact* firstArtifactOf(const QString& type) const;
    // Whether official_web is present and not empty.
    bool hasOfficialWeb() const { return officialWeb && !officialWeb->isEmpty(); }
};
