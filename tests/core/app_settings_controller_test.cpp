/*
 * Checks how the settings controller loads, resolves, stores and announces the theme and locale
 * choices. A choice of locale is a mode, which is either a fixed locale or "system", and the
 * effective locale is worked out from it and, for "system", from the device. Changing the mode
 * starts a write that finishes when the fake clock is advanced, and the effective locale follows
 * after that. The tests therefore look at the controller, the shared translations and the disk
 * both before and after the clock step.
 */
#include "core/app_settings_controller.h"
#include "core/app_translations.h"
#include "core/device_locale.h"
#include "core/errors.h"
#include "core/local_storage.h"
#include "support/fake_time.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A controller over a real store in a temporary directory, with fake time
// (the store persists on a timer) and a pinned device locale.
class AppSettingsControllerTest : public ::testing::Test {
protected:
    // The shared locale is saved before it is cleared. With it cleared, a value seen later must
    // have been set during the test.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(std::nullopt);
        DeviceLocale::setOverrideForTesting(u"zh-CN"_s);
        m_storage = LocalStorage::load(storageDir());
    }
    // The controller works on a reference to the store, so it has to go first. Then the device
    // override and the shared locale are put back for other tests.
    void TearDown() override {
        m_controller.reset();
        m_storage.reset();
        DeviceLocale::setOverrideForTesting(std::nullopt);
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    // A subfolder, so that breakTheDisk can remove it and put a file in its place while the
    // temporary directory itself stays.
    QString storageDir() const { return m_dir.filePath(u"support"_s); }

    // Writes a value and waits for it: the zero-length clock step lets the pending save run, and
    // result() rethrows an error from the task. A failed ASSERT leaves only this helper, so the
    // calling test would still go on.
    void store(const QString& key, WireJson value) {
        TaskProbe<void> write(m_storage->write(key, std::move(value)));
        m_time->advance(0ms);
        ASSERT_TRUE(write.isDone());
        write.result();
    }

    // Built on first use, so a test can fill the store beforehand. It does not call load; a test
    // that wants the stored values does that itself.
    AppSettingsController& controller() {
        if (!m_controller) m_controller = std::make_unique<AppSettingsController>(*m_storage);
        return *m_controller;
    }

    // What a fresh start would read from disk.
    QString persistedLocale() const { return LocalStorage::load(storageDir())->getString(u"locale"_s); }

    // Every later write fails: the store's directory becomes a plain file.
    void breakTheDisk() {
        // The folder must be gone before a file can take its name. The file stays after the QFile
        // object closes, and it keeps the folder from being created again.
        ASSERT_TRUE(QDir(storageDir()).removeRecursively());
        QFile blocker(storageDir());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    ScopedFakeTime m_time;
    QTemporaryDir m_dir;
    std::unique_ptr<LocalStorage> m_storage;
    // Declared after the store, so it is also destroyed before it if TearDown has not already
    // reset both.
    std::unique_ptr<AppSettingsController> m_controller;
    std::optional<QString> m_savedLocale;
};

// No load here: these are the values a controller has right after construction.
TEST_F(AppSettingsControllerTest, StartsWithSystemThemeZhCnAndSystemMode) {
    EXPECT_EQ(controller().themeMode(), ThemeMode::system);
    EXPECT_EQ(controller().locale().toStdString(), "zh_CN");
    EXPECT_EQ(controller().localeMode(), LocaleMode::system);
}

// An empty optional means the row writes nothing for that key. The rows share one store, so a
// missing key is really tested only in the first row; later it would keep the previous row's
// value.
struct LoadCase {
    std::optional<WireJson> themeMode;
    std::optional<WireJson> locale;
    ThemeMode expectedTheme;
    LocaleMode expectedMode;
    std::string expectedLocale;
};

TEST_F(AppSettingsControllerTest, LoadReadsTheStoredChoices) {
    // Differs from the starting zh_CN, so a fallback to system mode shows up as ja_JP.
    DeviceLocale::setOverrideForTesting(u"ja-JP"_s);
    // Matching is exact. "Dark" with a capital gives the system theme, and "en-US", "enUS" and the
    // unsupported "fr_FR" give system mode. Numbers in place of text fall back in the same way,
    // without an error.
    const std::vector<LoadCase> cases{
        {std::nullopt, std::nullopt, ThemeMode::system, LocaleMode::system, "ja_JP"},
        {"light", "zh_CN", ThemeMode::light, LocaleMode::zhCN, "zh_CN"},
        {"dark", "zh_TW", ThemeMode::dark, LocaleMode::zhTW, "zh_TW"},
        {"system", "en_US", ThemeMode::system, LocaleMode::enUS, "en_US"},
        {"Dark", "ja_JP", ThemeMode::system, LocaleMode::jaJP, "ja_JP"},
        {"", "ko_KR", ThemeMode::system, LocaleMode::koKR, "ko_KR"},
        {"light", "system", ThemeMode::light, LocaleMode::system, "ja_JP"},
        {"dark", "fr_FR", ThemeMode::dark, LocaleMode::system, "ja_JP"},
        {"dark", "en-US", ThemeMode::dark, LocaleMode::system, "ja_JP"},
        {"dark", "enUS", ThemeMode::dark, LocaleMode::system, "ja_JP"},
        {1, 3, ThemeMode::system, LocaleMode::system, "ja_JP"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.locale ? c.locale->dump() : "no locale");
        if (c.themeMode) store(u"theme_mode"_s, *c.themeMode);
        if (c.locale) store(u"locale"_s, *c.locale);
        // Cleared per row because neighbouring rows expect the same locale, and a leftover value
        // would hide a load that sets nothing.
        AppTranslations::instance().setCurrentLocale(std::nullopt);

        AppSettingsController fresh(*m_storage);
        fresh.load();
        EXPECT_EQ(fresh.themeMode(), c.expectedTheme);
        EXPECT_EQ(fresh.localeMode(), c.expectedMode);
        EXPECT_EQ(fresh.locale().toStdString(), c.expectedLocale);
        // The lookup follows the effective locale from the first load on.
        EXPECT_EQ(AppTranslations::instance().currentLocale().value_or(u"none"_s).toStdString(), c.expectedLocale);
    }
}

struct DeviceCase {
    QString device;
    std::string expected;
};

TEST_F(AppSettingsControllerTest, SystemModeResolvesFromTheDevice) {
    // A Hant script or a TW, HK or MO region gives zh_TW, and the region wins over the script in
    // "zh-Hans-TW". Other Chinese tags give zh_CN. For English, Japanese and Korean the language
    // alone decides, so "ja-US" is ja_JP. The other languages listed and an empty tag end at
    // zh_CN.
    const std::vector<DeviceCase> cases{
        {u"zh-Hant-SG"_s, "zh_TW"}, {u"zh-SG"_s, "zh_CN"}, {u"de-DE"_s, "zh_CN"},  {u"en-GB"_s, "en_US"},
        {u"zh-Hant-HK"_s, "zh_TW"}, {u"zh-HK"_s, "zh_TW"}, {u"zh-MO"_s, "zh_TW"},  {u"zh-TW"_s, "zh_TW"},
        {u"zh-Hans-TW"_s, "zh_TW"}, {u"zh"_s, "zh_CN"},    {u"zho-TW"_s, "zh_TW"}, {u"en"_s, "en_US"},
        {u"ja-US"_s, "ja_JP"},      {u"ko-KR"_s, "ko_KR"}, {u"iw-IL"_s, "zh_CN"},  {u"fr-FR"_s, "zh_CN"},
        {u""_s, "zh_CN"},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.device.toStdString());
        DeviceLocale::setOverrideForTesting(c.device);
        EXPECT_EQ(AppSettingsController::resolveLocale(LocaleMode::system).toStdString(), c.expected);
    }
}

