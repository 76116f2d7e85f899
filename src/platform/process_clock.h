#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Milliseconds since this process was started by the kernel, at the kernel's
// tick resolution (10 ms); none where the start time cannot be read. The
// start-up figures on the console are measured with it, so they include the
// loading of the libraries before main.
std::optional<qint64> millisecondsSinceProcessStart();
// " (+<ms> ms)" after a start-up line of the console; empty without a start time.
QString sinceProcessStartText();
