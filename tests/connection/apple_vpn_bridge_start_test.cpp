/*
 * Checks how the Apple VPN bridge carries a start request to the native side and how an attempt
 * ends. A start finds the working directory, merges the configuration, then calls compat.start in
 * system-proxy mode, or tun.isInstalled, tun.install and tun.start in TUN mode. Connected comes
 * from a native event, and a failed start shows error for 800 ms before disconnected. Tests script
 * the native methods before start(), move fake time, then read the recorded statuses, failures,
 * calls and log. A newer start or a stop keeps an older attempt's late answers from changing the
 * status.
 */
#include "api/rule_set_service_interface.h"
#include "bridge_fixture.h"
#include "core/app_paths.h"
#include "core/app_translations.h"
#include "core/service_registry.h"

#include <QFile>

namespace {

using S = VpnStatus;

// Plays the rule set service with one fixed path, so a test can tell whether the bridge took its
// working directory from the registry or asked the native side.
class FixedRuleSetDir final : public RuleSetServiceInterface {
public:
    explicit FixedRuleSetDir(QString path) : m_path(std::move(path)) {}
    QCoro::Task<QString> coreWorkingDir() override { co_return QString(m_path); }
    QString m_path;
};

// The configuration crosses to the native side as JSON text in the `configJson` argument; parsing
// it back lets tests compare single fields instead of the exact text.
WireJson configOf(const FakeNativeHost::Call& call) {
    return parseWire(call.args.value("configJson").toString().toUtf8());
}

}  // namespace

