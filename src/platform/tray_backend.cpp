/*
 * Holds the process's tray backend without owning it; a backend destroyed while installed
 * uninstalls itself.
 */
#include "platform/tray_backend.h"

namespace {
TrayBackend* g_instance = nullptr;
}  // namespace

TrayBackend::~TrayBackend() {
    if (g_instance == this) g_instance = nullptr;
}

TrayBackend* TrayBackend::instance() {
    return g_instance;
}

void TrayBackend::setInstance(TrayBackend* backend) {
    g_instance = backend;
}
