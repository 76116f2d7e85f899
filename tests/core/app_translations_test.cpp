/*
 * Checks how a key becomes a text: which table answers, how parameters and count forms are filled
 * in, and where the tables come from. The app lookup goes by the current locale, while the boot
 * lookup goes by the device's locale and has a different fallback. Most tests build small tables
 * of their own whose texts name the table they came from; the rest use the built-in resources. The
 * shared instance, the device override and the prepared table source are global, so the tests that
 * change them put them back.
 */
#include "core/app_translations.h"
#include "core/device_locale.h"
#include "core/translation_format.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Five tables in the built-in order, each key held by only some of them, so
// every text tells which table answered.
AppTranslations syntheticTables() {
    return AppTranslations({
        {u"zh_CN"_s,
         {{u"all"_s, u"cn all"_s},
          {u"cn.only"_s, u"cn only"_s},
          {u"cn.tw"_s, u"cn cn.tw"_s},
          {u"cn.en"_s, u"cn cn.en"_s}}},
        {u"zh_TW"_s, {{u"all"_s, u"tw all"_s}, {u"tw.only"_s, u"tw only"_s}, {u"cn.tw"_s, u"tw cn.tw"_s}}},
        {u"en_US"_s, {{u"all"_s, u"en all"_s}, {u"cn.en"_s, u"en cn.en"_s}, {u"en.only"_s, u"en only"_s}}},
        {u"ja_JP"_s, {{u"all"_s, u"ja all"_s}}},
        {u"ko_KR"_s, {{u"all"_s, u"ko all"_s}}},
    });
}

// One lookup. An empty locale means that none has been chosen yet, in which case even a key held
// by every table is answered with the key itself.
struct LookupCase {
    std::optional<QString> locale;
    QString key;
    std::string expected;
};

// A lookup asks the last table of the locale's language, then zh_CN, then gives up and returns the
// key. For zh_HK the language is zh, whose last table is zh_TW, so "cn.tw" reads "tw cn.tw". For
// fr_FR there is no table of the language, so "all" comes from zh_CN. For ja_JP "tw.only" is in
// neither table and comes back as the key: the fallback is the zh_CN table alone, not the other zh
// table.
TEST(AppTranslationsTest, LookupFallsBackToTheLanguageThenZhCnThenTheKey) {
    const std::vector<LookupCase> cases{
        {std::nullopt, u"all"_s, "all"},
        {u"en_US"_s, u"all"_s, "en all"},
        {u"en_US"_s, u"cn.only"_s, "cn only"},
        {u"en_GB"_s, u"cn.en"_s, "en cn.en"},
        {u"zh_HK"_s, u"cn.tw"_s, "tw cn.tw"},
        {u"zh_SG"_s, u"cn.only"_s, "cn only"},
        // zh_TW is the last zh table, so it answers before the fallback even for zh_CN.
        {u"zh_CN"_s, u"tw.only"_s, "tw only"},
        {u"zh_TW"_s, u"cn.only"_s, "cn only"},
        {u"ja_JP"_s, u"tw.only"_s, "tw.only"},
        {u"ja_JP"_s, u"en.only"_s, "en.only"},
        {u"fr_FR"_s, u"all"_s, "cn all"},
        {u"ko_KR"_s, u"missing.everywhere"_s, "missing.everywhere"},
    };
    // One object serves all cases, so a change of locale must take effect on the next lookup.
    AppTranslations translations = syntheticTables();
    for (const LookupCase& c : cases) {
        // Names the locale and key in a failure message, since all cases share the same check.
        SCOPED_TRACE(c.locale.value_or(u"none"_s).toStdString() + " " + c.key.toStdString());
        translations.setCurrentLocale(c.locale);
        EXPECT_EQ(translations.translate(c.key).toStdString(), c.expected);
    }
}