TEST_F(BridgeTest, ASystemProxyStartHandsTheMergedConfigAndPortToCompatStart) {
    auto started = start(TunnelMode::systemProxy);
    EXPECT_TRUE(started->isDone());
    ASSERT_EQ(calls("compat.start"), 1);
    const FakeNativeHost::Call call = host.callsTo(kApple, "compat.start").first();
    EXPECT_EQ(call.args.value("port"), QVariant(2080));
    EXPECT_EQ(call.args.value("ipv6"), QVariant(false));
    EXPECT_FALSE(call.args.contains("ruleSetFiles"));
    const WireJson config = configOf(call);
    EXPECT_EQ(config["inbounds"][0]["type"], "mixed");
    EXPECT_EQ(config["outbounds"][0]["type"], "sealed");
    EXPECT_EQ(calls("tun.isInstalled"), 0);
    EXPECT_FALSE(bridge->isWatchdogArmed()) << "system-proxy mode has no watchdog";
    EXPECT_EQ(statuses, QList<S>{S::connecting}) << "the bridge never sets connected itself";

    event("connecting");
    event("connected");
    // Connecting appears twice: the bridge sets it when the attempt begins, and the native event
    // reports it again. Repeated statuses are passed on, not merged.
    EXPECT_EQ(statuses, (QList<S>{S::connecting, S::connecting, S::connected}));
    EXPECT_TRUE(bridge->isTamperCheckRunning());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(BridgeTest, ATunStartProbesInstallsAndStartsUnderTheWatchdog) {
    auto started = start(TunnelMode::tun);
    EXPECT_TRUE(started->isDone());
    QStringList order;
    // Only calls on the Apple channel count for the order, since the start also asks for
    // core.workingDir on another channel.
    for (const FakeNativeHost::Call& call : host.calls())
        if (call.channel == kApple) order << call.method;
    EXPECT_EQ(order, (QStringList{"tun.isInstalled", "tun.install", "tun.start"}));
    EXPECT_TRUE(host.callsTo(kApple, "tun.isInstalled").first().args.isEmpty());
    EXPECT_EQ(configOf(host.callsTo(kApple, "tun.start").first())["inbounds"][0]["type"], "tun");
    // The native start has returned, but the tunnel is not up yet; the watchdog stays armed until
    // the connected event below.
    EXPECT_TRUE(bridge->isWatchdogArmed());
    EXPECT_TRUE(bridge->canCancel());

    event("connected");
    EXPECT_FALSE(bridge->isWatchdogArmed());
    EXPECT_EQ(statuses.last(), S::connected);
    EXPECT_FALSE(bridge->isTamperCheckRunning()) << "TUN mode has no tamper check";
}

TEST_F(BridgeTest, KnownNativeCodesBecomeTheirFailureKindsAndTheAttemptEndsInErrorThenDisconnected) {
    struct Case {
        const char* code;
        TunFailureKind kind;
    };
    const Case cases[] = {
        {"tun_sysex_approval", TunFailureKind::sysexApprovalRequired},
        {"tun_sysex_reboot", TunFailureKind::sysexRebootRequired},
        {"tun_sysex_not_in_apps", TunFailureKind::sysexBlocked},
        {"tun_sysex_policy", TunFailureKind::sysexBlocked},
        {"tun_sysex_signature", TunFailureKind::sysexBlocked},
        {"tun_sysex_unknown", TunFailureKind::sysexBlocked},
        {"tun_provider_launch", TunFailureKind::providerLaunchFailed},
        {"tun_permission_denied", TunFailureKind::permissionDenied},
        {"tun_profile_invalid", TunFailureKind::profileInvalid},
    };
    for (const Case& c : cases) {
        // Each code is raised from both calls, because the mapping must not depend on which step
        // of the start failed.
        for (const char* method : {"tun.install", "tun.start"}) {
            SCOPED_TRACE(std::string(c.code) + " from " + method);
            host.fail(kApple, method, c.code, "native text");
            statuses.clear();
            failures.clear();
            auto started = start(TunnelMode::tun);
            ASSERT_EQ(failures.size(), 1);
            // A known code is reported by its kind alone: the native text goes to the log and not
            // into the failure, and the third field is false because this is a TUN start.
            EXPECT_EQ(failures[0], (TunFailure{c.kind, std::nullopt, false, std::nullopt}));
            EXPECT_EQ(statuses, (QList<S>{S::connecting, S::error}));
            // Error has to stay visible for 800 ms, so it is still the status at 799 ms and gives
            // way to disconnected one millisecond later.
            advance(799ms);
            EXPECT_EQ(statuses.last(), S::error);
            advance(1ms);
            EXPECT_EQ(statuses.last(), S::disconnected);
            EXPECT_TRUE(started->isDone());
            EXPECT_TRUE(warnings().contains(QString("[W] apple vpn start failed: ") + c.code + " native text"));
            // Puts back a plain success for this method. Without it a failing tun.install would
            // end the next pass before it reached tun.start.
            host.answer(kApple, method, QVariant());
        }
    }
    EXPECT_EQ(calls("tun.lastDisconnectError"), 0) << "a known code fetches no core error";
}

TEST_F(BridgeTest, AnUnknownCodeOfCompatStartCarriesItsMessageAndTheCompatFlag) {
    // This code has no failure kind of its own, so the failure becomes startFailed and carries the
    // native message, with the third field true for a compat start.
    host.fail(kApple, "compat.start", "compat_port_unavailable", "127.0.0.1:2080 cannot be bound");
    host.answer(kApple, "tun.lastDisconnectError", "bind: address already in use");
    auto started = start(TunnelMode::systemProxy);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0],
              (TunFailure{TunFailureKind::startFailed, QString("127.0.0.1:2080 cannot be bound"), true, std::nullopt}));
    EXPECT_EQ(calls("tun.lastDisconnectError"), 1);
    TaskProbe<std::optional<QString>> coreError(bridge->lastCoreError());
    settle();
    EXPECT_EQ(coreError.result(), QString("bind: address already in use")) << "the fetched error replaces the message";
    advance(800ms);
    EXPECT_EQ(statuses, (QList<S>{S::connecting, S::error, S::disconnected}));
}

TEST_F(BridgeTest, TheLastCoreErrorIsTheMessageUntilTheFetchAnswersAndTheReaderWaitsAtMostTwoSeconds) {
    host.fail(kApple, "tun.start", "tun_core_exit", "core exited with 1");
    // The fetch of the core's own error never answers, so the only text at hand is the message
    // that came with the failed tun.start.
    host.hang(kApple, "tun.lastDisconnectError");
    auto started = start(TunnelMode::tun);
    TaskProbe<std::optional<QString>> coreError(bridge->lastCoreError());
    // The reader is still waiting at 1,999 ms. At 2,000 ms it gives up on the fetch and returns
    // the message it already has, so a silent native side cannot block it for good.
    advance(1999ms);
    EXPECT_FALSE(coreError.isDone());
    advance(1ms);
    EXPECT_EQ(coreError.result(), QString("core exited with 1"));
}

