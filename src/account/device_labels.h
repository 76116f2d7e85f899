#pragma once

#include "account/device_info.h"

#include <QString>

#include <optional>

// The texts a device is shown by.

// How long ago an epoch-seconds time was: "—" for none or 0 and less, then
// just now, minutes, hours, days, and from seven days on the date and time.
QString formatRelativeTime(std::optional<qint64> epochSeconds);

// The translation key of a platform as sent ("macos" …), matched exactly;
// "devices.platform.unknown" for anything else.
QString platformTextKey(const std::optional<QString>& platform);

// A device row's title: nickname, name, the platform's display name, the id.
QString deviceRowTitle(const DeviceInfo& device, const std::optional<QString>& nickname = std::nullopt);
// The name the devices page's remove confirmation uses: nickname, name,
// platform as sent, the first 6 characters of the id.
QString deviceTileLabel(const DeviceInfo& device, const std::optional<QString>& nickname);
// The name the device-limit dialog's confirmation uses: name, platform as
// sent, the first 6 characters of the id.
QString deviceLimitLabel(const DeviceInfo& device);
// The meta line under a row's title: "v" + app version, OS version and the
// country text, those present, joined by " · "; empty when none is.
QString deviceMetaLine(const DeviceInfo& device);
