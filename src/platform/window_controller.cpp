#include "platform/window_controller.h"

namespace {
WindowController* g_instance = nullptr;
}  // namespace

WindowController::~WindowController() {
    if (g_instance == this) g_instance = nullptr;
}

WindowController* WindowController::instance() {
    return g_instance;
}

void WindowController::setInstance(WindowController* controller) {
    g_instance = controller;
}
