/*
 * Checks the language picker from the tap on a row to the stored setting, the applied locale and
 * the redrawn texts. A real settings controller works on a storage in a temporary directory, and
 * the picker is opened in its bottom sheet as the app would do it. A choice runs in a task nobody
 * waits for, so a failing write shows up in the uncaught error hook, which the fixture counts.
 */
#include "core/ui/kit/language_picker.h"
#include "core/app_settings_controller.h"
#include "core/async.h"
#include "core/device_locale.h"
#include "core/local_storage.h"
#include "core/ui/kit/bottom_sheet_frame.h"
#include "core/ui/kit/locale_rerender.h"
#include "core/ui/kit/plain_text_view.h"
#include "kit_fixture.h"
#include "support/widget_events.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {
class LanguagePickerTest : public KitTest {
public:
    void SetUp() override {
        KitTest::SetUp();
        // Set before the settings load: in system mode the locale is resolved from the device, and
        // en-GB gives en_US.
        DeviceLocale::setOverrideForTesting(QStringLiteral("en-GB"));
        storage = LocalStorage::load(m_dir.filePath("support"));
        settings = std::make_unique<AppSettingsController>(*storage);
        settings->load();
        setUncaughtErrorHook([this](std::exception_ptr) { ++uncaught; });
    }
    void TearDown() override {
        // The window goes first, because a picker still open refers to the settings. The settings
        // refer to the storage, so they go before it.
        KitTest::TearDown();
        settings.reset();
        storage.reset();
        DeviceLocale::setOverrideForTesting(std::nullopt);
        setUncaughtErrorHook({});
    }

    // Opens the picker and returns it once the sheet has settled, or null when no sheet is open or
    // its body is something else.
    LanguagePicker* openPicker() {
        fireAndForget(openLanguagePicker(*settings));
        settle();
        ModalLayer* layer = host->topModal();
        if (!layer) return nullptr;
        auto* frame = qobject_cast<BottomSheetFrame*>(layer->panel());
        return frame ? qobject_cast<LanguagePicker*>(frame->body()) : nullptr;
    }
    QString storedLocale() const { return storage->getString("locale"); }
    // Puts a plain file where the storage directory was, so that later writes below that path
    // fail. A failed assertion here leaves only this helper, and the test goes on.
    void breakTheDisk() {
        ASSERT_TRUE(QDir(m_dir.filePath("support")).removeRecursively());
        QFile blocker(m_dir.filePath("support"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<AppSettingsController> settings;
    int uncaught = 0;
};
}  // namespace

TEST_F(LanguagePickerTest, ListsTheSixModesInOrderWithTheCurrentOneSelected) {
    LanguagePicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    const QList<LanguageOptionRow*> rows = picker->rows();
    ASSERT_EQ(rows.size(), 6);
    const QStringList keys{"profile.language.system", "profile.language.zhCN", "profile.language.zhTW",
                           "profile.language.enUS",   "profile.language.jaJP", "profile.language.koKR"};
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(LanguageOptionRow::labelKey(rows[i]->mode()), keys[i]);
        EXPECT_EQ(rows[i]->label(), appText(keys[i]));
        // The temporary directory starts empty, so nothing is stored and system is the current
        // mode.
        EXPECT_EQ(rows[i]->isSelected(), rows[i]->mode() == LocaleMode::system);
    }
    auto* frame = qobject_cast<BottomSheetFrame*>(host->topModal()->panel());
    EXPECT_FALSE(frame->isScrollable());
    const auto titles = frame->findChildren<PlainTextView*>();
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.first()->text(), appText("profile.language"));
}

TEST_F(LanguagePickerTest, ChoosingTheCurrentModeStoresNothingAndClosesTheSheet) {
    LanguagePicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    const QString before = storedLocale();
    click(picker->rows()[0]);
    settle();
    EXPECT_EQ(host->topModal(), nullptr);
    EXPECT_EQ(storedLocale(), before);
}

TEST_F(LanguagePickerTest, ChoosingAnotherModeStoresAppliesAndRerendersEveryWidget) {
    // Has to be in place before the choice, or the label below would not hear of the change.
    rerenderWidgetsOnLocaleChange(*settings);
    auto* label = new PlainTextView(window.get());
    label->setTranslationKey("error.generic");
    LanguagePicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // Row 5 is Korean, the last one in the order checked by the first test.
    click(picker->rows()[5]);
    settle();
    EXPECT_EQ(storedLocale(), "ko_KR");
    EXPECT_EQ(settings->locale(), "ko_KR");
    EXPECT_EQ(host->topModal(), nullptr);
    pumpEvents();
    EXPECT_EQ(label->text(), AppTranslations::instance().translate("error.generic"));
    EXPECT_EQ(AppTranslations::instance().currentLocale(), QString("ko_KR"));

    // System follows the device (en-GB here) at once.
    picker = openPicker();
    click(picker->rows()[0]);
    settle();
    EXPECT_EQ(storedLocale(), "system");
    EXPECT_EQ(settings->locale(), "en_US");
}

TEST_F(LanguagePickerTest, AFailingWriteLeavesThePickerOpen) {
    LanguagePicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    breakTheDisk();
    click(picker->rows()[4]);
    settle();
    EXPECT_NE(host->topModal(), nullptr);
    // Exactly one error reaches the hook, and the sheet stays open for another try.
    EXPECT_EQ(uncaught, 1);
    EXPECT_EQ(settings->locale(), "en_US") << "the new locale is not applied";
}
