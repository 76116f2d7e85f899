#pragma once

#include "platform/file_opener.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

// The desktop's opener of files and addresses (xdg-open), run as a program
// with one argument and waited for. Its exit status tells whether anything
// opened the target: 0 opened; 2 no such file; 3 no method available
// (nothing opens this kind of file or address); 1, 4 or a crash failed. An
// opener still running once the wait is over runs the application it
// started in its own place (as the generic desktops do): that counts as
// opened, and the process then runs on by itself, past the client's quit.
namespace DesktopOpener {

inline constexpr char kProgram[] = "xdg-open";
inline constexpr std::chrono::seconds kWait{5};

// Whether the opener program is on PATH.
bool isAvailable();

// Runs the opener on `target` (an absolute path or an address). The wait
// runs on the timer service.
QCoro::Task<FileOpenResult> open(QString target, std::chrono::milliseconds wait = kWait);

}  // namespace DesktopOpener
