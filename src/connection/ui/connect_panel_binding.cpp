/*
 * Reduces the preflight flag, the connection status and the elapsed seconds to one comparable
 * value, reports a change of each input, and starts the connect action on a tap.
 */
#include "connection/ui/connect_panel_binding.h"

#include "connection/vpn_connection_controller.h"
#include "core/async.h"
#include "home/home_controller.h"
#include "shop/format_countdown_clock.h"

ConnectPanelState connectPanelStateFor(bool busy, VpnStatus status, int elapsedSeconds) {
    ConnectPanelState state;
    state.busy = busy;
    state.shownStatus = busy ? VpnStatus::connecting : status;
    if (state.shownStatus == VpnStatus::connected && elapsedSeconds >= 1)
        state.connectedTime = formatCountdownClock(elapsedSeconds);
    // Tests the raw status, because shownStatus already reads connecting during the preflight.
    state.cancellable = !busy && status == VpnStatus::connecting;
    return state;
}

ConnectPanelState connectPanelStateOf(const HomeController& home) {
    const VpnConnectionController& vpn = home.vpn();
    return connectPanelStateFor(home.preflighting(), vpn.status(), vpn.elapsedSeconds());
}

void followConnectPanelState(HomeController& home, QObject* context, std::function<void()> rebuild) {
    VpnConnectionController& vpn = home.vpn();
    // The signal's argument is dropped, so rebuild has to read the state again. It isn't called
    // here, so the caller draws the first state itself.
    QObject::connect(&home, &HomeController::preflightingChanged, context, [rebuild] { rebuild(); });
    QObject::connect(&vpn, &VpnConnectionController::statusChanged, context, [rebuild] { rebuild(); });
    QObject::connect(&vpn, &VpnConnectionController::elapsedSecondsChanged, context, [rebuild] { rebuild(); });
}

void pressConnect(HomeController& home) {
    fireAndForget(home.onConnectPressed());
}
