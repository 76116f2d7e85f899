/*
 * Checks the service that tracks the system extension's state, without any window. State enters by
 * three routes: wire strings applied directly, events on the native channel, and answers to the
 * status and activate calls. The tests then watch what follows from a change, such as a toast, a
 * log line or the decision of the readiness gate. The native host, clock, lifecycle and toast
 * overlay are fakes, and the dialog is replaced by a coroutine that ends after a set fake delay.
 */
#include "connection/system_extension_service.h"
#include "connection/connection_ui_hooks.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/service_registry.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_native_host.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr char kApple[] = "vesk/apple_vpn";
constexpr char kSysex[] = "vesk/apple_vpn/sysex";

// Captures toasts by installing itself as the global overlay finder for as long as it lives; the
// destructor clears the finder so it cannot return a dead recorder. Each insertion hands back the
// same member object as its handle, which stays valid because the recorder owns it.
class ToastRecorder final : public AppToastOverlay {
public:
    ToastRecorder() {
        AppToast::setOverlayFinder([this](const QObject*) -> AppToastOverlay* { return this; });
    }
    ~ToastRecorder() override { AppToast::setOverlayFinder({}); }
    QObject* insertToast(const QString& text, AppToastType type, AppToastVisibility*) override {
        shown << std::make_pair(text, type);
        return &m_entry;
    }
    void removeToast(QObject*) override {}
    QList<std::pair<QString, AppToastType>> shown;

private:
    QObject m_entry;
};

// Plays a dialog that the user closes after the given delay. It sleeps on the timer service, so it
// ends only when the test advances the clock; an empty outcome stands for closing without a
// choice.
QCoro::Task<std::optional<SysexGateOutcome>> answerAfter(std::chrono::milliseconds delay,
                                                         std::optional<SysexGateOutcome> outcome) {
    co_await TimerService::instance().sleepFor(delay);
    co_return outcome;
}

// The lifecycle is registered before the service is initialised, and the service is closed before
// the lifecycle is removed again, so it is available for the service's whole active period. The
// clock comes first among the members because the log capture is constructed from it.
class SysexTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConnectionUi::resetForTesting();
        ServiceRegistry::instance().put<AppLifecycle>(lifecycle);
        service.onInit();
    }
    void TearDown() override {
        service.onClose();
        ServiceRegistry::instance().remove<AppLifecycle>();
        ConnectionUi::resetForTesting();
    }
    void settle() { time->advance(0ms); }

    ScopedFakeTime time;
    LogCapture log{*time};
    FakeNativeHost host;
    ToastRecorder toasts;
    std::shared_ptr<FakeAppLifecycle> lifecycle = std::make_shared<FakeAppLifecycle>();
    SystemExtensionService service;
};

}  // namespace

TEST_F(SysexTest, WireStatesAreReadExactlyAndAnUnknownOneChangesNothing) {
    struct Case {
        const char* wire;
        SysexStatus state;
        std::optional<SysexFailureKind> kind;
    };
    // Only the part between the first and second colon selects the failure kind, so
    // notInApplications:extra still matches; an absent or unfamiliar kind becomes unknown. The two
    // states after the failures also show that leaving failed clears the kind.
    const Case cases[] = {
        {"notBundled", SysexStatus::notBundled, std::nullopt},
        {"activating", SysexStatus::activating, std::nullopt},
        {"pendingApproval", SysexStatus::pendingApproval, std::nullopt},
        {"needsReboot", SysexStatus::needsReboot, std::nullopt},
        {"failed:forbiddenByPolicy", SysexStatus::failed, SysexFailureKind::forbiddenByPolicy},
        {"failed:notInApplications:extra", SysexStatus::failed, SysexFailureKind::notInApplications},
        {"failed", SysexStatus::failed, SysexFailureKind::unknown},
        {"failed:somethingNew", SysexStatus::failed, SysexFailureKind::unknown},
        {"installed", SysexStatus::installed, std::nullopt},
        {"needsActivation", SysexStatus::needsActivation, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service.applyWireState(c.wire), c.state) << c.wire;
        EXPECT_EQ(service.state(), c.state) << c.wire;
        EXPECT_EQ(service.failureKind(), c.kind) << c.wire;
    }
    // Starts from a failure with a specific kind, so that a change to either the state or the kind
    // by an unknown string would be noticed.
    service.applyWireState("failed:invalidSignature");
    int changed = 0;
    // Serves as the connection's context: when it goes out of scope the connection ends, and the
    // lambda can no longer touch the local counter during teardown.
    QObject listening;
    QObject::connect(&service, &SystemExtensionService::stateChanged, &listening, [&changed] { ++changed; });
    // Matching is case sensitive and the empty string is no state either. An unknown value is
    // logged and the call returns the state already held.
    for (const char* unknown : {"Installed", "INSTALLED", "", "ready"}) {
        EXPECT_EQ(service.applyWireState(unknown), SysexStatus::failed) << unknown;
        EXPECT_TRUE(log.lines().contains(QString("[W] sysex: unknown wire state \"") + unknown + "\""));
    }
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(service.failureKind(), SysexFailureKind::invalidSignature);
}

