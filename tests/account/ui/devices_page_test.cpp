/*
 * Exercises the device list, its limit header and the limit sheet against a fake account service,
 * clicking and typing into real widgets. The fixture signs in, edits the service's account and
 * refreshes the user before a test opens the page, so the page loads three devices against a limit
 * of 3. Actions that open a modal are tasks which stay pending until that modal is answered: a
 * test starts one in a probe, waits for the panel, acts on it, then waits for the task. Screen
 * variants at the end rerun the same surfaces for screenshots.
 */
#include "account/ui/devices_page.h"
#include "account/devices_controller.h"
#include "account/ui/device_limit_header.h"
#include "account/ui/device_limit_sheet.h"
#include "account/ui/device_rename_dialog.h"
#include "account/ui/device_tile.h"
#include "account_screen_fixture.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/primary_button.h"
#include "support/in_view.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QLineEdit>

using namespace std::chrono_literals;

namespace {

// Builds a service record holding the id plus whatever is passed in members. Fields not passed are
// absent from the record, which is how the device known only by its id is made.
FakeJson device(const char* id, std::initializer_list<std::pair<const char*, FakeJson>> members = {}) {
    FakeJson record{{"device_id", id}};
    for (const auto& [key, value] : members) record[key] = value;
    return record;
}

// The devices page over its controller, signed in as an account with a
// limit of 3 and two other devices: an iPad and a device the service knows
// nothing about but its id.
class DevicesPageTest : public AccountScreenTest {
protected:
    // The order matters: signing in comes before the account lookup, and the refresh comes last so
    // that the user record is fetched with the changed limit.
    void SetUp() override {
        AccountScreenTest::SetUp();
        stack.signIn();
        account = stack.envelope.service.accounts().account(QStringLiteral("nora@veskvpn.example"));
        account->deviceLimit = 3;
        const qint64 now = time().epochSeconds();
        // Put in front of the device that signing in registered, while the next one goes behind
        // it. The list is therefore ipad-0001, this device, a9c4e1f07b, and tests rely on this
        // device being at index 1.
        account->devices.prepend(device("ipad-0001", {{"device_name", "kitchen-ipad"},
                                                      {"platform", "ios"},
                                                      {"app_version", "1.4.2"},
                                                      {"os_version", "iPadOS 17.4"},
                                                      {"country", "DE"},
                                                      {"last_seen_at", now - 7200}}));
        account->devices.append(device("a9c4e1f07b", {{"last_seen_at", now - 9 * 86400}}));
        // Without this the client would still hold the record from sign-in, and the header would
        // not count against 3.
        stack.drive(stack.user->refresh(true));
    }

    // The page is built on a reference to the controller, so the window goes first and the
    // controller after it. The base comes last because the controller was built from parts of its
    // stack.
    void TearDown() override {
        page = nullptr;
        window.reset();
        controller.reset();
        AccountScreenTest::TearDown();
    }

    // Builds the controller here and not in SetUp, so a test can change the stack or the user
    // first. It returns once the list has loaded, and it expects exactly the three fixture
    // devices.
    DevicesPage& openPage() {
        controller =
            std::make_shared<DevicesController>(*stack.devicesApi, stack.envelope.identity.get(), *stack.storage);
        controller->onInit();
        page = place(new DevicesPage(*controller));
        EXPECT_TRUE(until([this] { return page->tiles().size() == 3; }));
        return *page;
    }

    // Searches the tiles the page has now, so a removed device gives null. Several tests use the
    // result without a check, which is only valid for ids still listed.
    DeviceTile* tileOf(const QString& id) const {
        for (DeviceTile* tile : page->tiles())
            if (tile->device().deviceId == id) return tile;
        return nullptr;
    }

    QString ownId() const { return stack.envelope.identity->identity()->deviceId; }

