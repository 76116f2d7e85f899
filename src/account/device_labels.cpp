/*
 * Builds the texts that name and describe a device from its record and an optional nickname. The
 * naming functions walk a fallback chain in which an empty text counts as absent, and they end at
 * the device id. Ages are measured against the shared Clock, and worded texts come from appText.
 */
#include "account/device_labels.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/clock.h"
#include "core/saturating_math.h"

#include <QStringList>

namespace {
constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;
constexpr qint64 kWeek = 7 * kDay;

std::optional<QString> nonEmpty(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

QString countText(const char* key, qint64 n) {
    return appText(QString::fromLatin1(key), {{QStringLiteral("n"), QString::number(n)}});
}
}  // namespace

QString formatRelativeTime(std::optional<qint64> epochSeconds) {
    if (!epochSeconds || *epochSeconds <= 0) return QStringLiteral("—");
    // The saturating subtraction keeps an extreme timestamp from overflowing. A time ahead of the
    // clock gives a negative age, which the first test below reads as just now.
    const qint64 ago = saturatingSub(Clock::instance().epochSeconds(), *epochSeconds);
    if (ago < kMinute) return appText(QStringLiteral("time.justNow"));
    if (ago < kHour) return countText("time.minutesAgo", ago / kMinute);
    // Whole units, rounded down: 7199 seconds gives 7199 / 3600 = 1 hour.
    if (ago < kDay) return countText("time.hoursAgo", ago / kHour);
    // Tested before the days text, so that its count stays between 1 and 6: 604799 seconds gives 6
    // days, 604800 the date.
    if (ago >= kWeek) return formatDateTimeOrDash(epochSeconds);
    return countText("time.daysAgo", ago / kDay);
}

QString platformTextKey(const std::optional<QString>& platform) {
    static const QStringList known{QStringLiteral("ios"),     QStringLiteral("android"), QStringLiteral("macos"),
                                   QStringLiteral("windows"), QStringLiteral("linux"),   QStringLiteral("web")};
    // The list decides what may be joined to the prefix: "macos" gives its own key, "macOS" the
    // unknown one.
    if (platform && known.contains(*platform)) return QStringLiteral("devices.platform.") + *platform;
    return QStringLiteral("devices.platform.unknown");
}

QString deviceRowTitle(const DeviceInfo& device, const std::optional<QString>& nickname) {
    if (const std::optional<QString> nick = nonEmpty(nickname)) return *nick;
    if (const std::optional<QString> name = nonEmpty(device.deviceName)) return *name;
    // An unlisted platform still ends the chain here, with the unknown platform's text; the id
    // serves when the platform is absent or empty.
    if (nonEmpty(device.platform)) return appText(platformTextKey(device.platform));
    return device.deviceId;
}

QString deviceTileLabel(const DeviceInfo& device, const std::optional<QString>& nickname) {
    if (const std::optional<QString> nick = nonEmpty(nickname)) return *nick;
    return deviceLimitLabel(device);
}

QString deviceLimitLabel(const DeviceInfo& device) {
    if (const std::optional<QString> name = nonEmpty(device.deviceName)) return *name;
    if (const std::optional<QString> platform = nonEmpty(device.platform)) return *platform;
    return device.deviceId.left(6);
}

QString deviceMetaLine(const DeviceInfo& device) {
    QStringList parts;
    if (const std::optional<QString> version = nonEmpty(device.appVersion)) parts << QStringLiteral("v") + *version;
    if (const std::optional<QString> os = nonEmpty(device.osVersion)) parts << *os;
    if (const std::optional<QString> country = nonEmpty(device.country))
        parts << appText(QStringLiteral("devices.meta.country"), {{QStringLiteral("country"), *country}});
    return parts.join(QStringLiteral(" · "));
}
