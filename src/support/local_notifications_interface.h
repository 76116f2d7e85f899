#pragma once

#include <QString>

// Local system notifications as the connection controller, the order
// payment watcher and the plan-expiry reminder send them. The
// notification service implements it and is registered under this type.
class LocalNotificationsInterface {
public:
    // The ids the connection uses.
    static constexpr int kConnectionDropped = 1;
    static constexpr int kProxyChanged = 2;
    // The plan ends within three days.
    static constexpr int kPlanExpiry = 4;

    virtual ~LocalNotificationsInterface() = default;

    // Shows the notification when the platform's service is ready; failures
    // are logged and ignored.
    virtual void show(int id, const QString& title, const QString& body) = 0;
};