    // Points into the fake service's own data and is not owned here. Tests read its devices to
    // build the limit sheet's input.
    FakeAccounts::Account* account = nullptr;
    std::shared_ptr<DevicesController> controller;
    DevicesPage* page = nullptr;
};

// Covers each state of the header without a page. A limit of 0 means unlimited: no bar, and the
// count alone is shown. Otherwise the colour follows how full the list is: 2 of 3 is brand, 4 of 5
// is amber, and 3 of 3 or 6 of 5, at or past the limit, is error.
TEST(DeviceLimitHeaderTest, TheValueAndTheBarFollowCountAndLimit) {
    struct Case {
        int count;
        qint64 limit;
        const char* value;
        bool bar;
        // A pointer to the palette member expected for the bar, or null where no bar is shown and
        // the colour goes unchecked.
        QColor AppPalette::*colour;
    };
    const Case cases[] = {
        {3, 0, "3 · Unlimited", false, nullptr},   {3, 3, "3 / 3", true, &AppPalette::error},
        {2, 3, "2 / 3", true, &AppPalette::brand}, {4, 5, "4 / 5", true, &AppPalette::amber},
        {6, 5, "6 / 5", true, &AppPalette::error},
    };
    for (const Case& c : cases) {
        DeviceLimitHeader header(c.count, c.limit);
        const std::string label = std::to_string(c.count) + " of " + std::to_string(c.limit);
        // The table spells the word in English, so it is swapped for the translated text before
        // comparing. Rows without it pass through unchanged.
        EXPECT_EQ(header.valueText(), QString::fromUtf8(c.value).replace("Unlimited", accountText("plans.unlimited")))
            << label;
        EXPECT_EQ(header.showsBar(), c.bar) << label;
        if (c.colour) {
            EXPECT_EQ(header.barColor(), AppPalette::light().*c.colour) << label;
        }
    }
    // 6 of 5 would be 1.2, so the ratio is capped at 1.0 while the text above still reads 6 / 5.
    EXPECT_DOUBLE_EQ(DeviceLimitHeader(6, 5).ratio(), 1.0) << "the bar never overfills";
}

TEST_F(DevicesPageTest, RowsShowTheListUnderTheHeaderAndMarkThisDevice) {
    DevicesPage& devices = openPage();
    ASSERT_TRUE(devices.limitHeader());
    EXPECT_EQ(devices.limitHeader()->valueText(), "3 / 3");
    EXPECT_EQ(devices.limitHeader()->barColor(), AppPalette::of(&devices).error);
    EXPECT_EQ(devices.tiles()[0]->title(), "kitchen-ipad");
    EXPECT_EQ(devices.tiles()[1]->device().deviceId, ownId());
    // Neither nickname, name nor platform: the full id is the title.
    EXPECT_EQ(tileOf("a9c4e1f07b")->title(), "a9c4e1f07b");
    // List equality also fixes the order of the actions. This device offers a logout where another
    // device offers a kick.
    EXPECT_EQ(devices.actionsFor(tileOf(ownId())->device()),
              (QList<DeviceAction>{DeviceAction::rename, DeviceAction::logoutCurrent}));
    EXPECT_EQ(devices.actionsFor(tileOf("ipad-0001")->device()),
              (QList<DeviceAction>{DeviceAction::rename, DeviceAction::kick}));
}

TEST_F(DevicesPageTest, WithoutAnAccountRecordTheHeaderShowsTheCountAsUnlimited) {
    // Dropped before the page opens, so the header never sees a limit even though the service's
    // account still has 3.
    stack.user->reset();
    DevicesPage& devices = openPage();
    EXPECT_EQ(devices.limitHeader()->valueText(), "3 · " + accountText("plans.unlimited"));
    EXPECT_FALSE(devices.limitHeader()->showsBar());
}

TEST_F(DevicesPageTest, RemovingADeviceNamesItShortAndUpdatesTheCountAtOnce) {
    DevicesPage& devices = openPage();
    // The task does not finish until the confirmation is answered, so it is held in a probe while
    // the test clicks.
    TaskProbe<void> action(devices.runAction(tileOf("a9c4e1f07b")->device(), DeviceAction::kick));
    ASSERT_TRUE(until([this] { return topPanel<ConfirmDialog>() != nullptr; }));
    // With no nickname or name to show, the question uses the first six characters of the id:
    // a9c4e1f07b becomes a9c4e1. The row's title keeps the full id.
    EXPECT_TRUE(dialogTexts().contains(accountText("devices.kick.confirm.title", {{"name", "a9c4e1"}})))
        << dialogTexts().join(" | ").toStdString();
    click(topPanel<ConfirmDialog>()->confirmButton());
    ASSERT_TRUE(until([&] { return action.isDone(); }));
    settle();
    EXPECT_EQ(devices.tiles().size(), 2);
    EXPECT_EQ(tileOf("a9c4e1f07b"), nullptr);
    // Three devices less one gives 2 of 3, which also takes the bar from error back to brand.
    EXPECT_EQ(devices.limitHeader()->valueText(), "2 / 3");
    EXPECT_EQ(devices.limitHeader()->barColor(), AppPalette::of(&devices).brand);
    EXPECT_EQ(toasts.texts(AppToastType::success), QStringList{accountText("devices.kick.success")});
    // The single request is the one that loaded the page, so the new count came from the list
    // already in memory.
    EXPECT_EQ(stack.envelope.requestsTo("/api/v1/app/device/list").size(), 1) << "no reload";
}

TEST_F(DevicesPageTest, AKickAnsweredFalseShowsTheErrorAndKeepsTheRowAndTheDialog) {
    DevicesPage& devices = openPage();
    // The request itself succeeds and the refusal is in the answer's value, so the page has to
    // read the value and not just the status.
    stack.envelope.service.setAnswer(QStringLiteral("/api/v1/app/device/kick"), FakeAnswer::ok(false), 1);
    TaskProbe<void> action(devices.runAction(tileOf("ipad-0001")->device(), DeviceAction::kick));
    ASSERT_TRUE(until([this] { return topPanel<ConfirmDialog>() != nullptr; }));
    auto* dialog = topPanel<ConfirmDialog>();
    click(dialog->confirmButton());
    ASSERT_TRUE(until([&] { return !toasts.texts(AppToastType::error).isEmpty(); }));
    settle();
    // Comparing pointers shows that the same dialog stayed open, not that a second one replaced
    // it.
    EXPECT_EQ(topPanel<ConfirmDialog>(), dialog) << "the dialog stays for a retry or a cancel";
    EXPECT_FALSE(action.isDone());
    EXPECT_TRUE(toasts.texts(AppToastType::success).isEmpty());
    EXPECT_EQ(devices.tiles().size(), 3);
    EXPECT_TRUE(tileOf("ipad-0001"));
    // The action is still waiting on the dialog. Closing it lets the task finish before the probe
    // goes out of scope.
    host->topModal()->close();
    until([&] { return action.isDone(); });
}

TEST_F(DevicesPageTest, RenamingStoresTheTrimmedNameAndRefusesBlanks) {
    DevicesPage& devices = openPage();
    TaskProbe<void> action(devices.runAction(tileOf("ipad-0001")->device(), DeviceAction::rename));
    ASSERT_TRUE(until([this] { return topPanel<DeviceRenameDialog>() != nullptr; }));
    DeviceRenameDialog* rename = topPanel<DeviceRenameDialog>();
    EXPECT_EQ(rename->field()->text(), "kitchen-ipad") << "the name until a nickname exists";

    // Three spaces trim to nothing, which must count as empty.
    rename->field()->setText(QStringLiteral("   "));
    click(rename->saveButton());
    settle();
    EXPECT_EQ(rename->field()->errorText(), accountText("devices.rename.empty"));
    // Checks that the key is missing altogether: a refused name must not leave even an empty
    // nickname map behind.
    EXPECT_FALSE(stack.storage->contains(QString::fromLatin1(DevicesController::kNicknamesKey)));

    rename->field()->setText(QStringLiteral("  Kitchen iPad  "));
    click(rename->saveButton());
    ASSERT_TRUE(until([&] { return action.isDone(); }));
    settle();
    EXPECT_EQ(controller->nicknameOf(QStringLiteral("ipad-0001")), "Kitchen iPad");
    EXPECT_EQ(tileOf("ipad-0001")->title(), "Kitchen iPad");
    EXPECT_EQ(toasts.texts(AppToastType::success), QStringList{accountText("devices.rename.success")});

    // The next rename starts with the nickname.
    TaskProbe<void> again(devices.runAction(tileOf("ipad-0001")->device(), DeviceAction::rename));
    ASSERT_TRUE(until([this] { return topPanel<DeviceRenameDialog>() != nullptr; }));
    EXPECT_EQ(topPanel<DeviceRenameDialog>()->field()->text(), "Kitchen iPad");
    // Closed without saving, only to let the second task end.
    host->topModal()->close();
    until([&] { return again.isDone(); });
}

// Where the test above sets the text directly, this one sends key events, so focus and key
// handling are covered as well.
TEST_F(DevicesPageTest, TheRenameSheetTakesTypingAndEnterSaves) {
    DevicesPage& devices = openPage();
    TaskProbe<void> action(devices.runAction(tileOf("ipad-0001")->device(), DeviceAction::rename));
    ASSERT_TRUE(until([this] { return topPanel<DeviceRenameDialog>() != nullptr; }));
    settle();
    DeviceRenameDialog* rename = topPanel<DeviceRenameDialog>();
    // Asserted because every key below goes to the focus widget; with the focus elsewhere the
    // later checks would say nothing about the field.
    ASSERT_EQ(QApplication::focusWidget(), rename->field()->editor()) << "the sheet opened with its focus elsewhere";

    // Keys go where a person's keyboard sends them: to the focus.
    pressKey(QApplication::focusWidget(), Qt::Key_End);
    // Space is worth its own step, since it can also trigger a focused button. Here it must land
    // in the text: kitchen-ipad, a space, then 2.
    typeKey(QApplication::focusWidget(), Qt::Key_Space, QStringLiteral(" "));
    typeText(QApplication::focusWidget(), QStringLiteral("2"));
    ASSERT_EQ(topPanel<DeviceRenameDialog>(), rename) << "a typed key closed the sheet";
    EXPECT_EQ(rename->field()->text(), "kitchen-ipad 2");
    typeKey(QApplication::focusWidget(), Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_TRUE(until([&] { return action.isDone(); })) << "Enter in the field did not save";
    EXPECT_EQ(controller->nicknameOf(QStringLiteral("ipad-0001")), "kitchen-ipad 2");
}

TEST_F(DevicesPageTest, LoggingOutThisDeviceEndsTheSessionOnTheSignInRoute) {
    DevicesPage& devices = openPage();
    TaskProbe<void> action(devices.runAction(tileOf(ownId())->device(), DeviceAction::logoutCurrent));
    ASSERT_TRUE(until([this] { return topPanel<ConfirmDialog>() != nullptr; }));
    EXPECT_TRUE(dialogTexts().contains(accountText("devices.logout.current.confirm.title")));
    click(topPanel<ConfirmDialog>()->confirmButton());
    ASSERT_TRUE(until([&] { return action.isDone(); }));
    EXPECT_EQ(stack.envelope.requestsTo("/api/v1/app/device/logout").size(), 1);
    EXPECT_FALSE(stack.session->isSignedIn());
    // The sign-in route replaces the stack after the next frame.
    EXPECT_TRUE(until([&] { return stack.navigator.calls.contains("replaceAll /login"); }))
        << stack.navigator.calls.join(", ").toStdString();
}

// Needs no page: the sheet is fed from the service's records directly. Continue stays disabled
// until a row is chosen.
TEST_F(DevicesPageTest, TheLimitDialogWaitsForAChoiceAndOffersThisDeviceToo) {
    DeviceLimitInfo info;
    info.limit = 3;
    info.managementToken = QStringLiteral("mgmt_test");
    for (const FakeJson& record : account->devices) info.devices << DeviceInfo::fromJson(record);
    TaskProbe<bool> shown(showDeviceLimitDialog(info));
    ASSERT_TRUE(until([this] { return topPanel<DeviceLimitSheet>() != nullptr; }));
    DeviceLimitSheet* sheet = topPanel<DeviceLimitSheet>();
    EXPECT_FALSE(sheet->canContinue());
    EXPECT_FALSE(sheet->continueButton()->isTapEnabled());
    // This client's own device is marked and can be chosen like any other.
    DeviceTile* own = nullptr;
    for (DeviceTile* tile : sheet->tiles())
        if (tile->device().deviceId == ownId()) own = tile;
    ASSERT_TRUE(own);
    click(own);
    settle();
    EXPECT_EQ(sheet->chosenDeviceId(), ownId());
    EXPECT_TRUE(own->isSelected());
    EXPECT_TRUE(sheet->continueButton()->isTapEnabled());
    // Relies on the first row being another device, which holds because the fixture put the iPad
    // in front.
    click(sheet->tiles().front());
    settle();
    EXPECT_FALSE(own->isSelected()) << "a tap on another row moves the choice";
    host->topModal()->close();
    ASSERT_TRUE(until([&] { return shown.isDone(); }));
    // A row was chosen but continue was never pressed, so closing the sheet yields false.
    EXPECT_FALSE(shown.result());
}

// ---- screenshots -------------------------------------------------------------

class DevicesScreenshotTest : public DevicesPageTest, public ScreenVariantTest {
protected:
    // Settles for a full second first, so the picture is taken of a screen at rest.
    void shoot(const QString& name) {
        settle(1s);
        saveScreenshot(window.get(), shotName(QStringLiteral("devices"), name));
    }
};

TEST_P(DevicesScreenshotTest, PageLimitDialogAndRenameSheet) {
    // Applied before the page is built, so the page comes up in the variant from the start.
    applyScreenVariant(window.get(), variant());
    openPage();
    shoot("page");

    TaskProbe<void> rename(page->runAction(tileOf("ipad-0001")->device(), DeviceAction::rename));
    until([this] { return topPanel<DeviceRenameDialog>() != nullptr; });
    shoot("rename");
    // Each modal is closed and its task finished before the next opens, so every shot shows a
    // single panel.
    host->topModal()->close();
    until([&] { return rename.isDone(); });

    TaskProbe<void> kick(page->runAction(tileOf("a9c4e1f07b")->device(), DeviceAction::kick));
    until([this] { return topPanel<ConfirmDialog>() != nullptr; });
    shoot("remove");
    host->topModal()->close();
    until([&] { return kick.isDone(); });

    DeviceLimitInfo info;
    info.limit = 3;
    for (const FakeJson& record : account->devices) info.devices << DeviceInfo::fromJson(record);
    TaskProbe<bool> limit(showDeviceLimitDialog(info));
    until([this] { return topPanel<DeviceLimitSheet>() != nullptr; });
    // Selects by id without a click, so the shot shows a chosen row and an enabled continue
    // button.
    topPanel<DeviceLimitSheet>()->choose(QStringLiteral("ipad-0001"));
    shoot("limit");
    // However many devices the list holds, the button that goes on stays in view.
    EXPECT_TRUE(isWhollyInView(topPanel<DeviceLimitSheet>()->continueButton(), window.get()))
        << boxOf(topPanel<DeviceLimitSheet>()->continueButton(), window.get());
    host->topModal()->close();
    until([&] { return limit.isDone(); });
}

// Parameterised tests run only once they are instantiated; this supplies the variants.
INSTANTIATE_SCREEN_VARIANTS(DevicesScreenshotTest);

}  // namespace