TEST_F(BridgeTest, AHelperThatNeedsApprovalAsksTheUserInsteadOfAFailure) {
    QStringList asked;
    ConnectionUi::setQuestionPresenter([&asked](QString title, QString message, std::optional<QString> confirm) {
        asked << title << message << confirm.value_or("-");
        // Plays a user who confirms; that answer is what leads to the settings address being
        // opened below.
        return answerWith(true);
    });
    QStringList opened;
    ConnectionUi::setUrlOpener([&opened](const QString& url) {
        opened << url;
        return true;
    });
    host.fail(kApple, "compat.start", "compat_helper_requires_approval", "helper not allowed");
    auto started = start(TunnelMode::systemProxy);
    EXPECT_EQ(asked, (QStringList{appText("compat.helper.requires_approval.title"),
                                  appText("compat.helper.requires_approval.body"),
                                  appText("compat.helper.requires_approval.open")}));
    EXPECT_EQ(opened, QStringList{"x-apple.systempreferences:com.apple.LoginItems-Settings.extension"});
    // This code is answered with the question alone, so no failure is reported, yet the attempt
    // still runs through error to disconnected like other failed starts.
    EXPECT_TRUE(failures.isEmpty());
    advance(800ms);
    EXPECT_EQ(statuses, (QList<S>{S::connecting, S::error, S::disconnected}));
}

TEST_F(BridgeTest, AProfileProbeSlowerThanTenSecondsFailsTheStart) {
    // An answer after 11 s is one second past the probe's ten-second limit, so it arrives when the
    // attempt has already failed.
    host.answer(kApple, "tun.isInstalled", true, 11s);
    auto started = start(TunnelMode::tun);
    advance(9999ms);
    EXPECT_TRUE(failures.isEmpty());
    advance(1ms);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0], (TunFailure{TunFailureKind::startFailed, QString("ne_probe_timeout"), false, std::nullopt}));
    EXPECT_TRUE(warnings().contains("[W] apple vpn: tun.isInstalled probe timed out — NE unresponsive"));
    EXPECT_EQ(calls("tun.install"), 0);
    advance(800ms);
    EXPECT_EQ(statuses, (QList<S>{S::connecting, S::error, S::disconnected}));
    // The clock now stands at 12.8 s (10 s, 800 ms and 2 s), past the probe's answer at 11 s, so
    // the late reply has had its chance to continue the start.
    advance(2s);
    EXPECT_EQ(calls("tun.install"), 0) << "the late answer starts nothing";
}

TEST_F(BridgeTest, AnInstallOrStartPendingForThirtySecondsIsLoggedOnce) {
    host.answer(kApple, "tun.install", QVariant(), 40s);
    auto started = start(TunnelMode::tun);
    // While the install is pending the attempt cannot be cancelled. That changes at 40 s, when the
    // install answers, and not at 30 s, when the warning is logged.
    EXPECT_FALSE(bridge->canCancel());
    advance(30s);
    EXPECT_EQ(warnings().filter("tun install/start pending >30s — NE session manager wedged?").size(), 1);
    advance(10s);
    EXPECT_TRUE(bridge->canCancel());
    // Another minute would show a second warning if the 30-second check repeated or outlived the
    // finished install.
    advance(60s);
    EXPECT_EQ(warnings().filter("tun install/start pending").size(), 1);
}

