#pragma once

#include <QString>

#include <optional>

// The user's Downloads folder, where the upgrade image is saved. `make run`
// points it into its run directory through $VESK_DOWNLOADS_DIR; tests
// override it directly.
namespace DownloadsFolder {

inline constexpr char kEnvironmentVariable[] = "VESK_DOWNLOADS_DIR";

// The override, else $VESK_DOWNLOADS_DIR, else the platform's download
// location; none when none is known.
std::optional<QString> path();

// Test seam: an empty path removes the override.
void setOverride(const QString& path);
// Test seam: while set, no Downloads folder can be obtained.
void setUnavailableForTesting(bool unavailable);

}  // namespace DownloadsFolder
