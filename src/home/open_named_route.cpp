#include "home/open_named_route.h"

#include "core/app_navigator.h"
#include "core/frame_scheduler.h"

namespace {
bool& navigatedThisFrame() {
    static bool flag = false;
    return flag;
}
}  // namespace

std::optional<QCoro::Task<QVariant>> openNamedRoute(const QString& name, const QVariant& arguments) {
    bool& guard = navigatedThisFrame();
    FrameScheduler& frames = FrameScheduler::instance();
    // A set flag has a frame on its way to clear it; without one (the timer
    // service was replaced) the flag is stale.
    if (guard && frames.isFramePending()) return std::nullopt;
    AppNavigator* navigator = AppNavigator::instance();
    if (!navigator) return std::nullopt;
    guard = true;
    frames.addPostFrameCallback([] { navigatedThisFrame() = false; });
    return navigator->pushForResult(name, arguments);
}