// Tables of one language are not merged, and the region does not choose among them.
TEST(AppTranslationsTest, OnlyTheLastRegisteredTableOfTheLanguageIsConsulted) {
    AppTranslations translations({
        {u"en_US"_s, {{u"k"_s, u"us"_s}, {u"both"_s, u"us both"_s}}},
        {u"en_GB"_s, {{u"both"_s, u"gb both"_s}}},
        {u"zh_CN"_s, {}},
    });
    // en_AU has no table of its own, so en_GB answers as the last en table. It lacks "k", and the
    // lookup then goes to the empty zh_CN table and not back to en_US, so the key is returned.
    translations.setCurrentLocale(u"en_AU"_s);
    EXPECT_EQ(translations.translate(u"both"_s).toStdString(), "gb both");
    EXPECT_EQ(translations.translate(u"k"_s).toStdString(), "k");

    AppTranslations reversed({
        {u"zh_TW"_s, {{u"k"_s, u"tw"_s}}},
        {u"zh_CN"_s, {{u"k"_s, u"cn"_s}}},
    });
    // With the order of the zh tables turned round, zh_CN answers for zh_HK: the position decides,
    // not a kinship between regions.
    reversed.setCurrentLocale(u"zh_HK"_s);
    EXPECT_EQ(reversed.translate(u"k"_s).toStdString(), "cn");
}

// Parameters and placeholders need not match up: a parameter the text does not use is ignored, and
// a placeholder without a parameter stays visible as it is written.
TEST(AppTranslationsTest, TranslateWithParametersFillsThePlaceholders) {
    AppTranslations translations({{u"en_US"_s, {{u"serverStatus.updatedAt"_s, u"Updated @time"_s}}}});
    translations.setCurrentLocale(u"en_US"_s);
    EXPECT_EQ(translations.translate(u"serverStatus.updatedAt"_s, {{u"time"_s, u"10:05"_s}}).toStdString(),
              "Updated 10:05");
    EXPECT_EQ(translations.translate(u"serverStatus.updatedAt"_s, {{u"time"_s, u"10:05"_s}, {u"count"_s, u"3"_s}})
                  .toStdString(),
              "Updated 10:05");
    EXPECT_EQ(translations.translate(u"serverStatus.updatedAt"_s, {{u"count"_s, u"3"_s}}).toStdString(),
              "Updated @time");
    // A missing key is shown as the key, with parameters or without.
    EXPECT_EQ(translations.translate(u"nope"_s, {{u"time"_s, u"10:05"_s}}).toStdString(), "nope");
}

// A text, its parameters and the expected result, for the tests that format a text directly
// without looking up a key.
struct SubstituteCase {
    QString text;
    TranslationParams params;
    std::string expected;
};

// The text is read once from left to right, and an inserted value is not read again. At each @ the
// longest parameter name that fits wins, so with "d" and "days" given, "@days" becomes 30 and not
// "1ays". An @ that no given name follows stays: in "@@n" the first one is kept and the second
// starts "@n", giving "@1".
TEST(AppTranslationsTest, SubstitutionTakesTheLongestNameAndNeverRescansValues) {
    const std::vector<SubstituteCase> cases{
        {u"@n of @name"_s, {{u"n"_s, u"3"_s}, {u"name"_s, u"Ann"_s}}, "3 of Ann"},
        {u"@days days, @d d"_s, {{u"d"_s, u"1"_s}, {u"days"_s, u"30"_s}}, "30 days, 1 d"},
        {u"@name has @days"_s, {{u"name"_s, u"@days"_s}, {u"days"_s, u"30"_s}}, "@days has 30"},
        {u"Signed in as @name on @domain"_s,
         {{u"name"_s, u"ann@domain.example"_s}, {u"domain"_s, u"vesk.example"_s}},
         "Signed in as ann@domain.example on vesk.example"},
        // Wrong for a name-by-name replacement in either order of the two names.
        {u"@name @n"_s, {{u"n"_s, u"x"_s}, {u"name"_s, u"@n"_s}}, "@n x"},
        {u"@n@n"_s, {{u"n"_s, u"1"_s}}, "11"},
        {u"a @ b @@n @x"_s, {{u"n"_s, u"1"_s}}, "a @ b @1 @x"},
        {u"@count"_s, {}, "@count"},
        {u"@"_s, {{u"n"_s, u"1"_s}}, "@"},
    };
    for (const SubstituteCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(AppTranslations::substitute(c.text, c.params).toStdString(), c.expected);
    }
}

// A lookup with a count, where the locale picks the table and the table's language picks the form.
struct CountCase {
    QString locale;
    QString key;
    TranslationParams params;
    std::string expected;
};

