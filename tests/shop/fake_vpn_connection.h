#pragma once

#include "api/vpn_connection_interface.h"
#include "core/timer_service.h"

#include <chrono>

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

// A connected tunnel whose disconnect takes its time (fake time): the status
// reads disconnecting at once and disconnected when the wait is over.
class SlowDisconnect final : public VpnConnectionInterface {
public:
    static constexpr std::chrono::seconds kTakes{2};

    VpnStatus status() const override { return current; }
    QCoro::Task<> disconnectTunnel() override {
        ++disconnects;
        current = VpnStatus::disconnecting;
        QCoro::Task<> waiting = TimerService::instance().sleepFor(kTakes);
        co_await waiting;
        current = VpnStatus::disconnected;
    }

    VpnStatus current = VpnStatus::connected;
    int disconnects = 0;
};
