#pragma once

#include "core/wire_json.h"

#include <QString>

// A file of one JSON document per line, only ever appended to.
class JsonLinesFile {
public:
    // Appends `entry` and a line feed to `path`, creating the file with mode
    // 600 (never through a link); false when it could not be written.
    static bool append(const QString& path, const WireJson& entry);
    // The documents of the file in order; lines that do not parse are skipped.
    static std::vector<WireJson> read(const QString& path);
};
