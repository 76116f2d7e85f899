#pragma once

// Identifiers of the product the helper is built with. Only the team and the
// application's bundle identifier take part in admitting a client.
struct AppConfiguration {
    AppConfiguration() = delete;

    static constexpr char teamIdentifier[] = "Q7ZT2M9KXD";
    static constexpr char appBundleIdentifier[] = "com.veskvpn.veskvpn";
    static constexpr char appGroupIdentifier[] = "group.com.veskvpn.veskvpn";
    static constexpr char packetTunnelBundleIdentifier[] = "com.veskvpn.veskvpn.PacketTunnel";
    static constexpr char helperBundleIdentifier[] = "com.veskvpn.veskvpn.helper";
};
