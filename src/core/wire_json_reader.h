#pragma once

// The one-pass reader behind parseWire and tryParseWire. It scans the text
// once and builds the same value nlohmann's parser builds from it (member
// order, a repeated member's last value in its first place, unsigned,
// signed and floating numbers alike), without that parser's character by
// character token buffer. It answers none for whatever it leaves to that
// parser, which then decides: malformed text, a leading byte-order mark,
// integers of more than 18 digits, a floating number out of range, and
// nesting deeper than 64 levels.

#include "core/wire_json.h"

#include <QByteArrayView>

#include <optional>

std::optional<WireJson> readWireQuickly(QByteArrayView bytes);
