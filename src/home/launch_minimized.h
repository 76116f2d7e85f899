#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

// Whether the process was started to run hidden: "--minimized" among the
// start arguments, or a launch at login as the native side reports it.
// Never fails: a failing question counts as false.
QCoro::Task<bool> launchedMinimized(QStringList arguments);

// Hides the window for a start that runs hidden (to the tray, see
// hideWindowToTray) and tells the desktop shell; a failure is logged.
QCoro::Task<> hideForLaunchMinimized();

// Runs the registered desktop shell's init once the app has drawn its first
// frame, then, for a hidden start, hides the window.
QCoro::Task<> startDesktopShell(bool minimized);
