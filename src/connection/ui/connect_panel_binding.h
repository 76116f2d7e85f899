#pragma once

#include "connection/connection_enums.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class HomeController;

// What both home connect panels show, from the home controller's busy flag
// and the connection's status and connected seconds.
struct ConnectPanelState {
    // Connecting while the connect action's preflight runs.
    VpnStatus shownStatus = VpnStatus::disconnected;
    bool busy = false;
    // The running time, while connected for at least a second.
    std::optional<QString> connectedTime;
    // A tap would cancel the connect in progress (not during the preflight).
    bool cancellable = false;

    bool operator==(const ConnectPanelState& other) const = default;
};

ConnectPanelState connectPanelStateFor(bool busy, VpnStatus status, int elapsedSeconds);
ConnectPanelState connectPanelStateOf(const HomeController& home);

// Calls `rebuild` whenever the busy flag, the status or the connected
// seconds change; `context` ends the connections.
void followConnectPanelState(HomeController& home, QObject* context, std::function<void()> rebuild);
// The panels' tap: the home controller's connect action.
void pressConnect(HomeController& home);
