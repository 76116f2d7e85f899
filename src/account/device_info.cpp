/*
 * Turns one device object of a service answer into a DeviceInfo, member by member, so that a
 * missing, empty or wrongly typed text costs just that field and not the whole record.
 */
#include "account/device_info.h"

namespace {
std::optional<QString> nonEmptyText(const WireJson& device, std::string_view key) {
    const WireJson& value = jsonMember(device, key);
    if (!value.is_string()) return std::nullopt;
    QString text = value.get<QString>();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Numbers and texts go on to jsonIntOrNull; a null, a bool, a list or a map stops here and reads
// as no time.
std::optional<qint64> epochSeconds(const WireJson& value) {
    if (value.is_number_integer() || value.is_number_float() || value.is_string()) return jsonIntOrNull(value);
    return std::nullopt;
}
}  // namespace

DeviceInfo DeviceInfo::fromJson(const WireJson& device) {
    DeviceInfo info;
    info.deviceId = nonEmptyText(device, "device_id").value_or(QString());
    info.deviceName = nonEmptyText(device, "device_name");
    info.platform = nonEmptyText(device, "platform");
    info.appVersion = nonEmptyText(device, "app_version");
    info.osVersion = nonEmptyText(device, "os_version");
    info.country = nonEmptyText(device, "country");
    info.lastSeenAt = epochSeconds(jsonMember(device, "last_seen_at"));
    return info;
}
