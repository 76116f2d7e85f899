#pragma once

#include <QString>

#include <map>
#include <memory>

class EventChannel;
class MethodChannel;

// The native application shell as the client sees it: named method and
// event channels, nothing else. The shell installs its host at start-up;
// tests install a fake one.
class NativeHost {
public:
    static constexpr char kVpnChannel[] = "vesk/vpn";
    static constexpr char kAppleVpnChannel[] = "vesk/apple_vpn";
    static constexpr char kAppleVpnStatusChannel[] = "vesk/apple_vpn/status";
    static constexpr char kAppleVpnSysexChannel[] = "vesk/apple_vpn/sysex";
    static constexpr char kDeviceRegionChannel[] = "vesk/device_region";
    static constexpr char kLocalNetChannel[] = "vesk/localnet";

    NativeHost();
    NativeHost(const NativeHost&) = delete;
    NativeHost& operator=(const NativeHost&) = delete;
    virtual ~NativeHost();

    // Made on first use and kept for the host's lifetime, so references stay valid.
    MethodChannel& methodChannel(const QString& name);
    EventChannel& eventChannel(const QString& name);

    // The host of the process; nullptr while none is installed.
    static NativeHost* instance();
    static void setInstance(NativeHost* host);

protected:
    // Lets a subclass prepare each method channel as it is made.
    virtual void methodChannelCreated(MethodChannel& channel);

private:
    std::map<QString, std::unique_ptr<MethodChannel>> m_methodChannels;
    std::map<QString, std::unique_ptr<EventChannel>> m_eventChannels;
};
