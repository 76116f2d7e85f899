/*
 * Keeps the process's host as a plain pointer it does not own, and makes each host's channels on
 * first request.
 */
#include "platform/native_host.h"

#include "platform/event_channel.h"
#include "platform/method_channel.h"

namespace {
NativeHost* g_host = nullptr;
}

NativeHost::NativeHost() = default;

NativeHost::~NativeHost() {
    // A host that was already replaced must not uninstall its successor.
    if (g_host == this) g_host = nullptr;
}

MethodChannel& NativeHost::methodChannel(const QString& name) {
    auto& slot = m_methodChannels[name];
    if (!slot) {
        // The slot is filled before the hook runs, so a subclass that asks for the same name there
        // gets this channel instead of making another.
        slot = std::make_unique<MethodChannel>(name);
        methodChannelCreated(*slot);
    }
    return *slot;
}

EventChannel& NativeHost::eventChannel(const QString& name) {
    auto& slot = m_eventChannels[name];
    if (!slot) slot = std::make_unique<EventChannel>(name);
    return *slot;
}

NativeHost* NativeHost::instance() {
    return g_host;
}

void NativeHost::setInstance(NativeHost* host) {
    g_host = host;
}

void NativeHost::methodChannelCreated(MethodChannel&) {}
