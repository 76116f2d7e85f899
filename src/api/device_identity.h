#pragma once

#include <QString>

// The registered device: its id, its signing secret and the secret's version.
struct DeviceIdentity {
    QString deviceId;
    QString secret;
    int secretVersion = 0;

    friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};
