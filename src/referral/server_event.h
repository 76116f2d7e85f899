#pragma once

#include "core/wire_json.h"

#include <QString>

// One event of the service's event stream for this device.
struct ServerEvent {
    qint64 id = 0;
    QString type;
    // Always an object.
    WireJson payload = WireJson::object();
    // Epoch seconds; 0 when the service gave none.
    qint64 ts = 0;

    // Reads one element of "events": "id" and "ts" as numbers truncated to
    // integers (absent or null: 0), "type" as text (absent or null: empty), a
    // "payload" that is not an object as an empty one. Throws StateError for
    // an element that is not an object, an "id" or "ts" that is present but
    // not a number (or out of range) and a "type" that is not text.
    static ServerEvent fromJson(const WireJson& json);
    // A number of the stream truncated toward zero; null (absent) gives
    // `absent`. Throws StateError, naming `what`, for anything else.
    static qint64 readInteger(const WireJson& value, const char* what, qint64 absent = 0);
};
