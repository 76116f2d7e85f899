#pragma once

#include "core/core_enums.h"
#include "core/theme_mode.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class LocalStorage;

// The user's language choice and the theme mode, and the effective locale
// the client shows its texts in. The effective locale is applied to the
// translation lookup (AppTranslations::instance()) before localeChanged is
// emitted, so every screen re-renders on that signal without a restart.
class AppSettingsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(ThemeMode themeMode READ themeMode NOTIFY themeModeChanged)
    // A locale tag: language code, "_", country code ("zh_TW").
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
    Q_PROPERTY(LocaleMode localeMode READ localeMode NOTIFY localeModeChanged)

public:
    static constexpr char kThemeModeKey[] = "theme_mode";
    static constexpr char kLocaleKey[] = "locale";

    explicit AppSettingsController(LocalStorage& storage, QObject* parent = nullptr);

    ThemeMode themeMode() const { return m_themeMode; }
    QString locale() const { return m_locale; }
    LocaleMode localeMode() const { return m_localeMode; }

    // Reads the stored theme mode and language choice and applies the locale.
    void load();
    // The locale of a fixed mode; for `system` the one that follows the device.
    static QString resolveLocale(LocaleMode mode);
    // Stores the choice and, once it is on disk, applies its locale. A failing
    // write fails the task with the mode already set and the locale unchanged.
    QCoro::Task<> setLocaleMode(LocaleMode mode);

    // The stored form of a mode: "system" or its locale tag ("zh_CN").
    static QString localeModeText(LocaleMode mode);

signals:
    void themeModeChanged(ThemeMode themeMode);
    void localeChanged(const QString& locale);
    void localeModeChanged(LocaleMode localeMode);

private:
    void setThemeMode(ThemeMode mode);
    void setLocaleModeValue(LocaleMode mode);
    void applyLocale(const QString& locale);

    LocalStorage& m_storage;
    ThemeMode m_themeMode = ThemeMode::system;
    QString m_locale = QStringLiteral("zh_CN");
    LocaleMode m_localeMode = LocaleMode::system;
};