TEST_F(BridgeTest, OverlappingAttemptsDropTheOlderOnesResultsAndStopItsLateTunnel) {
    // The first attempt's start call returns after the second attempt began.
    host.answer(kApple, "tun.start", QVariant(), 5s);
    auto first = start(TunnelMode::tun);
    // The first call is already out and keeps its 5 s delay; the new script applies to the second
    // attempt, whose start therefore returns first.
    host.answer(kApple, "tun.start", QVariant());
    auto second = start(TunnelMode::tun);
    EXPECT_EQ(calls("tun.stop"), 0);
    advance(5s);
    EXPECT_EQ(calls("tun.stop"), 1) << "the older start sends its stop without waiting";
    EXPECT_TRUE(failures.isEmpty());

    // An older attempt's start error is dropped silently.
    host.fail(kApple, "tun.install", "tun_provider_launch", "late", 5s);
    auto third = start(TunnelMode::tun);
    host.answer(kApple, "tun.install", QVariant());
    auto fourth = start(TunnelMode::tun);
    // Taken before the third attempt's install error arrives, so the comparison below shows that
    // the error of a replaced attempt is not even logged.
    const qsizetype before = warnings().size();
    advance(5s);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(warnings().size(), before);
    EXPECT_EQ(statuses.last(), S::connecting);
}