// English picks "one" for exactly 1 and "other" for everything else; the CJK
// languages have only "other". The category is the language's of the table
// that holds the text.
TEST(AppTranslationsTest, CountFormsPickTheCategoryOfTheTablesLanguage) {
    // Stored under both en_US and zh_CN below, so that the same English text is read once by the
    // English rule and once by the Chinese one.
    const QString days = u"Ends in @n {n, plural, one {day} other {days}}"_s;
    // The texts cover a form beside the count, a form around the whole phrase, one without spaces,
    // two counts in one text, a form inside another and a form without "other".
    AppTranslations translations({
        {u"zh_CN"_s, {{u"days"_s, u"@n 天 {n, plural, one {一} other {多}}"_s}, {u"cn.only"_s, days}}},
        {u"en_US"_s,
         {{u"days"_s, days},
          {u"whole"_s, u"{count, plural, one {One node} other {@count nodes}} in @country"_s},
          {u"unit"_s, u"{n,plural,one{device}other{devices}}"_s},
          {u"two"_s, u"@a {a, plural, one {apple} other {apples}}, @p {p, plural, one {pear} other {pears}}"_s},
          {u"nested"_s, u"{n, plural, one {@n day{h, plural, one { and 1 hour} other {}}} other {@n days}}"_s},
          {u"no.other"_s, u"@n {n, plural, one {item}}"_s}}},
        {u"ja_JP"_s, {{u"days"_s, u"残り@n日{n, plural, one {(単)} other {}}"_s}}},
    });
    // The count is passed as text because its spelling matters: "1" is singular while "1.0" is
    // not.
    const auto n = [](const char* value) { return TranslationParams{{u"n"_s, QString::fromLatin1(value)}}; };
    // The category is chosen from the trimmed number without its sign, but the value is inserted
    // as given: " 1 " picks "day" and keeps its two spaces, and "-1" picks "day" too. What is not
    // a number counts as "other". In the nested text the inner form matters only if its branch is
    // chosen: n=1 and h=2 take the outer "one" and the empty inner "other", giving "1 day", while
    // n=3 never gets to h.
    const std::vector<CountCase> cases{
        {u"en_US"_s, u"days"_s, n("1"), "Ends in 1 day"},
        {u"en_US"_s, u"days"_s, n("0"), "Ends in 0 days"},
        {u"en_US"_s, u"days"_s, n("2"), "Ends in 2 days"},
        {u"en_US"_s, u"days"_s, n("21"), "Ends in 21 days"},
        {u"en_US"_s, u"days"_s, n("11"), "Ends in 11 days"},
        {u"en_US"_s, u"days"_s, n(" 1 "), "Ends in  1  day"},
        {u"en_US"_s, u"days"_s, n("-1"), "Ends in -1 day"},
        // A visible fraction is never singular in English.
        {u"en_US"_s, u"days"_s, n("1.0"), "Ends in 1.0 days"},
        {u"en_US"_s, u"days"_s, n("1.5"), "Ends in 1.5 days"},
        {u"en_US"_s, u"days"_s, n("x"), "Ends in x days"},
        // Without the count the text reads as "other".
        {u"en_US"_s, u"days"_s, {}, "Ends in @n days"},
        {u"en_US"_s, u"days"_s, {{u"count"_s, u"1"_s}}, "Ends in @n days"},
        {u"en_GB"_s, u"days"_s, n("1"), "Ends in 1 day"},
        {u"en_US"_s, u"whole"_s, {{u"count"_s, u"1"_s}, {u"country"_s, u"Japan"_s}}, "One node in Japan"},
        {u"en_US"_s, u"whole"_s, {{u"count"_s, u"21"_s}, {u"country"_s, u"Japan"_s}}, "21 nodes in Japan"},
        {u"en_US"_s, u"unit"_s, n("1"), "device"},
        {u"en_US"_s, u"unit"_s, n("2"), "devices"},
        {u"en_US"_s, u"two"_s, {{u"a"_s, u"1"_s}, {u"p"_s, u"3"_s}}, "1 apple, 3 pears"},
        {u"en_US"_s, u"two"_s, {{u"a"_s, u"2"_s}, {u"p"_s, u"1"_s}}, "2 apples, 1 pear"},
        {u"en_US"_s, u"nested"_s, {{u"n"_s, u"1"_s}, {u"h"_s, u"1"_s}}, "1 day and 1 hour"},
        {u"en_US"_s, u"nested"_s, {{u"n"_s, u"1"_s}, {u"h"_s, u"2"_s}}, "1 day"},
        {u"en_US"_s, u"nested"_s, {{u"n"_s, u"3"_s}, {u"h"_s, u"1"_s}}, "3 days"},
        // A category the text lacks leaves its place empty.
        {u"en_US"_s, u"no.other"_s, n("1"), "1 item"},
        {u"en_US"_s, u"no.other"_s, n("2"), "2 "},
        {u"zh_CN"_s, u"days"_s, n("1"), "1 天 多"},
        {u"ja_JP"_s, u"days"_s, n("1"), "残り1日"},
        {u"ko_KR"_s, u"days"_s, n("1"), "1 天 多"},
        // The fallback table's text reads by that table's language, also in English.
        {u"en_US"_s, u"cn.only"_s, n("1"), "Ends in 1 days"},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.locale.toStdString() + " " + c.key.toStdString());
        // Only the locale changes between the cases; the tables stay the same, as they would when
        // a user switches the language.
        translations.setCurrentLocale(c.locale);
        EXPECT_EQ(translations.translate(c.key, c.params).toStdString(), c.expected);
    }
    // The overload without parameters must resolve count forms too, or the raw braces would reach
    // the screen. With no count given it takes "other" and leaves @n in place.
    translations.setCurrentLocale(u"en_US"_s);
    EXPECT_EQ(translations.translate(u"days"_s).toStdString(), "Ends in @n days") << "the lookup without parameters";
}

