#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// The user's TUN inbound parameters; an absent member leaves the core's
// default (the configuration writes "mixed", false and no "mtu" for them).
struct TunSettings {
    static constexpr char kStackKey[] = "tun.stack";
    static constexpr char kStrictRouteKey[] = "tun.strict_route";
    static constexpr char kMtuKey[] = "tun.mtu";

    // "system", "gvisor" or "mixed".
    std::optional<QString> stack;
    std::optional<bool> strictRoute;
    // 1 to 65535.
    std::optional<int> mtu;

    bool isEmpty() const { return !stack && !strictRoute && !mtu; }
    bool operator==(const TunSettings& other) const = default;
};
Q_DECLARE_METATYPE(TunSettings)

// True for exactly "system", "gvisor" and "mixed".
bool isValidTunStack(const QString& stack);