TEST_F(BridgeTest, AStopDuringTheInstallSendsNoStartAndAStopDuringTheStartStopsOnceMore) {
    host.answer(kApple, "tun.install", QVariant(), 5s);
    auto first = start(TunnelMode::tun);
    TaskProbe<void> stopped(bridge->stop());
    settle();
    // No start call went out, so no end of the stop will be reported: it ends at once.
    EXPECT_EQ(statuses.mid(statuses.size() - 2), (QList<S>{S::disconnecting, S::disconnected}));
    EXPECT_EQ(calls("tun.stop"), 1);
    // The install answers now, but the stop has already ended the attempt, so it goes no further
    // and tun.start is not called.
    advance(5s);
    EXPECT_EQ(statuses.last(), S::disconnected);
    EXPECT_EQ(calls("tun.start"), 0);
    EXPECT_EQ(calls("tun.stop"), 1) << "start sends no stop of its own";

    // The install answers at once this time, so the attempt gets as far as tun.start and is
    // stopped while that call is open.
    host.answer(kApple, "tun.install", QVariant());
    host.answer(kApple, "tun.start", QVariant(), 5s);
    auto second = start(TunnelMode::tun);
    TaskProbe<void> stoppedAgain(bridge->stop());
    settle();
    // The total is two: one stop from the first half and one sent by this stop() while the start
    // is still pending. The start that returns 5 s later could leave a tunnel up, which is why a
    // third follows.
    EXPECT_EQ(calls("tun.stop"), 2);
    advance(5s);
    EXPECT_EQ(calls("tun.stop"), 3) << "the returning start stops once more";
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(BridgeTest, AnAttemptStoppedBeforeItsStartCallStaysDisconnectedWhateverItsProbeOrInstallAnswersLate) {
    struct Case {
        const char* name;
        const char* method;
        bool hangs;
    };
    const Case cases[] = {
        {"the profile probe times out", "tun.isInstalled", true},
        {"the profile probe fails", "tun.isInstalled", false},
        {"the install fails", "tun.install", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Running the fixture's own cleanup and setup here gives each case a new start inside one
        // test. The framework calls TearDown() once more after the last case, so the pair has to
        // bear being repeated.
        TearDown();
        SetUp();
        statuses.clear();
        failures.clear();
        if (c.hangs) {
            host.hang(kApple, c.method);
        } else {
            host.fail(kApple, c.method, "tun_start_failed", "the extension went away", 3s);
        }
        auto started = start(TunnelMode::tun);
        TaskProbe<void> stopped(bridge->stop());
        settle();
        ASSERT_EQ(statuses.last(), S::disconnected);
        // Twelve seconds cover both kinds of late ending: the scripted failures at 3 s and the
        // probe's own limit at 10 s for the case that hangs.
        advance(12s);
        EXPECT_EQ(statuses.last(), S::disconnected);
        EXPECT_FALSE(statuses.contains(S::error));
        EXPECT_TRUE(failures.isEmpty());
        EXPECT_EQ(calls("tun.start"), 0);
    }
}

TEST_F(BridgeTest, StopFailuresAreOnlyLoggedAndTheStatusStaysDisconnecting) {
    auto started = start(TunnelMode::systemProxy);
    event("connected");
    host.fail(kApple, "compat.stop", "helper_unavailable", "gone");
    TaskProbe<void> stopped(bridge->stop());
    settle();
    EXPECT_TRUE(stopped.isDone());
    EXPECT_TRUE(warnings().contains("[W] apple vpn stop failed: helper_unavailable gone"));
    // The native stop had failed, so no event reports the end, and the bridge does not invent one:
    // the status is the same ten seconds later. Compare a stop before any start call, which goes
    // to disconnected at once.
    EXPECT_EQ(statuses.last(), S::disconnecting);
    advance(10s);
    EXPECT_EQ(statuses.last(), S::disconnecting);
}

TEST_F(BridgeTest, TheWorkingDirectoryComesFromTheRuleSetServiceThenTheNativeSideThenTheSupportDirectory) {
    {
        FixedRuleSetDir ruleSets(support.path() + "/rules-dir");
        // The registry takes a shared pointer, but the object lives on the stack, so the deleter
        // does nothing. The entry has to be removed before this block ends, or the registry would
        // keep a dangling pointer.
        ServiceRegistry::instance().put<RuleSetServiceInterface>(
            std::shared_ptr<RuleSetServiceInterface>(&ruleSets, [](RuleSetServiceInterface*) {}));
        auto started = start(TunnelMode::systemProxy);
        ServiceRegistry::instance().remove<RuleSetServiceInterface>();
        EXPECT_EQ(host.callsTo(kVpn, "core.workingDir").size(), 0);
        // Cached for the bridge's lifetime.
        auto again = start(TunnelMode::systemProxy);
        EXPECT_EQ(host.callsTo(kVpn, "core.workingDir").size(), 0);
    }

    // The directory is remembered per bridge, so a new bridge is needed to make the lookup run
    // again. The old one is destroyed before its successor is made.
    bridge.reset();
    makeBridge();
    auto asked = start(TunnelMode::systemProxy);
    EXPECT_EQ(host.callsTo(kVpn, "core.workingDir").size(), 1);
    EXPECT_TRUE(QDir(workingDir).exists()) << "the answered directory is made";

    bridge.reset();
    makeBridge();
    host.fail(kVpn, "core.workingDir", "IO_ERROR", "no");
    failures.clear();
    auto fallback = start(TunnelMode::systemProxy);
    EXPECT_TRUE(failures.isEmpty()) << "the support directory serves";
    // Four starts so far: two with the rule set service's directory, one with the native answer
    // and one with the support directory. The failing start below adds none, so the count stays at
    // four.
    EXPECT_EQ(calls("compat.start"), 4);

    bridge.reset();
    makeBridge();
    // The native call still fails from the step above and no rule set service is registered, so
    // with the support directory gone the lookup has no source left.
    AppPaths::setApplicationSupportUnavailableForTesting(true);
    auto failing = start(TunnelMode::systemProxy);
    AppPaths::setApplicationSupportUnavailableForTesting(false);
    EXPECT_TRUE(log.lines().filter("[E] apple vpn: basePath resolution failed").size() == 1);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0], (TunFailure{TunFailureKind::startFailed, std::nullopt, true, std::nullopt}));
    EXPECT_EQ(calls("compat.start"), 4);
    advance(800ms);
    EXPECT_EQ(statuses.last(), S::disconnected);
}

TEST_F(BridgeTest, AConfigurationThatCannotBeMergedFailsTheStartWithItsReason) {
    // The text is valid JSON but an array, while a configuration has to be an object, so the merge
    // fails before the profile probe goes out.
    auto started = start(TunnelMode::tun, "[1, 2]");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0], (TunFailure{TunFailureKind::startFailed, std::nullopt, false, std::nullopt}));
    EXPECT_EQ(warnings().filter("apple vpn config merge failed").size(), 1);
    TaskProbe<std::optional<QString>> coreError(bridge->lastCoreError());
    // The failure itself carries no message; the reason is read through lastCoreError(). The
    // assertion also guards the dereference on the next line.
    ASSERT_TRUE(coreError.result().has_value());
    EXPECT_TRUE(coreError.result()->startsWith("config merge: "));
    EXPECT_EQ(calls("tun.isInstalled"), 0);
}