// Only a complete plural form is replaced. Another keyword, an unclosed brace, a category without
// braces and a form without categories all stay as written, while placeholders outside them are
// still filled. Braces around a valid form are plain text, so "{ {n, plural, one {a} other {b}} }"
// gives "{ a }".
TEST(AppTranslationsTest, CountFormsLeaveOtherBracesAndInsertedValuesAlone) {
    const std::vector<SubstituteCase> cases{
        {u"{n} of {n, select, one {x}}"_s, {{u"n"_s, u"1"_s}}, "{n} of {n, select, one {x}}"},
        {u"@n {n, plural, one {day} other {days}"_s, {{u"n"_s, u"1"_s}}, "1 {n, plural, one {day} other {days}"},
        {u"@n {n, plural, one day}"_s, {{u"n"_s, u"1"_s}}, "1 {n, plural, one day}"},
        {u"@n {n, plural, }"_s, {{u"n"_s, u"1"_s}}, "1 {n, plural, }"},
        {u"{ {n, plural, one {a} other {b}} }"_s, {{u"n"_s, u"1"_s}}, "{ a }"},
        // A value that looks like a count form is shown as it is.
        {u"@name: {n, plural, one {one} other {many}}"_s,
         {{u"n"_s, u"1"_s}, {u"name"_s, u"{n, plural, one {x} other {y}}"_s}},
         "{n, plural, one {x} other {y}}: one"},
    };
    for (const SubstituteCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Calls the formatter directly; the tag takes the place of the table's language and makes
        // a count of 1 read as "one".
        EXPECT_EQ(formatTranslation(c.text, c.params, u"en_US").toStdString(), c.expected);
    }
}

// For Chinese, either the Hant script or one of the regions HK, MO and TW is enough for zh_TW:
// zh-Hant-SG gets it by its script, and zh-Hans-TW gets it by its region in spite of its script.
// Other Chinese tags give zh_CN. The three-letter "zho" counts as Chinese. Japanese and Korean go
// by language alone, so ja-US gives ja_JP, and the remaining tags, the empty one included, give
// en_US.
TEST(AppTranslationsTest, BootLocaleFollowsTheDevice) {
    const std::vector<std::pair<QString, std::string>> cases{
        {u"zh-Hant-HK"_s, "zh_TW"}, {u"zh-HK"_s, "zh_TW"},      {u"zh-MO"_s, "zh_TW"}, {u"zh-TW"_s, "zh_TW"},
        {u"zh-Hant-SG"_s, "zh_TW"}, {u"zh-Hans-TW"_s, "zh_TW"}, {u"zh-SG"_s, "zh_CN"}, {u"zh-CN"_s, "zh_CN"},
        {u"zh"_s, "zh_CN"},         {u"zho-HK"_s, "zh_TW"},     {u"ja"_s, "ja_JP"},    {u"ja-US"_s, "ja_JP"},
        {u"ko-KR"_s, "ko_KR"},      {u"de-DE"_s, "en_US"},      {u"en-GB"_s, "en_US"}, {u"fr-FR"_s, "en_US"},
        {u"iw-IL"_s, "en_US"},      {u""_s, "en_US"},
    };
    for (const auto& [tag, expected] : cases) {
        SCOPED_TRACE(tag.toStdString());
        EXPECT_EQ(AppTranslations::bootLocaleTag(DeviceLocale::fromTag(tag)).toStdString(), expected);
    }
}

