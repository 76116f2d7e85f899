/*
 * Checks how the bridge watches a system-proxy connection for tampering and lets the app clear or
 * restore the proxy. The tests send native status events, script the answers of a fake host and
 * advance the time, then compare the published verdicts, statuses, toasts and host calls. A
 * connected event starts the periodic check, and a disconnect, a stop or a successful clear ends
 * it. Scripted answers and check functions must be in place before the event or wait that uses
 * them.
 */
#include "bridge_fixture.h"
#include "core/app_toast.h"
#include "core/app_translations.h"

namespace {

using S = VpnStatus;

// The list is taken by value, so the coroutine frame holds its own copy for as long as the task
// lives.
QCoro::Task<QStringList> listed(QStringList services) {
    co_return services;
}

// Only the pointer is copied into the frame, so the counter has to outlive the task.
QCoro::Task<> counted(int* checks) {
    ++*checks;
    co_return;
}

// Records the toasts instead of showing them.
class ToastRecorder final : public AppToastOverlay {
public:
    // The finder captures this, so it is valid only while the recorder lives; the destructor puts
    // an empty finder back.
    ToastRecorder() {
        AppToast::setOverlayFinder([this](const QObject*) -> AppToastOverlay* { return this; });
    }
    ~ToastRecorder() override { AppToast::setOverlayFinder({}); }
    QObject* insertToast(const QString& text, AppToastType type, AppToastVisibility*) override {
        shown << std::make_pair(text, type);
        // Each toast gets the same entry object, which the recorder owns, so the caller must not
        // delete it.
        return &m_entry;
    }
    void removeToast(QObject*) override {}
    QList<std::pair<QString, AppToastType>> shown;

private:
    QObject m_entry;
};

// The start task is kept in a member, so it outlives connectSystemProxy; a second connect in the
// same test replaces the probe of the first.
class TamperTest : public BridgeTest {
protected:
    void connectSystemProxy() {
        m_started = start(TunnelMode::systemProxy);
        event("connecting");
        event("connected");
    }
    std::unique_ptr<TaskProbe<void>> m_started;
    // Declared last, so it is destroyed first: the finder is reset before the start probe and the
    // base fixture go.
    ToastRecorder toasts;
};

}  // namespace

TEST_F(TamperTest, TheHelpersReportCountsOnlyOutsideTheWarmUpAndOnce) {
    // No tamper check has started since the bridge was made: counted.
    event("tampered");
    EXPECT_EQ(tamper, QList<bool>{true});
    ASSERT_EQ(toasts.shown.size(), 1);
    EXPECT_EQ(toasts.shown[0], std::make_pair(appText("vpn.compat.tampered.toast"), AppToastType::warning));
    event("tampered");
    EXPECT_EQ(tamper, QList<bool>{true}) << "a second report while the flag is set is ignored";
    EXPECT_EQ(statuses, QList<S>{}) << "a report is no status";

    // Emptied first, because the new attempt resets the flag without publishing a false, and the
    // list must stay empty until a report counts.
    tamper.clear();
    connectSystemProxy();
    EXPECT_EQ(bridge->warmUpChecks(), 2);
    EXPECT_FALSE(bridge->tampered());
    event("tampered");
    EXPECT_TRUE(tamper.isEmpty()) << "ignored during the warm-up";
    // Ends the warm-up by hand instead of waiting for its two checks.
    bridge->setWarmUpChecks(0);
    event("tampered");
    EXPECT_EQ(tamper, QList<bool>{true});
    EXPECT_EQ(statuses.last(), S::connected);
}