TEST_F(AppSettingsControllerTest, FixedModesIgnoreTheDevice) {
    // This device would resolve to zh_TW, so the four other rows fail if a fixed mode looks at it.
    DeviceLocale::setOverrideForTesting(u"zh-Hant-HK"_s);
    const std::vector<std::pair<LocaleMode, std::string>> cases{
        {LocaleMode::zhCN, "zh_CN"}, {LocaleMode::zhTW, "zh_TW"}, {LocaleMode::enUS, "en_US"},
        {LocaleMode::jaJP, "ja_JP"}, {LocaleMode::koKR, "ko_KR"},
    };
    for (const auto& [mode, expected] : cases) {
        SCOPED_TRACE(enumText(mode).toStdString());
        EXPECT_EQ(AppSettingsController::resolveLocale(mode).toStdString(), expected);
    }
}

TEST_F(AppSettingsControllerTest, SetLocaleModeAppliesOnlyOnceTheChoiceIsOnDisk) {
    // Sets the shared locale to zh_CN, which the Chinese text expected below depends on.
    controller().load();
    std::vector<std::string> rendered;
    // Ties the connections to this test. The controller lives until TearDown, after the captured
    // vectors are gone.
    QObject listening;
    QObject::connect(&controller(), &AppSettingsController::localeChanged, &listening,
                     [&rendered](const QString& locale) {
                         // What a screen re-rendering on the signal would show.
                         rendered.push_back(locale.toStdString() + " " + appText(u"boot.retry"_s).toStdString());
                     });
    std::vector<LocaleMode> modes;
    QObject::connect(&controller(), &AppSettingsController::localeModeChanged,
                     [&modes](LocaleMode mode) { modes.push_back(mode); });

    // The mode changes at once, while locale, texts and signal wait for the write.
    TaskProbe<void> change(controller().setLocaleMode(LocaleMode::enUS));
    EXPECT_FALSE(change.isDone());
    EXPECT_EQ(controller().localeMode(), LocaleMode::enUS);
    EXPECT_EQ(controller().locale().toStdString(), "zh_CN");
    EXPECT_EQ(appText(u"boot.retry"_s).toStdString(), "重试");
    EXPECT_TRUE(rendered.empty());

    m_time->advance(0ms);
    ASSERT_TRUE(change.isDone());
    change.result();
    EXPECT_EQ(controller().locale().toStdString(), "en_US");
    // Exactly one signal, and the text is already English inside the handler, so the translations
    // must be switched before the signal goes out.
    EXPECT_EQ(rendered, std::vector<std::string>{"en_US Retry"});
    EXPECT_EQ(modes, std::vector<LocaleMode>{LocaleMode::enUS});
    EXPECT_EQ(persistedLocale().toStdString(), "en_US");
}

