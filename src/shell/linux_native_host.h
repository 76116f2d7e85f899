#pragma once

#include "platform/native_host.h"

#include <memory>

class StandInCore;
class SystemProxyBridge;

// The Linux shell's answers to the client's native channels: real where
// Linux offers the same thing, simulated where only macOS has it.
class LinuxNativeHost : public NativeHost {
public:
    LinuxNativeHost();
    ~LinuxNativeHost() override;

    // Installs the handlers of every channel the shell answers.
    void registerChannels();

private:
    std::unique_ptr<SystemProxyBridge> m_systemProxy;
    std::unique_ptr<StandInCore> m_core;
};
