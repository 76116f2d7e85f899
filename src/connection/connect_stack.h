#pragma once

#include "connection/connection_enums.h"

#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QString>

#include <optional>

struct ServerNode;

// The core stack and IPv6 flag of one connection.
struct ConnectStackChoice {
    CoreStack stack = CoreStack::dual;
    bool ipv6 = false;

    bool operator==(const ConnectStackChoice& other) const = default;
};
Q_DECLARE_METATYPE(ConnectStackChoice)

// "dual", "v4" or "v6".
QString coreStackText(CoreStack stack);

// The core stack for a node on the local network: by the IP stack setting,
// the local families (v4Only and dual carry IPv4, v6Only and dual IPv6) and
// the node's "ipv6" flag.
ConnectStackChoice chooseConnectStack(const ServerNode& node, NetworkStack local, VpnIpStack setting);

// The first port from `first` (at most ten, never above 65535) on which a
// listening TCP socket can be bound on 127.0.0.1; none when all are taken.
QCoro::Task<std::optional<int>> findFreeLocalPort(int first);
