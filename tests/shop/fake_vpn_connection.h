#pragma once

#include "api/vpn_connection_interface.h"

// The connection as the payment check sees it: a status and the user's
// disconnect, which takes the status down.
class FakeVpnConnection final : public VpnConnectionInterface {
public:
    VpnStatus status() const override { return current; }
    QCoro::Task<> disconnectTunnel() override {
        ++disconnects;
        current = VpnStatus::disconnected;
        co_return;
    }

    VpnStatus current = VpnStatus::disconnected;
    int disconnects = 0;
};
