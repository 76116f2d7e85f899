#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The application's assets, named by their key ("assets/core_config/cn/dual.json"):
// the files under assets/ that are compiled in as Qt resources below ":/assets/".
class AppAssets {
public:
    // The asset's bytes; none when it is missing or unreadable.
    static std::optional<QByteArray> read(const QString& key);
    // Every asset key, sorted. Throws FileSystemError when the asset list
    // cannot be read.
    static QStringList keys();

    // Test seam: the assets come from `directory` + "/" + key instead of the
    // resources; an empty path restores the resources.
    static void setRootForTesting(const QString& directory);
};
