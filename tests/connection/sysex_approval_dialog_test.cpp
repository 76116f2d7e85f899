/*
 * Drives the extension approval dialog in a test window, feeding it states through the service and
 * reading back its texts, buttons and result. A test applies a wire state, opens the dialog as a
 * task and then clicks or emits native events; the task ends when the dialog closes. The outcome
 * is proceed when the extension becomes installed and abort for the buttons that close it. Opened
 * addresses go to a recording hook, except in the last test, which installs the real user
 * interface hooks.
 */
#include "connection/ui/sysex_approval_dialog.h"
#include "connection/connection_ui_hooks.h"
#include "connection/system_extension_service.h"
#include "connection/ui/connection_ui.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/app_toast_card.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit_fixture.h"
#include "support/fake_native_host.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/url_recorder.h"
#include "support/widget_events.h"

#include <QDir>

using namespace std::chrono_literals;

namespace {

constexpr char kBridgeChannel[] = "vesk/apple_vpn";
constexpr char kSysexChannel[] = "vesk/apple_vpn/sysex";

// Adds a fake native host, the extension service and a recording URL opener to the kit's window
// fixture. The opener is a global hook that captures this fixture, so teardown resets the hooks
// before the object disappears. The host is declared ahead of the service and therefore outlives
// it.
class SysexDialogTest : public KitTest {
public:
    void SetUp() override {
        KitTest::SetUp();
        ConnectionUi::resetForTesting();
        ConnectionUi::setUrlOpener([this](const QString& url) {
            opened << url;
            return true;
        });
        service.onInit();
    }
    void TearDown() override {
        KitTest::TearDown();
        service.onClose();
        ConnectionUi::resetForTesting();
    }
    // Gives null both when no modal is up and when the top one holds some other panel, so tests
    // can use it to check that the dialog has gone.
    SysexApprovalDialog* dialog() const {
        ModalLayer* layer = host->topModal();
        return layer ? qobject_cast<SysexApprovalDialog*>(layer->panel()) : nullptr;
    }
    // The state is applied before the dialog is created, so the dialog opens directly on the
    // matching page. The caller keeps the returned probe, which owns the running dialog task and
    // later holds its outcome.
    std::unique_ptr<TaskProbe<std::optional<SysexGateOutcome>>> show(const char* wire) {
        service.applyWireState(wire);
        auto probe = std::make_unique<TaskProbe<std::optional<SysexGateOutcome>>>(showSysexApprovalDialog(service));
        settle();
        return probe;
    }

    FakeNativeHost native;
    SystemExtensionService service;
    QStringList opened;
};

}  // namespace

TEST_F(SysexDialogTest, EachStateShowsItsTitleBodyAndButtons) {
    struct Case {
        const char* wire;
        const char* title;
        const char* body;
        bool progress;
        const char* primary;
        const char* link;
    };
    // A null label means that the button must be absent, not merely empty. Both needsActivation
    // and notBundled lead to the install page; activating shows progress and leaves only cancel.
    // Three failure kinds have texts of their own, while a bare failed falls back to the general
    // one.
    const Case cases[] = {
        {"needsActivation", "vpn.tun.macos.sysex.intro.title", "vpn.tun.macos.sysex.intro.body", false,
         "vpn.tun.macos.sysex.intro.install", "common.cancel"},
        {"notBundled", "vpn.tun.macos.sysex.intro.title", "vpn.tun.macos.sysex.intro.body", false,
         "vpn.tun.macos.sysex.intro.install", "common.cancel"},
        {"activating", "vpn.tun.macos.sysex.intro.title", "vpn.tun.macos.sysex.installing", true, nullptr,
         "common.cancel"},
        {"pendingApproval", "vpn.tun.macos.sysex.waiting.title", "vpn.tun.macos.sysex.waiting.body", false,
         "vpn.tun.macos.sysex.open_settings", "common.close"},
        {"needsReboot", "vpn.tun.macos.sysex.reboot.title", "vpn.tun.macos.sysex.reboot.body", false,
         "vpn.tun.macos.sysex.reboot.ok", nullptr},
        {"failed:notInApplications", "vpn.tun.macos.not_in_apps.title", "vpn.tun.macos.not_in_apps.body", false,
         "vpn.tun.macos.open_apps_folder", "common.close"},
        {"failed:forbiddenByPolicy", "vpn.tun.macos.sysex.failed.policy.title",
         "vpn.tun.macos.sysex.failed.policy.body", false, "common.close", nullptr},
        {"failed:invalidSignature", "vpn.tun.macos.sysex.failed.signature.title",
         "vpn.tun.macos.sysex.failed.signature.body", false, "common.close", nullptr},
        {"failed", "vpn.tun.macos.failed.title", "vpn.tun.macos.failed.body", false, "common.close", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        auto shown = show(c.wire);
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialog()->titleText(), appText(c.title));
        EXPECT_EQ(dialog()->bodyText(), appText(c.body));
        EXPECT_EQ(dialog()->showsProgress(), c.progress);
        if (c.primary) {
            ASSERT_NE(dialog()->primaryButton(), nullptr);
            EXPECT_EQ(dialog()->primaryButton()->label(), appText(c.primary));
        } else {
            EXPECT_EQ(dialog()->primaryButton(), nullptr);
        }
        if (c.link) {
            ASSERT_NE(dialog()->linkButton(), nullptr);
            EXPECT_EQ(dialog()->linkButton()->label(), appText(c.link));
        } else {
            EXPECT_EQ(dialog()->linkButton(), nullptr);
        }
        EXPECT_LE(dialog()->width(), SysexApprovalDialog::kMaxWidth);
        // Closing from outside must also end the waiting task, and it clears the layer so the next
        // state starts with a fresh dialog.
        closeDialog();
        settle();
        EXPECT_TRUE(shown->isDone());
    }
}

