#pragma once

#include "account/device_info.h"
#include "core/wire_json.h"

#include <QList>
#include <QString>

// What the login's device-limit error carries: the limit, a short-lived
// management token that signs one device out without a session, and the
// devices signed in now.
struct DeviceLimitInfo {
    qint64 limit = 0;
    QString managementToken;
    QList<DeviceInfo> devices;

    // Throws WireTypeError for a member of the wrong type ("limit" or
    // "expires_in" not a number, "management_token" not a text, "devices"
    // not a list of maps).
    static DeviceLimitInfo fromJson(const WireJson& data);
};
