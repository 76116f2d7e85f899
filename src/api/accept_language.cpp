/*
 * Builds the Accept-Language value in two stages: one overload picks the locale from the first
 * source that has one, the other turns that locale into a tag with a fallback to the bare
 * language. Deprecated codes are swapped through two constant tables, each built on first use and
 * then shared.
 */
#include "api/accept_language.h"

#include "core/app_settings_controller.h"
#include "core/app_translations.h"
#include "core/service_registry.h"

#include <QHash>

namespace {
// Preferred values that the IANA Language Subtag Registry gives for
// deprecated language subtags.
const QHash<QString, QString>& replacedLanguages() {
    // Keys are matched exactly, so language codes have to arrive in lower case to be found; the
    // region table expects upper case.
    static const QHash<QString, QString> table{
        {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},   {"aam", "aas"}, {"adp", "dz"},
        {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"},
        {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"}, {"gfx", "vaj"},
        {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"},
        {"kgc", "tdf"}, {"kgh", "kml"}, {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"},
        {"kxe", "tvd"}, {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mst", "mry"},
        {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"},
        {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"}, {"puz", "pub"},
        {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"}, {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"},
        {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
        {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"},
        {"yuu", "yug"},
    };
    return table;
}

// The same for deprecated region subtags.
const QHash<QString, QString>& replacedRegions() {
    static const QHash<QString, QString> table{
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
    };
    return table;
}

QString replaced(const QHash<QString, QString>& table, const QString& code) {
    // The code doubles as the default, so one that is not in the table, or an empty one, comes
    // back unchanged.
    return table.value(code, code);
}

}  // namespace

QString buildAcceptLanguage(const DeviceLocale& locale) {
    const QString language = replaced(replacedLanguages(), locale.languageCode);
    // The replaced language is kept apart from the tag because the fallback repeats it: "iw" with
    // region "IL" gives "he-IL,he;q=0.9".
    QString tag = language;
    // BCP 47 puts the script before the region, as in "zh-Hant-TW", so these two steps must keep
    // their order.
    if (!locale.scriptCode.isEmpty()) tag += u'-' + locale.scriptCode;
    if (!locale.countryCode.isEmpty()) tag += u'-' + replaced(replacedRegions(), locale.countryCode);
    // With neither script nor region the fallback would only repeat the tag, so "de" stays "de".
    if (language == tag) return tag;
    return tag + u',' + language + QStringLiteral(";q=0.9");
}

QString buildAcceptLanguage() {
    // An empty setting counts as no choice and falls through to the next source, just like a
    // controller that is not registered.
    if (const auto* settings = ServiceRegistry::instance().find<AppSettingsController>();
        settings && !settings->locale().isEmpty())
        return buildAcceptLanguage(DeviceLocale::fromTag(settings->locale()));
    if (const std::optional<QString>& applied = AppTranslations::instance().currentLocale())
        return buildAcceptLanguage(DeviceLocale::fromTag(*applied));
    return buildAcceptLanguage(DeviceLocale::current());
}