TEST_F(SysexDialogTest, TheDialogFollowsTheStateLiveAndClosesWithProceedOnceInstalled) {
    // The answer has to be in place before the click, because the button calls the native side and
    // the returned activating state is what switches the open dialog to progress.
    native.answer(kBridgeChannel, "sysex.activate", "activating");
    auto shown = show("needsActivation");
    click(dialog()->primaryButton());
    settle();
    ASSERT_NE(dialog(), nullptr) << "install keeps the dialog open";
    EXPECT_EQ(native.callsTo(kBridgeChannel, "sysex.activate").size(), 1);
    EXPECT_TRUE(dialog()->showsProgress());

    native.emitEvent(kSysexChannel, "pendingApproval");
    settle();
    EXPECT_EQ(dialog()->titleText(), appText("vpn.tun.macos.sysex.waiting.title"));
    // The same primary button now has another job: while approval is pending it opens the system
    // settings and leaves the dialog up.
    click(dialog()->primaryButton());
    settle();
    EXPECT_EQ(opened, QStringList{SystemExtensionService::kNetworkExtensionPane});
    ASSERT_NE(dialog(), nullptr) << "opening the settings keeps it open";

    // A tap beside it does not close it.
    click(host->topModal(), QPointF(5, 5));
    settle();
    ASSERT_NE(dialog(), nullptr);

    // No button is pressed here; the installed event alone closes the dialog and yields proceed.
    native.emitEvent(kSysexChannel, "installed");
    settle();
    ASSERT_TRUE(shown->isDone());
    EXPECT_EQ(shown->result(), SysexGateOutcome::proceed);
}

TEST_F(SysexDialogTest, EveryOtherWayOutIsAbort) {
    struct Case {
        const char* wire;
        bool primary;
        QStringList opened;
    };
    // Lists the clicks that close the dialog. The primary buttons of needsActivation and
    // pendingApproval are left out because they keep it open. For notInApplications the primary
    // button both opens the applications folder and closes with abort, while its link only closes.
    const Case cases[] = {
        {"needsActivation", false, {}},
        {"pendingApproval", false, {}},
        {"needsReboot", true, {}},
        {"failed:notInApplications", true, {SystemExtensionService::kApplicationsFolder}},
        {"failed:notInApplications", false, {}},
        {"failed:forbiddenByPolicy", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wire) + (c.primary ? " primary" : " link"));
        // The list belongs to the fixture and would otherwise carry an address from one case into
        // the next.
        opened.clear();
        auto shown = show(c.wire);
        ASSERT_NE(dialog(), nullptr);
        // The two buttons have different classes, so both are cast to the widget base to give the
        // conditional a single type.
        click(c.primary ? static_cast<QWidget*>(dialog()->primaryButton())
                        : static_cast<QWidget*>(dialog()->linkButton()));
        settle();
        ASSERT_TRUE(shown->isDone());
        EXPECT_EQ(shown->result(), SysexGateOutcome::abort);
        EXPECT_EQ(opened, c.opened);
    }
}

class SysexDialogScreenshotTest : public SysexDialogTest, public ScreenVariantTest {};

TEST_P(SysexDialogScreenshotTest, EveryState) {
    applyScreenVariant(window.get(), variant());
    window->setAutoFillBackground(true);
    for (const char* wire : {"needsActivation", "activating", "pendingApproval", "failed:notInApplications"}) {
        auto shown = show(wire);
        settle(600ms);
        // The colon in a state such as failed:notInApplications is replaced by a hyphen, since not
        // every file system accepts colons in names.
        saveScreenshot(window.get(), shotName(QStringLiteral("sysex-dialog"), QString(wire).replace(u':', u'-')));
        closeDialog();
        settle();
    }
}

INSTANTIATE_SCREEN_VARIANTS(SysexDialogScreenshotTest);

TEST_F(SysexDialogTest, ASettingsPaneThatNothingOpensTellsTheUser) {
    // Replaces the fixture's recording opener with the real hooks, so requests now travel on to
    // the desktop recorders below.
    installConnectionUi();
    auto toast = [this] {
        auto* card = qobject_cast<AppToastCard*>(host->toastCard());
        return card ? card->title() : QString();
    };
    {
        // This recorder reports that nothing could open the address, which must produce a toast.
        // Its scope ends before the second recorder takes over, and the toast is removed so the
        // later emptiness check cannot see the old one.
        UrlRecorder desktop(false);
        ConnectionUi::openExternal(QString::fromLatin1(SystemExtensionService::kNetworkExtensionPane));
        EXPECT_EQ(desktop.opened.size(), 1);
        EXPECT_EQ(toast(), appText("profile.website.failed"));
        host->removeToast(host->toastCard());
    }
    UrlRecorder desktop;
    ConnectionUi::openExternal(QString::fromLatin1(SystemExtensionService::kApplicationsFolder));
    EXPECT_EQ(desktop.opened.size(), 1);
    EXPECT_TRUE(toast().isEmpty()) << "a pane that opened says nothing";
}