TEST_F(TamperTest, TheTimerRunsTheCheckEveryThreeSecondsFromConnectedUntilTheConnectionGoes) {
    int checks = 0;
    // The first function supplies the names that become the known services on connect, the second
    // is the check itself. Both are set before connecting because the services are read then.
    bridge->setTamperCheck({[] {
                                return listed({"Wi-Fi", "USB LAN"});
                            },
                            [&checks](QPointer<AppleVpnBridge>) { return counted(&checks); }});
    connectSystemProxy();
    EXPECT_TRUE(bridge->isTamperCheckRunning());
    EXPECT_EQ(bridge->knownServices(), (QSet<QString>{"Wi-Fi", "USB LAN"}));
    // The first check is due a full interval after connected: none at 2999 ms, one at 3000 ms, and
    // three at 9000 ms after six more seconds.
    advance(2999ms);
    EXPECT_EQ(checks, 0);
    advance(1ms);
    EXPECT_EQ(checks, 1);
    advance(6s);
    EXPECT_EQ(checks, 3);

    // The counting check never reports anything, so the verdict is set by hand to give the stop
    // something to clear.
    bridge->publishTampered(true);
    event("disconnecting");
    EXPECT_FALSE(bridge->isTamperCheckRunning());
    EXPECT_TRUE(bridge->knownServices().isEmpty());
    EXPECT_EQ(tamper, (QList<bool>{true, false})) << "a stop clears a set verdict";
    // Nine seconds would hold three more checks if the timer still ran.
    advance(9s);
    EXPECT_EQ(checks, 3);
}

TEST_F(TamperTest, ClearAndRestoreActOnlyOnAConnectedSystemProxyAttempt) {
    // While connecting, and in TUN mode, they send nothing.
    m_started = start(TunnelMode::systemProxy);
    TaskProbe<void> early(bridge->clearProxy());
    settle();
    auto tun = start(TunnelMode::tun);
    event("connected");
    TaskProbe<void> tunClear(bridge->clearProxy());
    TaskProbe<void> tunRestore(bridge->restoreProxy());
    settle();
    EXPECT_EQ(calls("compat.clearProxy"), 0);
    EXPECT_EQ(calls("compat.restoreProxy"), 0);

    connectSystemProxy();
    // Drops what the earlier attempts published, so the list holds only the effects of the clear
    // and the restore.
    tamper.clear();
    TaskProbe<void> cleared(bridge->clearProxy());
    settle();
    EXPECT_EQ(calls("compat.clearProxy"), 1);
    EXPECT_FALSE(bridge->isTamperCheckRunning());
    EXPECT_EQ(tamper, QList<bool>{true}) << "the banner offers the restore";
    // The published value and the flag differ here: listeners are told true, while the bridge
    // itself has found no tampering.
    EXPECT_FALSE(bridge->tampered());

    TaskProbe<void> restored(bridge->restoreProxy());
    settle();
    EXPECT_EQ(calls("compat.restoreProxy"), 1);
    EXPECT_EQ(tamper, (QList<bool>{true, false}));
    EXPECT_TRUE(bridge->isTamperCheckRunning());
    // The restore begins a fresh warm-up, as a new connection does.
    EXPECT_EQ(bridge->warmUpChecks(), 2);
}

TEST_F(TamperTest, RepairFailuresAreLoggedAndChangeNothing) {
    connectSystemProxy();
    host.fail(kApple, "compat.clearProxy", "helper_unavailable", "no helper");
    host.fail(kApple, "compat.restoreProxy", "compat_not_running", "no session");
    tamper.clear();
    TaskProbe<void> cleared(bridge->clearProxy());
    TaskProbe<void> restored(bridge->restoreProxy());
    settle();
    // The tasks finish normally: a native error ends up in the log and is not thrown at the
    // caller.
    EXPECT_TRUE(cleared.isDone());
    EXPECT_TRUE(restored.isDone());
    EXPECT_TRUE(warnings().contains("[W] clearProxy failed: helper_unavailable no helper"));
    EXPECT_TRUE(warnings().contains("[W] restoreProxy failed: compat_not_running no session"));
    EXPECT_TRUE(tamper.isEmpty());
    EXPECT_TRUE(bridge->isTamperCheckRunning());
}

