/*
 * Splits the seconds into padded clock parts: 65 gives 01:05, 3725 gives 01:02:05, and 360000
 * gives 100:00:00, since the padding sets only a least width.
 */
#include "shop/format_countdown_clock.h"

#include <algorithm>

namespace {
QString twoDigits(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}
}  // namespace

QString formatCountdownClock(qint64 seconds) {
    const qint64 total = std::max<qint64>(0, seconds);
    const qint64 hours = total / 3600;
    const qint64 minutes = total % 3600 / 60;
    const qint64 rest = total % 60;
    if (hours == 0) return twoDigits(minutes) + u':' + twoDigits(rest);
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(rest);
}
