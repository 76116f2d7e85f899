/*
 * Turns sizes, numbers, amounts and timestamps into display text, and cleans up optional text. The
 * date functions share one helper that settles the dash for missing values, and the currency form
 * builds on the plain money form. Apart from the currency symbol and the local time zone, results
 * depend on the arguments alone.
 */
#include "core/app_format.h"

#include "core/neighbour_services.h"

#include <QDateTime>
#include <QLocale>

#include <array>
#include <cmath>

namespace {
const QString kDash = QStringLiteral("—");

QString formatEpoch(std::optional<qint64> epochSeconds, const QString& pattern) {
    if (!epochSeconds || *epochSeconds <= 0) return kDash;
    return QDateTime::fromSecsSinceEpoch(*epochSeconds).toLocalTime().toString(pattern);
}
}  // namespace

QString formatBytes(qint64 bytes) {
    if (bytes <= 0) return QStringLiteral("0 B");
    static const std::array<const char*, 6> kUnits{"B", "KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    int divisions = 0;
    // The limit of five keeps the index inside the six units; the largest qint64 stops at "8192.00
    // PB".
    while (value >= 1024 && divisions < 5) {
        value /= 1024;
        ++divisions;
    }
    return QString::number(value, 'f', divisions == 0 ? 0 : 2) + u' ' + QLatin1String(kUnits[divisions]);
}

QString formatPlainNumber(double value) {
    // NaN and the infinities fail the finite test and get their fixed names below.
    if (std::isfinite(value) && value == std::trunc(value)) {
        // -0.0 is whole and reads "0".
        return value == 0 ? QStringLiteral("0") : QString::number(value, 'f', 0);
    }
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString formatFlag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString formatMoney(qint64 cents) {
    // Whole-number arithmetic: a division by 100 in floating point can round
    // the last digit of large amounts.
    const bool negative = cents < 0;
    // Negating as unsigned also covers the lowest qint64, whose positive counterpart does not fit
    // the signed type.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(cents) : static_cast<quint64>(cents);
    const QString units = QString::number(magnitude / 100);
    QString grouped;
    grouped.reserve(units.size() + units.size() / 3);
    for (qsizetype i = 0; i < units.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: "1234567" gets one with
        // six left and one with three left, giving "1,234,567". The test on i keeps "123" from
        // starting with a comma.
        if (i > 0 && (units.size() - i) % 3 == 0) grouped += u',';
        grouped += units[i];
    }
    // Padded to two digits, so 1905 cents end in ".05" and not ".5".
    const QString fraction = QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return (negative ? QStringLiteral("-") : QString()) + grouped + u'.' + fraction;
}

QString formatMoneyWithCurrency(qint64 cents) {
    return NeighbourServices::currencySymbol() + formatMoney(cents);
}

QString formatDateOrDash(std::optional<qint64> epochSeconds) {
    return formatEpoch(epochSeconds, QStringLiteral("yyyy-MM-dd"));
}

QString formatDateTimeOrDash(std::optional<qint64> epochSeconds) {
    return formatEpoch(epochSeconds, QStringLiteral("yyyy-MM-dd HH:mm"));
}

std::optional<QString> nonEmptyTextOrNull(const WireJson& value) {
    if (!value.is_string()) return std::nullopt;
    QString text = value.get<QString>();
    // Only the empty string is dropped; a text of blanks is returned as it stands, unlike in
    // truncateText.
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> truncateText(const std::optional<QString>& text, qsizetype max) {
    if (!text) return std::nullopt;
    // Trimmed before the cut, so leading blanks do not use up the limit. The cut itself can leave
    // a blank at the end: "ab cd" with a limit of 3 gives "ab ".
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed.size() <= max ? trimmed : trimmed.left(max);
}
