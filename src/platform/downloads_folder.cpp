/*
 * Picks the downloads folder from the first source that has one: the override, the environment
 * variable, then Qt's standard location. The unavailable flag beats them all. The folder's
 * existence is not checked.
 */
#include "platform/downloads_folder.h"

#include <QStandardPaths>

namespace {
QString& folderOverride() {
    static QString path;
    return path;
}

bool& folderUnavailable() {
    static bool unavailable = false;
    return unavailable;
}
}  // namespace

namespace DownloadsFolder {

std::optional<QString> path() {
    if (folderUnavailable()) return std::nullopt;
    if (!folderOverride().isEmpty()) return folderOverride();
    const QString fromEnvironment = qEnvironmentVariable(kEnvironmentVariable);
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (location.isEmpty()) return std::nullopt;
    return location;
}

void setOverride(const QString& path) {
    // An empty path removes the override, because path() skips an empty one.
    folderOverride() = path;
}

void setUnavailableForTesting(bool unavailable) {
    folderUnavailable() = unavailable;
}

}  // namespace DownloadsFolder
