#pragma once

#include "connection/connection_enums.h"
#include "connection/tun_settings.h"
#include "core/wire_json.h"

#include <QString>
#include <QStringList>

#include <optional>

// Everything one connect hands to the native VPN bridge. The merge of the
// core configuration reads the node, the base configuration, the modes, the
// port, the TUN settings and the bypass lists; the other fields travel with
// the request and are not read by the merge or the bridge.
struct ConnectRequest {
    qint64 nodeId = 0;
    // The node that owns the sealed payload (address-optimised variants);
    // wins over nodeId in the proxy outbound.
    std::optional<qint64> sealedNodeId;
    QString nodeName;
    // The node's sealed payload ("v", "e", "c"), copied into the core
    // configuration unopened.
    WireJson sealedPayload = WireJson::object();
    // The chosen base configuration as JSON text.
    QString baseConfig;
    TunnelMode tunnelMode = TunnelMode::tun;
    // "v6", "v4" or "dual".
    QString stack;
    bool ipv6 = false;
    PerAppMode perAppMode = PerAppMode::all;
    QStringList perAppPackages;
    int mixedPort = 2080;
    TunSettings tunSettings;
    bool coreFileLog = false;
    // Service endpoints that bypass the tunnel.
    QStringList directIps;
    QStringList directDomains;
    // The user's direct domain suffixes (region cn with smart routing only).
    QStringList userDirectDomains;
    std::optional<QString> addressOverride;
};
