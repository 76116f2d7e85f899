#pragma once

#include <QCoro/QCoroTask>

// What the boot needs of the local notifications: the request for the
// permission to show them. The notification service implements it and is
// registered under this type as well.
class NotificationPermissionInterface {
public:
    virtual ~NotificationPermissionInterface() = default;
    // Asks the system for the permission (skipped while notifications are
    // not ready) and logs the answer; never fails.
    virtual QCoro::Task<> requestPermission() = 0;
};