TEST(AppTranslationsTest, BootTextFallsBackToEnglishThenTheKey) {
    const AppTranslations translations = syntheticTables();
    const DeviceLocale simplified = DeviceLocale::fromTag(u"zh-CN");
    const DeviceLocale german = DeviceLocale::fromTag(u"de-DE");
    EXPECT_EQ(translations.bootText(u"all"_s, simplified).toStdString(), "cn all");
    // There is no German table, so the English one is chosen from the start.
    EXPECT_EQ(translations.bootText(u"all"_s, german).toStdString(), "en all");
    EXPECT_EQ(translations.bootText(u"all"_s, DeviceLocale::fromTag(u"zh-Hant-HK")).toStdString(), "tw all");
    // Unlike the app lookup, the boot fallback is English, never zh_CN.
    EXPECT_EQ(translations.bootText(u"en.only"_s, simplified).toStdString(), "en only");
    // Held by zh_CN only, which the boot lookup for a German device never asks, so the key itself
    // is shown.
    EXPECT_EQ(translations.bootText(u"cn.only"_s, german).toStdString(), "cn.only");
    EXPECT_EQ(translations.bootText(u"missing.everywhere"_s, simplified).toStdString(), "missing.everywhere");

    // A device table that is not there gives the English one.
    const AppTranslations withoutJapanese({{u"en_US"_s, {{u"k"_s, u"en"_s}}}});
    EXPECT_EQ(withoutJapanese.bootTable(DeviceLocale::fromTag(u"ja-JP")).value(u"k"_s).toStdString(), "en");
}

// Saves and restores the locale of the shared instance, which the other tests of this process see
// as well.
class BuiltInTranslationsTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = AppTranslations::instance().currentLocale(); }
    void TearDown() override {
        AppTranslations::instance().setCurrentLocale(m_saved);
        // The override is dropped and not restored, so a test in this fixture has to set its own
        // before it relies on a device locale.
        DeviceLocale::setOverrideForTesting(std::nullopt);
    }

private:
    std::optional<QString> m_saved;
};

// appText is the short way to the shared instance and follows each change of its locale; with no
// locale it returns the key, although the built-in tables hold it.
TEST_F(BuiltInTranslationsTest, AppTextReadsTheCurrentLocale) {
    AppTranslations::instance().setCurrentLocale(std::nullopt);
    EXPECT_EQ(appText(u"boot.retry"_s).toStdString(), "boot.retry");
    AppTranslations::instance().setCurrentLocale(u"en_US"_s);
    EXPECT_EQ(appText(u"boot.retry"_s).toStdString(), "Retry");
    AppTranslations::instance().setCurrentLocale(u"zh_CN"_s);
    EXPECT_EQ(appText(u"boot.retry"_s).toStdString(), "重试");
    EXPECT_EQ(appText(u"no.such.key"_s, {{u"n"_s, u"1"_s}}).toStdString(), "no.such.key");
}

// The app locale and the device are set to different languages on purpose, so a boot text that
// followed the wrong one would come out in the other language.
TEST_F(BuiltInTranslationsTest, BootTablesFollowTheDeviceNotTheCurrentLocale) {
    AppTranslations::instance().setCurrentLocale(u"zh_CN"_s);
    DeviceLocale::setOverrideForTesting(u"de-DE"_s);
    EXPECT_EQ(bootText(u"boot.retry"_s).toStdString(), "Retry");
    EXPECT_EQ(bootText(u"boot.resetData"_s).toStdString(), "Reset local data");
    EXPECT_EQ(bootText(u"no.such.key"_s).toStdString(), "no.such.key");

    AppTranslations::instance().setCurrentLocale(u"en_US"_s);
    DeviceLocale::setOverrideForTesting(u"zh-SG"_s);
    EXPECT_EQ(bootText(u"boot.retry"_s).toStdString(), "重试");
    // Compares addresses: the boot table is the shared instance's own table and not a copy of it.
    EXPECT_EQ(&bootTranslations(), AppTranslations::instance().table(u"zh_CN"));

    DeviceLocale::setOverrideForTesting(u"zh-Hant-HK"_s);
    EXPECT_EQ(&bootTranslations(), AppTranslations::instance().table(u"zh_TW"));
    EXPECT_EQ(bootText(u"boot.retry"_s), AppTranslations::instance().table(u"zh_TW")->value(u"boot.retry"_s));
}

