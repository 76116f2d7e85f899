/*
 * Checks how DeviceLocale::fromTag() splits a locale tag into language, script and country, which
 * tags count as Traditional Chinese, and how a test can pin the current locale.
 */
#include "core/device_locale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct TagCase {
    QString tag;
    std::string language;
    std::string script;
    std::string country;
};

TEST(DeviceLocaleTest, TagsSplitIntoCurrentSubtags) {
    // An empty string means the part is absent. Underscores separate like hyphens, and ".UTF-8",
    // "@euro" and extensions are dropped. In "en-x-GB" the x opens a private-use part, so GB is no
    // country; "-TW" has no language, and its country is dropped too.
    const std::vector<TagCase> cases{
        // Kept apart where QLocale would fold them into another locale.
        {u"zh-Hant-SG"_s, "zh", "Hant", "SG"},
        {u"zh-Hans-TW"_s, "zh", "Hans", "TW"},
        {u"zh-SG"_s, "zh", "", "SG"},
        {u"zh_TW.UTF-8"_s, "zh", "", "TW"},
        {u"de_DE@euro"_s, "de", "", "DE"},
        {u"ZH-hant-hk"_s, "zh", "Hant", "HK"},
        {u"es-419"_s, "es", "", "419"},
        {u"en-US-posix"_s, "en", "", "US"},
        {u"zh-Hant-TW-u-nu-hanidec"_s, "zh", "Hant", "TW"},
        {u"en-x-GB"_s, "en", "", ""},
        // Deprecated and three-letter codes read as the current ones.
        {u"iw-IL"_s, "he", "", "IL"},
        {u"in"_s, "id", "", ""},
        {u"ji"_s, "yi", "", ""},
        {u"zho-TW"_s, "zh", "", "TW"},
        {u"my-BU"_s, "my", "", "MM"},
        {u"de-DD"_s, "de", "", "DE"},
        {u"sw-ZR"_s, "sw", "", "CD"},
        {u""_s, "", "", ""},
        {u"-TW"_s, "", "", ""},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.tag.toStdString());
        const DeviceLocale locale = DeviceLocale::fromTag(c.tag);
        EXPECT_EQ(locale.languageCode.toStdString(), c.language);
        EXPECT_EQ(locale.scriptCode.toStdString(), c.script);
        EXPECT_EQ(locale.countryCode.toStdString(), c.country);
    }
}

TEST(DeviceLocaleTest, TraditionalChineseByScriptOrCountry) {
    // Either sign is enough: zh-Hant-SG passes by its script, and zh-Hans-TW by its country
    // although its script is Hans.
    for (const QString& tag : {u"zh-Hant"_s, u"zh-Hant-SG"_s, u"zh-TW"_s, u"zh-HK"_s, u"zh-MO"_s, u"zh-Hans-TW"_s}) {
        SCOPED_TRACE(tag.toStdString());
        EXPECT_TRUE(DeviceLocale::fromTag(tag).usesTraditionalChinese());
    }
    for (const QString& tag : {u"zh"_s, u"zh-SG"_s, u"zh-Hans-CN"_s, u"zh-CN"_s}) {
        SCOPED_TRACE(tag.toStdString());
        EXPECT_FALSE(DeviceLocale::fromTag(tag).usesTraditionalChinese());
    }
}

TEST(DeviceLocaleTest, OverridePinsTheCurrentLocaleUntilCleared) {
    // This value depends on the host, so it is read first and compared after the override is
    // cleared.
    const DeviceLocale system = DeviceLocale::current();
    DeviceLocale::setOverrideForTesting(u"ko-KR"_s);
    EXPECT_EQ(DeviceLocale::current().languageCode.toStdString(), "ko");
    EXPECT_EQ(DeviceLocale::current().countryCode.toStdString(), "KR");
    // The override outlasts the call that set it; if it were left, later tests in the process
    // would run as ko-KR.
    DeviceLocale::setOverrideForTesting(std::nullopt);
    EXPECT_EQ(DeviceLocale::current().languageCode, system.languageCode);
    EXPECT_EQ(DeviceLocale::current().countryCode, system.countryCode);
}

}  // namespace