TEST_F(AppSettingsControllerTest, EveryModeIsStoredAsItsText) {
    DeviceLocale::setOverrideForTesting(u"zh-Hant-HK"_s);
    // The last row stores "system", not the zh_TW it resolves to; otherwise a restart would no
    // longer follow the device.
    const std::vector<std::tuple<LocaleMode, std::string, std::string>> cases{
        {LocaleMode::enUS, "en_US", "en_US"}, {LocaleMode::zhCN, "zh_CN", "zh_CN"},
        {LocaleMode::jaJP, "ja_JP", "ja_JP"}, {LocaleMode::koKR, "ko_KR", "ko_KR"},
        {LocaleMode::zhTW, "zh_TW", "zh_TW"}, {LocaleMode::system, "system", "zh_TW"},
    };
    for (const auto& [mode, stored, locale] : cases) {
        SCOPED_TRACE(enumText(mode).toStdString());
        TaskProbe<void> change(controller().setLocaleMode(mode));
        m_time->advance(0ms);
        ASSERT_TRUE(change.isDone());
        change.result();
        EXPECT_EQ(AppSettingsController::localeModeText(mode).toStdString(), stored);
        EXPECT_EQ(persistedLocale().toStdString(), stored);
        EXPECT_EQ(controller().locale().toStdString(), locale);
    }
}

TEST_F(AppSettingsControllerTest, ChoosingSystemFollowsTheDeviceAtOnce) {
    store(u"locale"_s, "en_US");
    controller().load();
    // Changed after load, so zh_TW below proves that the device is consulted when the mode is set,
    // not remembered from loading.
    DeviceLocale::setOverrideForTesting(u"zh-Hant-SG"_s);

    TaskProbe<void> change(controller().setLocaleMode(LocaleMode::system));
    m_time->advance(0ms);
    ASSERT_TRUE(change.isDone());
    change.result();
    EXPECT_EQ(controller().localeMode(), LocaleMode::system);
    EXPECT_EQ(controller().locale().toStdString(), "zh_TW");
    EXPECT_EQ(AppTranslations::instance().currentLocale().value_or(u"none"_s).toStdString(), "zh_TW");
    EXPECT_EQ(persistedLocale().toStdString(), "system");
}

TEST_F(AppSettingsControllerTest, AFailedWriteLeavesTheLocaleAsItWas) {
    controller().load();
    int localeSignals = 0;
    QObject listening;
    QObject::connect(&controller(), &AppSettingsController::localeChanged, &listening,
                     [&localeSignals] { ++localeSignals; });
    // Comes after load, so only the coming write fails.
    breakTheDisk();

    TaskProbe<void> change(controller().setLocaleMode(LocaleMode::jaJP));
    m_time->advance(0ms);
    ASSERT_TRUE(change.hasFailed());
    // The caller gets the error from the task, while the locale, the shared translations and the
    // listeners see no change.
    EXPECT_THROW(change.result(), FileSystemError);
    EXPECT_EQ(controller().locale().toStdString(), "zh_CN");
    EXPECT_EQ(AppTranslations::instance().currentLocale().value_or(u"none"_s).toStdString(), "zh_CN");
    EXPECT_EQ(appText(u"boot.retry"_s).toStdString(), "重试");
    EXPECT_EQ(localeSignals, 0);
    // The mode is set before the write, as the choice is made.
    EXPECT_EQ(controller().localeMode(), LocaleMode::jaJP);
}

}  // namespace
