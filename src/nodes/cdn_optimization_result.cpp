/*
 * Turns optimisation results into JSON and back. Writing leaves out an address entry or speed that
 * isn't set. Reading checks the time and country first, then picks one of two layouts: nested "v4"
 * and "v6" objects, or flat fields that share one source node and provider. Members that break the
 * format mostly throw NodeFormatError through malformed, while a nested entry lacking its required
 * fields is just read as none.
 */
#include "nodes/cdn_optimization_result.h"

#include "nodes/node_errors.h"

namespace {

// The range of times a stored result may name, in epoch milliseconds.
constexpr qint64 kLatestRepresentableMs = 8'640'000'000'000'000;

[[noreturn]] void malformed(const std::string& what) {
    throw NodeFormatError("optimized result: " + what);
}

// Counts a member holding null as present; the choice of layout in CdnOptimizationResult::fromJson
// rests on this.
bool hasMember(const WireJson& object, const char* key) {
    return object.is_object() && object.contains(key);
}

// A text or null member (null and absent give none); anything else fails.
std::optional<QString> textOrNull(const WireJson& object, const char* key) {
    const WireJson& value = jsonMember(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) malformed(std::string(key) + " is not text");
    return value.get<QString>();
}

// A number or null member (null and absent give none); anything else fails.
std::optional<double> numberOrNull(const WireJson& object, const char* key) {
    const WireJson& value = jsonMember(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_number()) malformed(std::string(key) + " is not a number");
    return value.get<double>();
}

}  // namespace

WireJson CdnOptimizedIp::toJson() const {
    WireJson json = WireJson::object();
    json["source_node_id"] = sourceNodeId;
    json["provider_key"] = providerKey;
    json["ip"] = ip;
    if (speedMbps) json["speed_mbps"] = *speedMbps;
    return json;
}

std::optional<CdnOptimizedIp> CdnOptimizedIp::fromJson(const WireJson& value) {
    if (!value.is_object()) return std::nullopt;
    const WireJson& source = jsonMember(value, "source_node_id");
    const WireJson& provider = jsonMember(value, "provider_key");
    const WireJson& ip = jsonMember(value, "ip");
    // An entry whose node, provider or address is missing or mistyped is dropped without an error,
    // unlike a mistyped speed, which throws below.
    if (!source.is_number_integer() || !provider.is_string() || !ip.is_string()) return std::nullopt;
    CdnOptimizedIp result;
    result.sourceNodeId = source.get<qint64>();
    result.providerKey = provider.get<QString>();
    result.ip = ip.get<QString>();
    const WireJson& speed = jsonMember(value, "speed_mbps");
    if (speed.is_number())
        result.speedMbps = speed.get<double>();
    else if (!speed.is_null())
        malformed("speed_mbps is not a number");
    return result;
}

WireJson CdnOptimizationResult::toJson() const {
    WireJson json = WireJson::object();
    json["country"] = country;
    if (v4) json["v4"] = v4->toJson();
    if (v6) json["v6"] = v6->toJson();
    json["tested_at"] = testedAtMs;
    return json;
}

CdnOptimizationResult CdnOptimizationResult::fromJson(const WireJson& object) {
    const WireJson& testedAt = jsonMember(object, "tested_at");
    if (!testedAt.is_number_integer()) malformed("tested_at is not an integer");
    const qint64 ms = testedAt.get<qint64>();
    // Checked unsigned first: 18446744073709551615 read as qint64 becomes -1, which would pass the
    // signed check below.
    if (testedAt.is_number_unsigned() &&
        testedAt.get<std::uint64_t>() > static_cast<std::uint64_t>(kLatestRepresentableMs))
        malformed("tested_at is out of range");
    // Both ends are allowed: 8,640,000,000,000,000 itself passes and one more throws. Negative
    // times pass down to the same distance.
    if (ms > kLatestRepresentableMs || ms < -kLatestRepresentableMs) malformed("tested_at is out of range");
    const WireJson& country = jsonMember(object, "country");
    if (!country.is_string()) malformed("country is not text");

    CdnOptimizationResult result;
    result.country = country.get<QString>();
    result.testedAtMs = ms;
    // One of the two keys, even holding null, selects the nested layout; the flat fields are then
    // not read, and a null or absent family gives none.
    if (hasMember(object, "v4") || hasMember(object, "v6")) {
        result.v4 = CdnOptimizedIp::fromJson(jsonMember(object, "v4"));
        result.v6 = CdnOptimizedIp::fromJson(jsonMember(object, "v6"));
        return result;
    }

    // The legacy flat form: one source node and provider for both families.
    const WireJson& source = jsonMember(object, "source_node_id");
    const WireJson& provider = jsonMember(object, "cdn_provider_key");
    if (!source.is_number_integer()) malformed("source_node_id is not an integer");
    if (!provider.is_string()) malformed("cdn_provider_key is not text");
    std::optional<QString> v4Ip = textOrNull(object, "optimized_ip_v4");
    std::optional<double> v4Speed = numberOrNull(object, "speed_mbps_v4");
    // Used only when "optimized_ip_v4" gave nothing. Address and speed are replaced together, so a
    // "speed_mbps_v4" that came without an address isn't paired with this one.
    if (!v4Ip && hasMember(object, "optimized_ip")) {
        v4Ip = textOrNull(object, "optimized_ip");
        v4Speed = numberOrNull(object, "speed_mbps");
    }
    const std::optional<QString> v6Ip = textOrNull(object, "optimized_ip_v6");
    const std::optional<double> v6Speed = numberOrNull(object, "speed_mbps_v6");
    // Copied into a family's result, which then sets its own address and speed.
    const CdnOptimizedIp shared{source.get<qint64>(), provider.get<QString>(), {}, std::nullopt};
    if (v4Ip) {
        result.v4 = shared;
        result.v4->ip = *v4Ip;
        result.v4->speedMbps = v4Speed;
    } else if (v6Ip) {
        result.v6 = shared;
        result.v6->ip = *v6Ip;
        result.v6->speedMbps = v6Speed;
    }
    return result;
}
