#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The system's notification facility as the client posts to it: one
// notification per id, a later one replacing the earlier. The shell installs
// the desktop's (freedesktop notifications over D-Bus on Linux); tests
// install a recording one. Without one nothing is shown.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;

    // Whether the facility can be reached at all (on Linux: a session bus).
    virtual bool isAvailable() const = 0;
    // Prepares the facility; throws when it cannot be.
    virtual QCoro::Task<> initialize() = 0;
    // Whether notifications will be shown: true when the notification
    // server answers. Never throws.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // Posts the notification of `id`, replacing the one shown for that id;
    // throws PlatformException when the server refuses or does not answer.
    virtual QCoro::Task<> show(int id, QString title, QString body) = 0;

    // The facility of the process; nullptr while none is installed.
    static DesktopNotifications* instance();
    static void setInstance(DesktopNotifications* notifications);
};