TEST_F(TamperTest, AStopEndsTheCheckAndTheDisconnectOfASystemProxyAttemptIsPublishedAtOnce) {
    connectSystemProxy();
    TaskProbe<void> stopped(bridge->stop());
    settle();
    EXPECT_FALSE(bridge->isTamperCheckRunning());
    EXPECT_EQ(calls("compat.stop"), 1);
    event("disconnecting");
    event("disconnected");
    // Nothing is settled or advanced after the event, so the status cannot have waited for an
    // answer from the host.
    EXPECT_EQ(statuses.last(), S::disconnected);
    EXPECT_EQ(calls("tun.lastStopReason"), 0);
    EXPECT_EQ(calls("tun.lastDisconnectError"), 0) << "core errors are fetched for TUN connections";
}

TEST_F(TamperTest, ARepairThatFailsSaysWhyInAToast) {
    // An unavailable helper has one text for both calls; with another code the text depends on the
    // call, so compat_set_proxy_failed gives restore_failed or clear_failed.
    struct Case {
        const char* method;
        const char* code;
        const char* toast;
    };
    const Case cases[] = {
        {"compat.restoreProxy", "helper_unavailable", "vpn.compat.helper_unavailable"},
        {"compat.clearProxy", "helper_unavailable", "vpn.compat.helper_unavailable"},
        {"compat.restoreProxy", "compat_set_proxy_failed", "vpn.compat.restore_failed"},
        {"compat.clearProxy", "compat_set_proxy_failed", "vpn.compat.clear_failed"},
    };
    connectSystemProxy();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.code);
        toasts.shown.clear();
        host.fail(kApple, c.method, c.code, "no helper");
        TaskProbe<void> repairing(QLatin1String(c.method) == QLatin1String("compat.clearProxy")
                                      ? bridge->clearProxy()
                                      : bridge->restoreProxy());
        settle();
        EXPECT_TRUE(repairing.isDone());
        EXPECT_EQ(toasts.shown, (QList<std::pair<QString, AppToastType>>{{appText(c.toast), AppToastType::error}}));
        // Puts a plain success back, so each round has just one failing call.
        host.answer(kApple, c.method, QVariant());
    }
}

TEST_F(TamperTest, AHelperThatIsGoneIsNoticedAtTheNextCheckAndItsReturnClearsTheNotice) {
    int checks = 0;
    bridge->setTamperCheck(
        {[] { return listed({"Wi-Fi"}); }, [&checks](QPointer<AppleVpnBridge>) { return counted(&checks); }});
    QList<bool> lost;
    QObject::connect(bridge.get(), &AppleVpnBridge::helperLostChanges, [&lost](bool value) { lost << value; });
    host.answer(kApple, "helper.status", "enabled");
    connectSystemProxy();
    advance(3000ms);
    EXPECT_EQ(calls("helper.status"), 1) << "each check asks";
    EXPECT_TRUE(lost.isEmpty());

    // Only the answer changes, no event is sent, so the loss can be noticed only by the check at 6
    // s.
    host.answer(kApple, "helper.status", "notFound");
    advance(3000ms);
    EXPECT_EQ(lost, QList<bool>{true}) << "no warm-up for a helper that is gone";
    EXPECT_TRUE(bridge->helperLost());
    EXPECT_TRUE(
        warnings().contains("[W] [proxy-check] the privileged helper is not running (helper.status: notFound)"));
    advance(3000ms);
    EXPECT_EQ(lost, QList<bool>{true}) << "told once";
    EXPECT_EQ(checks, 3) << "the proxy check goes on";

    host.answer(kApple, "helper.status", "enabled");
    advance(3000ms);
    EXPECT_EQ(lost, (QList<bool>{true, false}));

    // A stop while it is gone clears the notice with the connection.
    host.answer(kApple, "helper.status", "notFound");
    // The fifth check reports the loss again, and the stop then adds the closing false, which
    // makes four entries.
    advance(3000ms);
    TaskProbe<void> stopping(bridge->stop());
    settle();
    EXPECT_EQ(lost, (QList<bool>{true, false, true, false}));
    // A native side that does not answer the question is no lost helper.
    host.notImplemented(kApple, "helper.status");
    connectSystemProxy();
    // Two more checks ask and get no implementation; the list stays at four entries.
    advance(6000ms);
    EXPECT_EQ(lost.size(), 4);
}
