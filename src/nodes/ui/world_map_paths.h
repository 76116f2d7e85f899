#pragma once

#include "core/async.h"
#include "core/errors.h"

#include <QPainterPath>
#include <QRegularExpression>
#include <QString>

#include <memory>
#include <stdexcept>

// The outline of the world's land masses for the onboarding map, read once
// per run from the application asset "assets/images/world_map_paths.svg"
// (resource ":/assets/images/world_map_paths.svg"). Only the values of d
// attributes are read, with the path commands M, L, H, V and Z (absolute or
// relative); the path keeps the asset's coordinates, whose shown window is
// WorldMapOutlinePainter::kSourceBox.

// Path data that cannot be read: a number expected where another token
// stands, or data that ends in the middle of a command's numbers.
class PathDataFormatError : public std::runtime_error, public NamedError {
public:
    PathDataFormatError(const QString& message, QString source);
    QString typeName() const override { return QStringLiteral("FormatException"); }
    const QString& source() const { return m_source; }

private:
    QString m_source;
};

inline constexpr char kWorldMapAsset[] = ":/assets/images/world_map_paths.svg";

using WorldMapPath = std::shared_ptr<const QPainterPath>;

// The one load of the run: the first call starts it (read the asset, then
// buildWorldMapPath); every later call answers the same operation, also
// after it has failed.
SharedTask<WorldMapPath> loadWorldMapPaths();
// The path once a load (or buildWorldMapPath) has made it; null before.
WorldMapPath storedWorldMapPath();
// Adds the subpaths of every d value of `svg`, left to right, to one empty
// path, stores it as the run's world-map path and answers it.
WorldMapPath buildWorldMapPath(const QString& svg);
// Adds the subpaths of one path-data text to `path`; throws PathDataFormatError.
void appendPathData(QPainterPath& path, const QString& data);
// [MmLlHhVvZz]|-?\d*\.?\d+(?:[eE][-+]?\d+)?
const QRegularExpression& worldMapTokenPattern();

// Tests: forgets the load and the stored path, and reads the asset from
// `assetPath` from now on (empty: the built-in asset).
void resetWorldMapPathsForTesting(const QString& assetPath = {});
