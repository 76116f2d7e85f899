#pragma once

#include "platform/native_host.h"

// The Linux shell's answers to the client's native channels: real where
// Linux offers the same thing, simulated where only macOS has it.
class LinuxNativeHost : public NativeHost {
public:
    // Installs the handlers of every channel the shell answers.
    void registerChannels();
};
