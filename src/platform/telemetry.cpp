#include "platform/telemetry.h"

#include "platform/local_telemetry.h"

namespace {
Telemetry* g_installed = nullptr;
}  // namespace

Telemetry::~Telemetry() = default;

Telemetry& Telemetry::instance() {
    if (g_installed) return *g_installed;
    static LocalTelemetry local;
    return local;
}

void Telemetry::setInstance(Telemetry* telemetry) {
    g_installed = telemetry;
}
