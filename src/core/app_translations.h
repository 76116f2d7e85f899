#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

class DeviceLocale;

// Key → text of one locale.
using TranslationTable = QHash<QString, QString>;
// Placeholder name (without its "@") → the text put in its place.
using TranslationParams = QHash<QString, QString>;

// The translation tables of the client, one per locale tag ("zh_CN":
// language code, "_", country code), and the lookup every screen uses.
// The built-in set comes from the resources, each table read on its first
// use (a start in one language reads that table and the fallback's only);
// instance() holds it together with the process-wide current locale that
// the settings apply.
class AppTranslations {
public:
    // The built-in locales, in the order their tables are registered.
    static constexpr std::array<QStringView, 5> kSupportedLocales{u"zh_CN", u"zh_TW", u"en_US", u"ja_JP", u"ko_KR"};
    static constexpr QStringView kFallbackLocale = u"zh_CN";
    // The boot screens fall back to English, the app to simplified Chinese.
    static constexpr QStringView kBootFallbackLocale = u"en_US";
    // Every built-in table holds exactly this many keys.
    static constexpr int kExpectedKeyCount = 1601;
    // Keys whose text may be empty in some locale: a prefix or a unit that a
    // language does without. Every other text is non-empty in every table.
    static inline const QSet<QString> kKeysAllowedEmpty{QStringLiteral("plans.from.prefix"),
                                                        QStringLiteral("plans.from.suffix")};

    AppTranslations() = default;
    // `tables` in registration order; the same-language fallback prefers the last one.
    explicit AppTranslations(QList<std::pair<QString, TranslationTable>> tables);

    // The built-in tables (read from the resources on first use) and the current locale.
    static AppTranslations& instance();
    // Registers ":/translations/<tag>.json" for each supported locale; each
    // is read when first looked up. A table that cannot be read is empty
    // and logged.
    static AppTranslations loadFromResources();

    // Tags in registration order.
    QStringList tags() const;
    // nullptr when no table has this tag.
    const TranslationTable* table(QStringView tag) const;
    // Whether the table of `tag` has been read (tables given to the constructor always are).
    bool isLoaded(QStringView tag) const;

    const std::optional<QString>& currentLocale() const { return m_currentLocale; }
    void setCurrentLocale(std::optional<QString> tag) { m_currentLocale = std::move(tag); }

    // The text of `key` in the current locale: its own table, else the table
    // registered last for the same language, else the fallback locale's; the
    // key itself when none holds it or no locale is set.
    QString translate(const QString& key) const;
    // translate(key) with its placeholders filled in (see substitute()).
    QString translate(const QString& key, const TranslationParams& params) const;

    // The table the boot screens use on a device with this locale; the
    // English one when that table is missing.
    const TranslationTable& bootTable(const DeviceLocale& device) const;
    // The key's text in bootTable(device), else in the English table, else the key.
    QString bootText(const QString& key, const DeviceLocale& device) const;

    // The boot screens' locale for a device: Chinese by script and country,
    // Japanese, Korean, and English for every other language.
    static QString bootLocaleTag(const DeviceLocale& device);

    // Replaces "@" + name by the name's value in one pass: at each "@" the
    // longest name of `params` that follows it wins, so "@name" is never
    // read as "@n" + "ame", and an inserted value is never scanned again, so
    // a value holding "@" (an e-mail address) stays as it is. An "@" that no
    // name follows is kept.
    static QString substitute(const QString& text, const TranslationParams& params);

private:
    const QString* find(QStringView tag, const QString& key) const;

    struct Entry {
        QString tag;
        // Empty for a table given to the constructor.
        QString resourcePath;
        // Read on first lookup; the tables are a cache behind a const interface.
        mutable std::optional<TranslationTable> texts;
    };
    const TranslationTable& texts(const Entry& entry) const;

    QList<Entry> m_tables;
    std::optional<QString> m_currentLocale;
};

// The one lookup of every screen: the text of `key` in the current locale.
QString appText(const QString& key);
QString appText(const QString& key, const TranslationParams& params);

// For screens shown before the settings apply a locale (the bootstrap
// failure screen): the built-in table chosen by the device locale.
const TranslationTable& bootTranslations();
QString bootText(const QString& key);
