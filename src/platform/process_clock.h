#pragma once

#include "platform/launch_clock_variable.h"

#include <QString>

#include <optional>

// Milliseconds since this program was started, so the loading of the
// libraries before main counts: from the launcher's time in
// kLaunchMonotonicVariable (exact to the microsecond) when it belongs to this
// process, else from the kernel's start time of the process, which counts in
// ticks of 10 ms. A launcher's time from before this process began (a value
// a parent passed on to its children) is not this process's and is ignored.
// None where neither can be read.
std::optional<double> millisecondsSinceProcessStart();
// " (+<ms> ms)", with a tenth of a millisecond, after a start-up line of the
// console; empty without a start time.
QString sinceProcessStartText();
