#pragma once

#include <QString>

// A count of whole seconds as a clock: "mm:ss" under one hour, else
// "hh:mm:ss" (hours padded to two digits as well); a negative count is 0.
QString formatCountdownClock(qint64 seconds);
