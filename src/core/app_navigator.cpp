#include "core/app_navigator.h"

namespace {
AppNavigator* g_navigator = nullptr;
}  // namespace

AppNavigator* AppNavigator::instance() {
    return g_navigator;
}

void AppNavigator::setInstance(AppNavigator* navigator) {
    g_navigator = navigator;
}
