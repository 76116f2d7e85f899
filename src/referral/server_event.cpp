/*
 * Turns one JSON element of the event stream into a ServerEvent and checks the type of its fields
 * on the way. Both integer fields go through one reader, and a value that cannot be used ends in a
 * StateError that quotes it in masked form.
 */
#include "referral/server_event.h"

#include "core/errors.h"
#include "core/log_redaction.h"

#include <cmath>
#include <limits>
#include <string>

namespace {
// A value as an error text may show it: short, secrets and addresses masked.
std::string shown(const WireJson& value) {
    return answerTextForMessage(value).toStdString();
}

}  // namespace

qint64 ServerEvent::readInteger(const WireJson& value, const char* name, qint64 absent) {
    if (value.is_null()) return absent;
    // is_number_integer() is true for unsigned values as well, so those are left to the range
    // check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<quint64>();
        // A larger value falls through to the throw; 9223372036854775808 would otherwise turn
        // negative.
        if (unsignedValue <= quint64(std::numeric_limits<qint64>::max())) return qint64(unsignedValue);
    } else if (value.is_number_float()) {
        // Drops the fraction toward zero: 1.9 gives 1 and -1.9 gives -1.
        const double real = std::trunc(value.get<double>());
        // 2^63 is the first double past the range.
        if (std::isfinite(real) && real >= -9223372036854775808.0 && real < 9223372036854775808.0) return qint64(real);
    }
    throw StateError(std::string("server event: \"") + name + "\" is not a number: " + shown(value));
}

ServerEvent ServerEvent::fromJson(const WireJson& json) {
    if (!json.is_object()) throw StateError("server event is not a JSON object: " + shown(json));
    ServerEvent event;
    event.id = readInteger(jsonMember(json, "id"), "id");
    const WireJson& type = jsonMember(json, "type");
    if (type.is_string())
        event.type = type.get<QString>();
    else if (!type.is_null())
        throw StateError("server event: \"type\" is not a text: " + shown(type));
    const WireJson& payload = jsonMember(json, "payload");
    if (payload.is_object()) event.payload = payload;
    event.ts = readInteger(jsonMember(json, "ts"), "ts");
    return event;
}
