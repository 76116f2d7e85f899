#pragma once

#include <QString>

#include <functional>
#include <optional>

// A locale as separate subtags; an empty script or region is absent.
struct LocaleSubtags {
    QString language;
    QString script;
    QString region;
};

// The effective locale of the settings, none while the settings have none.
using EffectiveLocaleSource = std::function<std::optional<LocaleSubtags>()>;
void setEffectiveLocaleSource(EffectiveLocaleSource source);

// The Accept-Language value for a locale: its BCP 47 tag (deprecated
// language and region codes replaced), followed by ",<language>;q=0.9"
// when the tag is more than the language.
QString buildAcceptLanguage(const LocaleSubtags& locale);
// The same for the effective locale of the settings, else the locale the
// user interface applies, else the device's.
QString buildAcceptLanguage();
