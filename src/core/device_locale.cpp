#include "core/device_locale.h"

#include <QLocale>
#include <QStringList>

#include <array>
#include <utility>

namespace {

std::optional<QString>& overrideTag() {
    static std::optional<QString> tag;
    return tag;
}

bool isAlpha(QStringView text) {
    for (QChar c : text)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    return !text.isEmpty();
}

bool isDigits(QStringView text) {
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return !text.isEmpty();
}

// QLocale knows the replaced ISO 639 codes and accepts the three-letter forms;
// a code it does not know is kept as given.
QString currentLanguageCode(QStringView code) {
    const QString lower = code.toString().toLower();
    const QLocale::Language language = QLocale::codeToLanguage(lower);
    if (language == QLocale::AnyLanguage) return lower;
    const QString current = QLocale::languageToCode(language);
    return current.isEmpty() ? lower : current;
}

// The region subtags that the IANA Language Subtag Registry marks deprecated
// with a preferred value; QLocale does not map these.
QString currentCountryCode(QStringView code) {
    static constexpr std::array<std::pair<QStringView, QStringView>, 6> kReplaced{{
        {u"BU", u"MM"},
        {u"DD", u"DE"},
        {u"FX", u"FR"},
        {u"TP", u"TL"},
        {u"YD", u"YE"},
        {u"ZR", u"CD"},
    }};
    const QString upper = code.toString().toUpper();
    for (const auto& [deprecated, preferred] : kReplaced)
        if (upper == deprecated) return preferred.toString();
    return upper;
}

}  // namespace

DeviceLocale DeviceLocale::fromTag(QStringView tag) {
    // POSIX names carry a code set and a modifier after the locale proper.
    for (qsizetype i = 0; i < tag.size(); ++i) {
        if (tag[i] == u'.' || tag[i] == u'@') {
            tag = tag.left(i);
            break;
        }
    }

    DeviceLocale locale;
    const QString normalised = tag.toString().replace(u'_', u'-');
    const QList<QStringView> subtags = QStringView(normalised).split(u'-');
    if (subtags.isEmpty() || !isAlpha(subtags.first())) return locale;
    locale.languageCode = currentLanguageCode(subtags.first());
    for (qsizetype i = 1; i < subtags.size(); ++i) {
        const QStringView subtag = subtags[i];
        // A singleton opens an extension or a private use part; nothing after it is a script or region.
        if (subtag.size() == 1) break;
        if (subtag.size() == 4 && isAlpha(subtag) && locale.scriptCode.isEmpty() && locale.countryCode.isEmpty()) {
            locale.scriptCode = subtag.left(1).toString().toUpper() + subtag.mid(1).toString().toLower();
        } else if (locale.countryCode.isEmpty() &&
                   ((subtag.size() == 2 && isAlpha(subtag)) || (subtag.size() == 3 && isDigits(subtag)))) {
            locale.countryCode = currentCountryCode(subtag);
        }
    }
    return locale;
}

DeviceLocale DeviceLocale::current() {
    if (overrideTag()) return fromTag(*overrideTag());
    const QLocale system = QLocale::system();
    const QStringList preferred = system.uiLanguages();
    return fromTag(preferred.isEmpty() ? system.name() : preferred.first());
}

void DeviceLocale::setOverrideForTesting(std::optional<QString> tag) {
    overrideTag() = std::move(tag);
}

bool DeviceLocale::usesTraditionalChinese() const {
    return scriptCode == u"Hant" || countryCode == u"TW" || countryCode == u"HK" || countryCode == u"MO";
}