// Tables read ahead by another thread: a table from the resources is asked of
// the source once, at its first lookup, and used as it answers; without an
// answer (or a source) it is read from the resources. Tables given to the
// constructor never ask.
TEST(AppTranslationsTest, APreparedTableIsUsedInsteadOfReadingTheResources) {
    // The source is global and would otherwise stay installed for later tests if a failed check
    // ended this one early. The destructor clears it then too.
    struct Restore {
        ~Restore() { AppTranslations::setPreparedTableSource({}); }
    } restore;
    // Keeps the tags in the order they are asked for, which shows both what was requested and how
    // often.
    QStringList asked;
    AppTranslations::setPreparedTableSource([&asked](QStringView tag) -> std::optional<TranslationTable> {
        asked << tag.toString();
        // A single key with a text unlike the resource's, so the answer shows where the table came
        // from.
        if (tag == u"en_US") return TranslationTable{{u"boot.retry"_s, u"prepared retry"_s}};
        return std::nullopt;
    });

    const AppTranslations builtIn = AppTranslations::loadFromResources();
    // Loading only registers the built-in tables; the content is fetched by the first table()
    // call.
    EXPECT_FALSE(builtIn.isLoaded(u"en_US"));
    EXPECT_EQ(builtIn.table(u"en_US")->value(u"boot.retry"_s).toStdString(), "prepared retry");
    // One key means that the prepared table replaces the resource's and is not merged with it.
    // This second lookup must not ask the source again.
    EXPECT_EQ(builtIn.table(u"en_US")->size(), 1);
    // No answer: the resources' own table.
    EXPECT_EQ(builtIn.table(u"zh_CN")->value(u"boot.retry"_s).toStdString(), "重试");
    EXPECT_EQ(builtIn.table(u"zh_CN")->size(), AppTranslations::kExpectedKeyCount);
    // Each table was looked up twice, but the source was asked once for each.
    EXPECT_EQ(asked, QStringList({u"en_US"_s, u"zh_CN"_s}));

    // The tables given to the constructor are complete already, so the lookup leaves the list at
    // two entries.
    syntheticTables().table(u"ja_JP");
    EXPECT_EQ(asked.size(), 2);

    // Without a source every table is read from the resources.
    AppTranslations::setPreparedTableSource({});
    // A new object is needed here, because the one above keeps the prepared table it has already
    // taken.
    const AppTranslations unprepared = AppTranslations::loadFromResources();
    EXPECT_EQ(unprepared.table(u"en_US")->value(u"boot.retry"_s).toStdString(), "Retry");
    EXPECT_EQ(asked.size(), 2);
}

// The reader any thread may use: the resource's table as the lookups read
// it, and the reason when a file is missing or not a JSON object.
TEST(AppTranslationsTest, ReadingATableAnswersItOrWhyNot) {
    const std::optional<TranslationTable> table = AppTranslations::readTable(AppTranslations::resourcePath(u"ja_JP"));
    ASSERT_TRUE(table.has_value());
    // Compares the whole table, so the direct reader and the lazy lookup cannot drift apart in how
    // they read a file.
    EXPECT_EQ(*table, *AppTranslations::loadFromResources().table(u"ja_JP"));

    QString error;
    // The error text is optional, as the call above shows; here it must say why there is no table.
    EXPECT_FALSE(AppTranslations::readTable(u":/translations/no_such.json"_s, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    // The first is valid JSON but a list, the second is an object cut off in the middle. Neither
    // may pass as an empty table.
    for (const QByteArray& content : {QByteArray("[\"a list\"]"), QByteArray("{\"cut\": ")}) {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        file.write(content);
        // Closing writes out the buffered bytes before readTable opens the file by its name. The
        // file itself stays until the object is destroyed.
        file.close();
        // Empties the text, so that a reason left from the case before cannot pass for a new one.
        error.clear();
        EXPECT_FALSE(AppTranslations::readTable(file.fileName(), &error).has_value()) << content.constData();
        EXPECT_FALSE(error.isEmpty()) << content.constData();
    }
}

}  // namespace
