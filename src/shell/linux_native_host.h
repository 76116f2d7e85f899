#pragma once

#include "platform/native_host.h"

#include <QStringList>

#include <memory>
#include <optional>

class AppleVpnControl;
class AppleVpnStandIn;
class StandInCore;
class SystemProxyBridge;

// The Linux shell's answers to the client's native channels: real where
// Linux offers the same thing, simulated where only macOS has it.
class LinuxNativeHost : public NativeHost {
public:
    LinuxNativeHost();
    ~LinuxNativeHost() override;

    // Installs the handlers of every channel the shell answers. The
    // simulated tunnel side keeps its state in $VESK_APPLE_VPN_STATE (else
    // "native/apple_vpn.json" in the application-support directory) and
    // takes scripts on the socket $VESK_APPLE_VPN_CONTROL when that is set.
    void registerChannels();

    // The simulated network and system extension; nullptr before registerChannels.
    AppleVpnStandIn* appleVpn() const { return m_appleVpn.get(); }

    // The process's start arguments: "login.launchedAtLogin" answers whether
    // they hold "--launched-at-login" (the autostart entry's argument).
    void setLaunchArguments(QStringList arguments) { m_launchArguments = std::move(arguments); }
    // The program the autostart entry starts; the running executable unless set.
    void setExecutablePath(QString path) { m_executablePath = std::move(path); }
    // The dock's visibility as last asked ("dock.setVisible"): Linux has no
    // dock, and the taskbar entry follows the window by itself.
    std::optional<bool> dockVisible() const { return m_dockVisible; }

    // The core's working folder, "core" in the application-support
    // directory, made on demand; empty when it cannot be.
    static QString coreWorkingDirPath();

private:
    void registerDesktopChannels();
    QString executablePath() const;

    QStringList m_launchArguments;
    QString m_executablePath;
    std::optional<bool> m_dockVisible;
    std::unique_ptr<SystemProxyBridge> m_systemProxy;
    std::unique_ptr<AppleVpnStandIn> m_appleVpn;
    std::unique_ptr<AppleVpnControl> m_control;
    std::unique_ptr<StandInCore> m_core;
};
