/*
 * Keeps one process-wide pointer to the current navigator and builds the pop-until helpers on its
 * virtual calls.
 */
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

// canPop() is tested first, so once it is false the loop ends without asking the predicate.
void AppNavigator::popUntil(const std::function<bool(const QString& routeName)>& predicate) {
    while (canPop() && !predicate(currentRouteName())) pop();
}

void popRootUntil(const std::function<bool(const QString& routeName)>& predicate) {
    if (AppNavigator* navigator = AppNavigator::instance()) navigator->popUntil(predicate);
}

bool isShellRoute(const QString& routeName) {
    return routeName == QStringLiteral("/shell");
}