TEST_F(SysexTest, TheEventChannelAndTheTwoCallsFeedTheState) {
    EXPECT_TRUE(host.isListening(kSysex));
    host.emitEvent(kSysex, "pendingApproval");
    EXPECT_EQ(service.state(), SysexStatus::pendingApproval);
    host.emitEvent(kSysex, QVariant());
    EXPECT_EQ(service.state(), SysexStatus::pendingApproval) << "none counts as empty: unknown";
    host.emitError(kSysex, "broken", "gone");
    EXPECT_EQ(log.lines().filter("[W] sysex state channel error: broken: gone").size(), 1);

    host.answer(kApple, "sysex.status", "needsReboot");
    EXPECT_EQ(runTask(service.refreshState()), SysexStatus::needsReboot);
    // A failed status query returns the last known state and is only logged. A failed activation,
    // further down, also keeps the state but tells the user with an error toast, as the user is
    // waiting for that action.
    host.fail(kApple, "sysex.status", "x", "no answer");
    EXPECT_EQ(runTask(service.refreshState()), SysexStatus::needsReboot);
    EXPECT_EQ(log.lines().filter("[W] sysex.status failed: ").size(), 1);

    host.answer(kApple, "sysex.activate", "activating");
    EXPECT_EQ(runTask(service.activate()), SysexStatus::activating);
    EXPECT_TRUE(toasts.shown.isEmpty());
    host.fail(kApple, "sysex.activate", "sysex_request_failed", "denied");
    EXPECT_EQ(runTask(service.activate()), SysexStatus::activating);
    EXPECT_EQ(log.lines().filter("[W] sysex.activate failed: ").size(), 1);
    ASSERT_EQ(toasts.shown.size(), 1);
    EXPECT_EQ(toasts.shown[0], std::make_pair(appText("vpn.tun.macos.sysex.request_failed"), AppToastType::error));

    // Teardown closes the service again after this, so closing has to tolerate a second call.
    service.onClose();
    EXPECT_FALSE(host.isListening(kSysex));
}

TEST_F(SysexTest, AnApprovalIsToastedOnlyWhenNoDialogIsOpen) {
    service.applyWireState("pendingApproval");
    service.applyWireState("installed");
    ASSERT_EQ(toasts.shown.size(), 1);
    EXPECT_EQ(toasts.shown[0], std::make_pair(appText("vpn.tun.macos.sysex.approved.toast"), AppToastType::success));
    // Reaching installed from activating adds nothing: the count stays at the one toast from the
    // earlier pending approval.
    service.applyWireState("activating");
    service.applyWireState("installed");
    EXPECT_EQ(toasts.shown.size(), 1) << "only an approval that was pending";

    // With the dialog up the dialog itself closes; no toast.
    service.applyWireState("pendingApproval");
    // The gate asks for the current status and, while approval is pending, repeats the activation
    // request. Both answers must keep the state pending, or the gate would not reach the dialog.
    host.answer(kApple, "sysex.status", "pendingApproval");
    host.answer(kApple, "sysex.activate", "pendingApproval");
    ConnectionUi::setScreenCheck([] { return true; });
    ConnectionUi::setSysexDialogPresenter(
        [](SystemExtensionService&) { return answerAfter(5s, SysexGateOutcome::proceed); });
    TaskProbe<SysexGateOutcome> gate(service.ensureReady());
    settle();
    ASSERT_TRUE(service.isDialogOpen());
    // The approval arrives while the five second dialog is still open, so no toast is added. The
    // gate itself resolves only when the presenter's task ends.
    host.emitEvent(kSysex, "installed");
    EXPECT_EQ(toasts.shown.size(), 1);
    time->advance(5s);
    EXPECT_EQ(gate.result(), SysexGateOutcome::proceed);
    EXPECT_FALSE(service.isDialogOpen());
}

