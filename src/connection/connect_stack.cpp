/*
 * Picks the core's IP stack for a connection from the setting, the local families and the node's
 * flag, and probes for a free loopback port. The functions share no state, and cases the switches
 * leave open end in dual.
 */
#include "connection/connect_stack.h"

#include "nodes/server_node.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>

QString coreStackText(CoreStack stack) {
    switch (stack) {
        case CoreStack::v4:
            return QStringLiteral("v4");
        case CoreStack::v6:
            return QStringLiteral("v6");
        case CoreStack::dual:
            break;
    }
    return QStringLiteral("dual");
}

ConnectStackChoice chooseConnectStack(const ServerNode& node, NetworkStack local, VpnIpStack setting) {
    const bool localV4 = local == NetworkStack::v4Only || local == NetworkStack::dual;
    const bool localV6 = local == NetworkStack::v6Only || local == NetworkStack::dual;
    const bool nodeV6 = node.ipv6;
    switch (setting) {
        case VpnIpStack::v4:
            return {CoreStack::v4, false};
        case VpnIpStack::v6:
            // An unknown local network counts as having neither family, so a v6 setting falls back
            // to v4 there too.
            if (!localV6) return {CoreStack::v4, false};
            return nodeV6 ? ConnectStackChoice{CoreStack::v6, true} : ConnectStackChoice{CoreStack::dual, false};
        case VpnIpStack::auto_:
            // For example, a v6Only network with an IPv6 node gives v6 with the flag on, while a
            // v4Only network leaves the switch for dual with it off.
            if (localV6 && nodeV6) return localV4 ? ConnectStackChoice{CoreStack::dual, true}
                                                  : ConnectStackChoice{CoreStack::v6, true};
            break;
    }
    return {CoreStack::dual, false};
}

QCoro::Task<std::optional<int>> findFreeLocalPort(int first) {
    // Starting at 65530 this tries six ports, 65530 to 65535.
    for (int port = first; port < first + 10 && port <= 65535; ++port) {
        if (port < 1) continue;
        QTcpServer server;
        server.setProxy(QNetworkProxy::NoProxy);
        // A bind that fails for any reason (taken, refused) moves on.
        if (server.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port))) {
            server.close();
            co_return port;
        }
    }
    co_return std::nullopt;
}
