/*
 * Looks up translated texts by locale tag and key, and reads each resource table the first time it
 * is needed. translate() tries the current locale, then one table of the same language, then
 * kFallbackLocale, and finally answers the key itself. The boot functions pick their table from
 * the device's locale instead, so they work before a current locale is set. Lookups reach the
 * tables through texts(), which fills the cached entry even from const methods.
 */
#include "core/app_translations.h"

#include "core/app_log.h"
#include "core/device_locale.h"
#include "core/translation_format.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// "zh" of "zh_TW"; a tag without a country is all language.
QStringView languageOf(QStringView tag) {
    const qsizetype separator = tag.indexOf(u'_');
    return separator < 0 ? tag : tag.left(separator);
}

AppTranslations::PreparedTableSource& preparedTableSource() {
    static AppTranslations::PreparedTableSource source;
    return source;
}

}  // namespace

// These entries already hold their texts and carry no resource path, so texts() answers them
// without loading anything.
AppTranslations::AppTranslations(QList<std::pair<QString, TranslationTable>> tables) {
    for (auto& [tag, entries] : tables) m_tables.append(Entry{tag, QString(), std::move(entries)});
}

std::optional<TranslationTable> AppTranslations::readTable(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A parse failure leaves a document that is no object, so this one test covers broken JSON as
    // well as valid JSON such as an array; parseError tells the two apart for the message.
    if (!document.isObject()) {
        if (error)
            *error = parseError.error == QJsonParseError::NoError ? QStringLiteral("not a JSON object")
                                                                  : parseError.errorString();
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    TranslationTable table;
    table.reserve(object.size());
    // A value that is not a text is left out, so the table check reports its key as missing.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString()) table.insert(it.key(), it.value().toString());
    return table;
}

QString AppTranslations::resourcePath(QStringView tag) {
    return QStringLiteral(":/translations/%1.json").arg(tag);
}

// Affects only tables not read yet, because texts() does not replace a table it has cached. It
// therefore has to be set before the first lookup.
void AppTranslations::setPreparedTableSource(PreparedTableSource source) {
    preparedTableSource() = std::move(source);
}

AppTranslations& AppTranslations::instance() {
    static AppTranslations translations = loadFromResources();
    return translations;
}

AppTranslations AppTranslations::loadFromResources() {
    AppTranslations translations;
    // Only tags and paths are recorded here; the empty optional marks a table as not read yet.
    for (QStringView tag : kSupportedLocales)
        translations.m_tables.append(Entry{tag.toString(), resourcePath(tag), std::nullopt});
    return translations;
}

const TranslationTable& AppTranslations::texts(const Entry& entry) const {
    if (entry.texts) return *entry.texts;
    // The prepared source is asked first; when it answers no table, the JSON resource is read
    // below.
    if (const PreparedTableSource& prepared = preparedTableSource(); prepared && !entry.resourcePath.isEmpty())
        entry.texts = prepared(entry.tag);
    if (entry.texts) return *entry.texts;
    QString error;
    entry.texts = readTable(entry.resourcePath, &error);
    if (!entry.texts) {
        AppLog::error(QStringLiteral("translation table unreadable: ") + entry.resourcePath, error);
        // Caching an empty table means the failure is logged once and the file is not tried again;
        // lookups then miss here and go on to their next fallback.
        entry.texts.emplace();
    }
    return *entry.texts;
}

QStringList AppTranslations::tags() const {
    QStringList tags;
    for (const Entry& entry : m_tables) tags.append(entry.tag);
    return tags;
}

const TranslationTable* AppTranslations::table(QStringView tag) const {
    for (const Entry& entry : m_tables)
        if (entry.tag == tag) return &texts(entry);
    return nullptr;
}

// Looks at the cache only and, unlike table(), does not trigger a load. A table that could not be
// read also counts as loaded once it was tried, since texts() caches an empty one.
bool AppTranslations::isLoaded(QStringView tag) const {
    for (const Entry& entry : m_tables)
        if (entry.tag == tag) return entry.texts.has_value();
    return false;
}

// The answered pointer refers into the cached table, not to a copy. Null means either an unknown
// tag or a missing key.
const QString* AppTranslations::find(QStringView tag, const QString& key) const {
    const TranslationTable* texts = table(tag);
    if (!texts) return nullptr;
    const auto it = texts->constFind(key);
    return it == texts->cend() ? nullptr : &*it;
}

QString AppTranslations::translate(const QString& key) const {
    return translate(key, {});
}

QString AppTranslations::translate(const QString& key, const TranslationParams& params) const {
    if (!m_currentLocale) return key;
    const QString& locale = *m_currentLocale;
    // Count forms read in the language of the table that answers.
    if (const QString* text = find(locale, key)) return formatTranslation(*text, params, locale);
    // Only the last table of the language is consulted, even when an earlier
    // one of the same language would hold the key.
    const QStringView language = languageOf(locale);
    // For "zh_TW" every table tagged "zh" or "zh_…" matches, the current one included; walking
    // backwards meets the last of them first, and the break ends the search there.
    for (auto it = m_tables.crbegin(); it != m_tables.crend(); ++it) {
        if (languageOf(it->tag) != language) continue;
        const TranslationTable& same = texts(*it);
        const auto found = same.constFind(key);
        if (found != same.cend()) return formatTranslation(*found, params, it->tag);
        break;
    }
    if (const QString* text = find(kFallbackLocale, key)) return formatTranslation(*text, params, kFallbackLocale);
    return key;
}

const TranslationTable& AppTranslations::bootTable(const DeviceLocale& device) const {
    // Static because the function answers a reference, which must outlive the call.
    static const TranslationTable kEmpty;
    if (const TranslationTable* texts = table(bootLocaleTag(device))) return *texts;
    if (const TranslationTable* texts = table(kBootFallbackLocale)) return *texts;
    return kEmpty;
}

// A key missing from the device's table is looked up in the kBootFallbackLocale table before the
// key itself is answered.
QString AppTranslations::bootText(const QString& key, const DeviceLocale& device) const {
    const TranslationTable& texts = bootTable(device);
    if (const auto it = texts.constFind(key); it != texts.cend()) return *it;
    if (const QString* text = find(kBootFallbackLocale, key)) return *text;
    return key;
}

QString AppTranslations::bootLocaleTag(const DeviceLocale& device) {
    if (device.languageCode == u"zh")
        return device.usesTraditionalChinese() ? QStringLiteral("zh_TW") : QStringLiteral("zh_CN");
    if (device.languageCode == u"ja") return QStringLiteral("ja_JP");
    if (device.languageCode == u"ko") return QStringLiteral("ko_KR");
    // English has no branch of its own: it takes the boot fallback, as does any language not
    // matched above.
    return kBootFallbackLocale.toString();
}

// Replaces "@name" marks in one pass from left to right. Inserted values are not scanned again, so
// an "@" inside a value stays as it is.
QString AppTranslations::substitute(const QString& text, const TranslationParams& params) {
    if (params.isEmpty() || !text.contains(u'@')) return text;
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype at = text.indexOf(u'@', i);
        if (at < 0) {
            result += QStringView(text).mid(i);
            break;
        }
        result += QStringView(text).mid(i, at - i);
        const QStringView rest = QStringView(text).mid(at + 1);
        const QString* longestName = nullptr;
        const QString* value = nullptr;
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            // The longest matching name wins whatever order the parameters come in: with both "n"
            // and "name" given, "@name" takes the value of "name", not that of "n" followed by
            // "ame".
            if (rest.startsWith(it.key()) && (!longestName || it.key().size() > longestName->size())) {
                longestName = &it.key();
                value = &it.value();
            }
        }
        if (longestName) {
            result += *value;
            // Continues behind the name: in "Hi @name!" the mark is at 3, so i becomes 3 + 1 + 4 =
            // 8, the "!".
            i = at + 1 + longestName->size();
        } else {
            // An "@" that starts no known name is kept as text, and the scan resumes right after
            // it so later marks are still found.
            result += u'@';
            i = at + 1;
        }
    }
    return result;
}

QString appText(const QString& key) {
    return AppTranslations::instance().translate(key);
}

QString appText(const QString& key, const TranslationParams& params) {
    return AppTranslations::instance().translate(key, params);
}

// The device's locale is read again on each call, so the chosen table can differ between calls.
const TranslationTable& bootTranslations() {
    return AppTranslations::instance().bootTable(DeviceLocale::current());
}

QString bootText(const QString& key) {
    return AppTranslations::instance().bootText(key, DeviceLocale::current());
}
