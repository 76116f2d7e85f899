#pragma once

#include "connection/connection_enums.h"

#include <QCoro/QCoroTask>

// What the API code needs of the connection controller: its status and a
// way to drop the tunnel when the service bans or kicks the device. The
// controller implements it and is registered under this type as well.
class VpnConnectionInterface {
public:
    virtual ~VpnConnectionInterface() = default;

    virtual VpnStatus status() const = 0;
    virtual QCoro::Task<> disconnectTunnel() = 0;
};
