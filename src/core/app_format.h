#pragma once

#include "core/wire_json.h"

#include <QString>

#include <optional>

// The shared ways of writing sizes, amounts and dates, locale-independent,
// so every screen shows them alike.

// "0 B" for 0 or less; otherwise divided by 1024 while at least 1024 (at
// most five times) and written with two decimals ("1.50 KB"), plain bytes
// without decimals ("512 B").
QString formatBytes(qint64 bytes);
// A whole value as an integer ("5"), any other in its shortest decimal form ("2.5").
QString formatPlainNumber(double value);
// "true" or "false", as log lines and descriptions write a flag.
QString formatFlag(bool value);
// Hundredths of the currency unit in the pattern "#,##0.00": 123456 → "1,234.56".
QString formatMoney(qint64 cents);
// The site's currency symbol directly followed by formatMoney ("¥19.99").
QString formatMoneyWithCurrency(qint64 cents);
// Local "yyyy-MM-dd" of epoch seconds; "—" for none or a value of 0 or less.
QString formatDateOrDash(std::optional<qint64> epochSeconds);
// Local "yyyy-MM-dd HH:mm" of epoch seconds; "—" for none or a value of 0 or less.
QString formatDateTimeOrDash(std::optional<qint64> epochSeconds);

// The text when the value is a non-empty JSON string, else none.
std::optional<QString> nonEmptyTextOrNull(const WireJson& value);
// The text trimmed at both ends and cut to its first `max` UTF-16 code
// units (a character outside the Basic Multilingual Plane counts two);
// none for none or a text of blanks only.
std::optional<QString> truncateText(const std::optional<QString>& text, qsizetype max);
