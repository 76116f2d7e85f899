/*
 * Holds the process-wide notifications pointer without owning it: replacing it deletes nothing, so
 * the installer manages the object's lifetime.
 */
#include "platform/desktop_notifications.h"

namespace {
DesktopNotifications*& installed() {
    static DesktopNotifications* notifications = nullptr;
    return notifications;
}
}  // namespace

DesktopNotifications* DesktopNotifications::instance() {
    return installed();
}

void DesktopNotifications::setInstance(DesktopNotifications* notifications) {
    installed() = notifications;
}
