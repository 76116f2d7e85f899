/*
 * Turns the stored theme and language choices into observable state and hands the effective locale
 * to the translation lookup. load() reads both keys from storage, setLocaleMode() changes the
 * language later, and both end in setLocaleModeValue() and applyLocale(). The setters emit only on
 * a real change, so loading values equal to the initial ones emits nothing.
 */
#include "core/app_settings_controller.h"

#include "core/app_translations.h"
#include "core/device_locale.h"
#include "core/local_storage.h"

#include <QPointer>

AppSettingsController::AppSettingsController(LocalStorage& storage, QObject* parent)
    : QObject(parent), m_storage(storage) {}

void AppSettingsController::load() {
    const QString theme = m_storage.getString(QString::fromLatin1(kThemeModeKey));
    // Any text other than "light" or "dark" means system.
    setThemeMode(theme == u"light" ? ThemeMode::light : theme == u"dark" ? ThemeMode::dark : ThemeMode::system);

    const QString stored = m_storage.getString(QString::fromLatin1(kLocaleKey));
    LocaleMode mode = LocaleMode::system;
    // Comparing with localeModeText() keeps reading and writing on the same strings; a text that
    // matches no mode leaves system.
    for (LocaleMode candidate : enumValues<LocaleMode>())
        if (stored == localeModeText(candidate)) mode = candidate;
    setLocaleModeValue(mode);
    applyLocale(resolveLocale(mode));
}

QString AppSettingsController::resolveLocale(LocaleMode mode) {
    if (mode != LocaleMode::system) return localeModeText(mode);
    const DeviceLocale device = DeviceLocale::current();
    if (device.languageCode == u"en") return QStringLiteral("en_US");
    if (device.languageCode == u"ja") return QStringLiteral("ja_JP");
    if (device.languageCode == u"ko") return QStringLiteral("ko_KR");
    if (device.languageCode == u"zh" && device.usesTraditionalChinese()) return QStringLiteral("zh_TW");
    // Simplified Chinese and every language not matched above end here: a device set to "fr" gets
    // zh_CN.
    return QStringLiteral("zh_CN");
}

QCoro::Task<> AppSettingsController::setLocaleMode(LocaleMode mode) {
    // The write can outlast the controller (it is a QObject others may delete).
    QPointer<AppSettingsController> self(this);
    // The mode is announced before the write, so during the wait localeMode() is already new while
    // locale() still holds the old tag.
    setLocaleModeValue(mode);
    const QString key = QString::fromLatin1(kLocaleKey);
    WireJson value = localeModeText(mode).toStdString();
    co_await m_storage.write(key, std::move(value));
    if (!self) co_return;
    applyLocale(resolveLocale(mode));
}

QString AppSettingsController::localeModeText(LocaleMode mode) {
    switch (mode) {
        case LocaleMode::system:
            return QStringLiteral("system");
        case LocaleMode::zhCN:
            return QStringLiteral("zh_CN");
        case LocaleMode::zhTW:
            return QStringLiteral("zh_TW");
        case LocaleMode::enUS:
            return QStringLiteral("en_US");
        case LocaleMode::jaJP:
            return QStringLiteral("ja_JP");
        case LocaleMode::koKR:
            return QStringLiteral("ko_KR");
    }
    // Reached only by a value outside the listed enumerators.
    return QStringLiteral("system");
}

void AppSettingsController::setThemeMode(ThemeMode mode) {
    if (m_themeMode == mode) return;
    m_themeMode = mode;
    emit themeModeChanged(mode);
}

void AppSettingsController::setLocaleModeValue(LocaleMode mode) {
    if (m_localeMode == mode) return;
    // Stored before the signal, so a slot that reads localeMode() sees the new value.
    m_localeMode = mode;
    emit localeModeChanged(mode);
}

void AppSettingsController::applyLocale(const QString& locale) {
    // The lookup may still have no locale (first load) while the observable
    // already holds its initial value, so it is set either way.
    AppTranslations::instance().setCurrentLocale(locale);
    if (m_locale == locale) return;
    m_locale = locale;
    emit localeChanged(locale);
}

#include "moc_app_settings_controller.cpp"
