#pragma once

#include "core/device_locale.h"

#include <QString>

#include <functional>
#include <optional>

// The effective locale of the settings; none while no settings controller
// has one.
using EffectiveLocaleSource = std::function<std::optional<DeviceLocale>()>;
void setEffectiveLocaleSource(EffectiveLocaleSource source);

// The Accept-Language value for a locale: its BCP 47 tag (deprecated
// language and region codes replaced), followed by ",<language>;q=0.9"
// when the tag is more than the language.
QString buildAcceptLanguage(const DeviceLocale& locale);
// The same for the effective locale of the settings, else the locale the
// user interface applies, else the device's.
QString buildAcceptLanguage();
