#pragma once

#include "core/device_locale.h"

#include <QString>

// The Accept-Language value for a locale: its BCP 47 tag (deprecated
// language and region codes replaced), followed by ",<language>;q=0.9"
// when the tag is more than the language.
QString buildAcceptLanguage(const DeviceLocale& locale);
// The same for the effective locale of AppSettingsController when it is
// registered, else the locale the user interface applies, else the device's.
QString buildAcceptLanguage();
