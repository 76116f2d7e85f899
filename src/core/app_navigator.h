#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

// The app's root navigation as services and controllers see it: the router
// of the app root implements it and installs itself while it exists. Code
// that may run before the root is built (or without a screen, in tests)
// checks instance() for null and skips its step.
class AppNavigator {
public:
    virtual ~AppNavigator() = default;

    static AppNavigator* instance();
    static void setInstance(AppNavigator* navigator);

    // Pushes `path` ("/orders/detail/42") on the stack.
    virtual void push(const QString& path, const QVariant& arguments = {}) = 0;
    // Pushes `path` and answers the value its page is popped with, or an
    // invalid QVariant when it is popped without one.
    virtual QCoro::Task<QVariant> pushForResult(const QString& path, const QVariant& arguments = {}) = 0;
    // Replaces the topmost route with `path`.
    virtual void replace(const QString& path, const QVariant& arguments = {}) = 0;
    // Replaces the whole stack with `path`.
    virtual void replaceAll(const QString& path, const QVariant& arguments = {}) = 0;
    // Pops the topmost route, handing `result` to whoever pushed it.
    virtual void pop(const QVariant& result = {}) = 0;
    virtual bool canPop() const = 0;
    // Closes every dialog, sheet and popup over the routes, then pops routes
    // until `predicate` holds for the topmost route's name; the last route
    // always stays. Routes removed this way answer no result. A navigator
    // without overlays only pops.
    virtual void popUntil(const std::function<bool(const QString& routeName)>& predicate);

    // The route pattern of the topmost route ("/orders/detail/:tradeNo"),
    // empty while the stack is empty.
    virtual QString currentRouteName() const = 0;
    // The path parameters of the topmost route ({"tradeNo": "42"}).
    virtual QVariantMap currentRouteParameters() const = 0;

    // Whether a dialog or a bottom sheet is open over the routes (popup
    // menus are neither). A navigator without overlays has none open.
    virtual bool isDialogOpen() const { return false; }
    virtual bool isBottomSheetOpen() const { return false; }
};

// Pops the root navigator until `predicate` holds for its topmost route (see
// AppNavigator::popUntil); nothing when no navigator exists.
void popRootUntil(const std::function<bool(const QString& routeName)>& predicate);
// Whether `routeName` is the main tab shell's route, "/shell".
bool isShellRoute(const QString& routeName);
