#pragma once

#include "core/wire_json.h"

#include <QString>

#include <optional>

// One device signed in to the account, as the device list and the
// device-limit answer give it. A member of an unexpected type never fails
// the record: it reads as absent ("" for the id).
struct DeviceInfo {
    QString deviceId;
    std::optional<QString> deviceName;
    std::optional<QString> platform;
    std::optional<QString> appVersion;
    std::optional<QString> osVersion;
    std::optional<QString> country;
    // Epoch seconds.
    std::optional<qint64> lastSeenAt;

    static DeviceInfo fromJson(const WireJson& device);
    bool operator==(const DeviceInfo&) const = default;
};
