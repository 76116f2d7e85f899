#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The device's preferred locale as its separate subtags. QLocale is not used
// to hold it: it folds a combination that its data lacks into a neighbour
// (zh-Hant-SG becomes zh_TW, zh-Hans-TW becomes zh_CN), while the locale
// rules of the client read the script and the country independently.
class DeviceLocale {
public:
    // Parses a BCP 47 tag ("zh-Hant-SG") or a POSIX locale name
    // ("zh_TW.UTF-8"). Variants and extensions are ignored. Deprecated
    // language codes ("iw", "in", "ji") and country codes ("BU", "DD", "ZR")
    // are replaced by their current ones.
    static DeviceLocale fromTag(QStringView tag);

    // The first of the system's preferred UI languages, or the test override.
    static DeviceLocale current();
    // Pins what current() answers, given as a tag; nullopt restores the system's.
    static void setOverrideForTesting(std::optional<QString> tag);

    // Chinese written in traditional characters: the script says so, or the
    // country is one where traditional characters are the norm.
    bool usesTraditionalChinese() const;

    QString languageCode;  // lower case ("zh"); empty when the tag had none
    QString scriptCode;    // title case ("Hant"), or empty
    QString countryCode;   // upper case ("TW") or a UN M.49 number, or empty
};
