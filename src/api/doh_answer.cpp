/*
 * Turns the body of a DNS-over-HTTPS reply into the addresses a resolver can use and the time it
 * may keep them. The lifetime shrinks as records are accepted, so a skipped record has no say in
 * it.
 */
#include "api/doh_answer.h"

#include "api/ip_address.h"
#include "core/errors.h"
#include "core/wire_json.h"

#include <algorithm>

DohAnswer DohAnswer::parse(const QByteArray& body) {
    DohAnswer answer;
    if (body.trimmed().isEmpty()) return answer;
    const std::optional<WireJson> json = tryParseWire(body);
    if (!json || !json->is_object()) throw StateError("DoH answer is not a JSON object");

    const WireJson& records = jsonMember(*json, "Answer");
    if (!records.is_array()) return answer;
    for (const WireJson& record : records) {
        if (!record.is_object()) continue;
        const WireJson& type = jsonMember(record, "type");
        const WireJson& data = jsonMember(record, "data");
        if (!type.is_number() || type.get<double>() != 1.0 || !data.is_string()) continue;
        const QString address = data.get<QString>();
        if (address.isEmpty() || !isPublicIpv4(address)) continue;
        answer.ips.append(address);
        const WireJson& ttl = jsonMember(record, "TTL");
        // Starting from 300, TTLs of 120 and 20 bring this down to 20, which the floor below
        // raises to 60; a lone TTL of 900 leaves it at 300.
        answer.lifetimeSeconds = std::min(answer.lifetimeSeconds, ttl.is_null() ? kDefaultTtlSeconds : jsonInt(ttl));
    }
    answer.lifetimeSeconds = std::max(answer.lifetimeSeconds, kMinTtlSeconds);
    return answer;
}