TEST_F(SysexTest, EnsureReadyProceedsWhenReadyAndOtherwiseLetsTheDialogDecide) {
    ConnectionUi::setScreenCheck([] { return true; });
    int shown = 0;
    // Counts the dialogs shown and closes each after one second without a result, which the gate
    // has to treat as abort.
    ConnectionUi::setSysexDialogPresenter([&shown](SystemExtensionService&) {
        ++shown;
        return answerAfter(1s, std::nullopt);
    });
    // A build without a bundled extension passes the gate just like an installed one, and neither
    // opens a dialog.
    for (const char* ready : {"installed", "notBundled"}) {
        host.answer(kApple, "sysex.status", ready);
        TaskProbe<SysexGateOutcome> gate(service.ensureReady());
        settle();
        EXPECT_EQ(gate.result(), SysexGateOutcome::proceed) << ready;
    }
    EXPECT_EQ(shown, 0);

    host.answer(kApple, "sysex.status", "needsActivation");
    TaskProbe<SysexGateOutcome> first(service.ensureReady());
    settle();
    EXPECT_EQ(shown, 1);
    // The first gate is still waiting on its dialog, so the second returns abort at once instead
    // of opening another or sharing the first one's result.
    TaskProbe<SysexGateOutcome> second(service.ensureReady());
    settle();
    EXPECT_EQ(second.result(), SysexGateOutcome::abort) << "a dialog is open already";
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(host.callsTo(kApple, "sysex.activate").size(), 0) << "only pending approval asks again";
    time->advance(1s);
    EXPECT_EQ(first.result(), SysexGateOutcome::abort) << "closed without a result";

    host.answer(kApple, "sysex.status", "pendingApproval");
    host.answer(kApple, "sysex.activate", "pendingApproval");
    // This is the second dialog of the test. Pending approval sends exactly one new activation
    // request before it, unlike needsActivation, which sent none.
    TaskProbe<SysexGateOutcome> pending(service.ensureReady());
    settle();
    EXPECT_EQ(host.callsTo(kApple, "sysex.activate").size(), 1);
    time->advance(1s);
    EXPECT_EQ(pending.result(), SysexGateOutcome::abort);

    // Without a screen to show the dialog on, the gate aborts immediately and the counter stays at
    // two.
    ConnectionUi::setScreenCheck([] { return false; });
    TaskProbe<SysexGateOutcome> noScreen(service.ensureReady());
    settle();
    EXPECT_EQ(noScreen.result(), SysexGateOutcome::abort);
    EXPECT_EQ(shown, 2);
}

TEST_F(SysexTest, AReturnToTheForegroundRechecksOnlyAPendingApproval) {
    // The native side would answer installed from the start, so the number of status calls, not
    // the state, shows whether a return to the foreground caused a check.
    host.answer(kApple, "sysex.status", "installed");
    service.applyWireState("installed");
    lifecycle->moveTo(AppLifecycleState::hidden);
    lifecycle->moveTo(AppLifecycleState::resumed);
    settle();
    EXPECT_TRUE(host.callsTo(kApple, "sysex.status").isEmpty());

    service.applyWireState("pendingApproval");
    // Going to the background asks nothing; the single query belongs to the resume. Its installed
    // answer completes a pending approval and therefore also brings the success toast.
    lifecycle->moveTo(AppLifecycleState::hidden);
    EXPECT_TRUE(host.callsTo(kApple, "sysex.status").isEmpty());
    lifecycle->moveTo(AppLifecycleState::resumed);
    settle();
    EXPECT_EQ(host.callsTo(kApple, "sysex.status").size(), 1);
    EXPECT_EQ(service.state(), SysexStatus::installed);
    EXPECT_EQ(toasts.shown.size(), 1) << "approved in the system settings meanwhile";
}
