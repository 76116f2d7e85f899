/*
 * Turns the changelog value into display lines and looks up artifacts by type.
 */
#include "support/upgrade_info.h"

#include "account/account_json.h"
#include "support/upgrade_wire.h"

QList<ChangelogLine> parseChangelog(const WireJson& value) {
    QList<ChangelogLine> lines;
    if (value.is_array()) {
        for (const WireJson& element : value) {
            // One element of the wrong kind throws, so the whole changelog fails, not just that
            // line.
            const WireJson& object = upgradeObjectElement(element, "changelog");
            ChangelogLine line{textOrEmpty(object, "text"), upgradeFlagMember(object, "highlight").value_or(false)};
            if (!line.text.isEmpty()) lines.append(std::move(line));
        }
    } else if (value.is_string()) {
        // "A\n\n  B" gives "A" and "  B": trimming only decides what counts as blank.
        const QStringList parts = value.get<QString>().split(QLatin1Char('\n'));
        for (const QString& part : parts)
            if (!part.trimmed().isEmpty()) lines.append(ChangelogLine{part, false});
    }
    return lines;
}

// The pointer is valid only while `artifacts` stays unchanged.
const UpgradeArtifact* UpgradeInfo::firstArtifactOf(const QString& type) const {
    for (const UpgradeArtifact& artifact : artifacts)
        if (artifact.type == type) return &artifact;
    return nullptr;
}