TEST_F(BridgeTest, LocalRuleSetsTravelInTheTunStartUnderTheirBaseNames) {
    ASSERT_TRUE(QDir().mkpath(workingDir + "/sets"));
    QFile file(workingDir + "/sets/geosite-cn.srs");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SRS-BYTES");
    file.close();
    QFile outside(support.path() + "/secret.srs");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("not for the tunnel");
    outside.close();
    const QString base = QString(R"({"outbounds":[],"route":{"rule_set":[
        {"tag":"geosite-cn","type":"local","format":"binary","path":"sets/geosite-cn.srs"},
        {"tag":"escape","type":"local","format":"binary","path":"../secret.srs"},
        {"tag":"remote","type":"remote","url":"https://rules.example/x.srs"}],
        "rules":[{"rule_set":"geosite-cn","outbound":"direct"},{"rule_set":["escape"],"outbound":"direct"}]}})");
    auto started = start(TunnelMode::tun, base);
    ASSERT_EQ(calls("tun.start"), 1);
    const FakeNativeHost::Call call = host.callsTo(kApple, "tun.start").first();
    const QVariantMap files = call.args.value("ruleSetFiles").toMap();
    // Only the local set inside the working directory contributes bytes. The remote set has no
    // file to send, and the escaping one is already gone.
    EXPECT_EQ(files.keys(), QStringList{"geosite-cn.srs"});
    EXPECT_EQ(files.value("geosite-cn.srs").toByteArray(), QByteArray("SRS-BYTES"));
    const WireJson config = configOf(call);
    // The merge dropped the set whose path leads outside the working
    // directory; what remains is sent under its base name.
    EXPECT_EQ(config["route"]["rule_set"].size(), 2u);
    // The path "sets/geosite-cn.srs" is cut to its base name so that it matches the key under
    // which the bytes travel in `ruleSetFiles`.
    EXPECT_EQ(config["route"]["rule_set"][0]["path"], "geosite-cn.srs");
    EXPECT_EQ(config["route"]["rules"], WireJson::parse(R"([{"rule_set":"geosite-cn","outbound":"direct"}])"))
        << "the rule on the escaping set went with it";
    EXPECT_EQ(warnings().filter("rule_set: escape missing at " + workingDir + "/../secret.srs, dropping").size(), 1);
}

TEST_F(BridgeTest, ARuleSetFileThatCannotBeReadIsPrunedAndTheTunnelStartsWithoutIt) {
    ASSERT_TRUE(QDir().mkpath(workingDir + "/sets"));
    // The merge sees a file, the read fails: a directory of that name.
    ASSERT_TRUE(QDir().mkpath(workingDir + "/sets/broken.srs"));
    const QString base = QString(R"({"outbounds":[],"route":{"rule_set":[
        {"tag":"broken","type":"local","format":"binary","path":"sets/broken.srs"}],
        "rules":[{"rule_set":"broken","outbound":"direct"},{"action":"sniff"}]}})");
    auto started = start(TunnelMode::tun, base);
    ASSERT_EQ(calls("tun.start"), 1);
    const FakeNativeHost::Call call = host.callsTo(kApple, "tun.start").first();
    // With no file left to send the argument is absent, not an empty map. The configuration
    // follows the same rule: once its last entry is pruned, `rule_set` is removed altogether.
    EXPECT_FALSE(call.args.contains("ruleSetFiles"));
    const WireJson config = configOf(call);
    EXPECT_FALSE(config["route"].contains("rule_set"));
    // The rule that names the pruned set goes with it, as it would refer to a set that no longer
    // exists; the sniff rule names no set and stays.
    EXPECT_EQ(config["route"]["rules"], WireJson::parse(R"([{"action":"sniff"}])"));
    EXPECT_EQ(warnings().filter("rule_set: read \"sets/broken.srs\" failed, pruning broken (").size(), 1);
    EXPECT_TRUE(failures.isEmpty());
}
