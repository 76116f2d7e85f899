/*
 * Reads the device-limit error strictly at the outer level, where a wrong type throws, and
 * leniently inside each device, which is left to DeviceInfo::fromJson.
 */
#include "account/device_limit_info.h"

#include "account/account_json.h"

DeviceLimitInfo DeviceLimitInfo::fromJson(const WireJson& data) {
    DeviceLimitInfo info;
    info.limit = integerMember(data, "limit").value_or(0);
    info.managementToken = textOrEmpty(data, "management_token");
    // Read for its type, not kept.
    integerMember(data, "expires_in");
    const WireJson& devices = jsonMember(data, "devices");
    // A null list means no devices and keeps the limit and token; another non-list fails the whole
    // record.
    if (devices.is_null()) return info;
    if (!devices.is_array())
        throw WireTypeError(std::string("member \"devices\" is not a list but ") + devices.type_name());
    for (const WireJson& device : devices) {
        if (!device.is_object()) throw WireTypeError(std::string("a device is not a map but ") + device.type_name());
        info.devices.append(DeviceInfo::fromJson(device));
    }
    return info;
}
