/*
 * Checks how the bridge decides that a connect attempt has succeeded, stalled or failed, and how
 * it explains a tunnel that stopped. The tests script the fake host's answers, start an attempt,
 * send status events and advance the time up to and past each limit. A TUN attempt that gets no
 * event is judged by a watchdog, which asks the native side for status, core logs and a probe.
 * Stop events are treated differently before progress, after progress and once connected, and
 * system-proxy attempts follow shorter rules than TUN ones. Statuses, failures, log lines and host
 * calls are what the tests compare.
 */
#include "bridge_fixture.h"

namespace {
using S = VpnStatus;
}  // namespace

TEST_F(BridgeTest, TheWatchdogAdoptsATunnelTheExtensionReportsConnected) {
    // No connected event is sent in this test, so only the watchdog's own question can move the
    // status on.
    host.answer(kApple, "tun.status", "connected");
    auto started = start(TunnelMode::tun);
    // The watchdog fires at 30 s: 29999 ms leaves the attempt connecting, one more millisecond
    // adopts the tunnel.
    advance(29999ms);
    EXPECT_EQ(statuses.last(), S::connecting);
    advance(1ms);
    EXPECT_EQ(statuses.last(), S::connected);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_TRUE(warnings().contains("[W] watchdog: NE reports connected but no event arrived — adopting"));
    EXPECT_EQ(calls("tun.probeDiag"), 0);
    EXPECT_EQ(calls("tun.stop"), 0);
}

TEST_F(BridgeTest, AProviderStillAliveGetsSixtySecondsMoreOnceAndThenTheAttemptFails) {
    host.answer(kApple, "tun.status", "reasserting");
    // Text in the core ring is what counts as a provider still alive. The next test leaves the
    // ring without text and gets no extension.
    host.answer(kApple, "tun.recentCoreLogs", "dial tcp: i/o timeout\nretrying");
    auto started = start(TunnelMode::tun);
    advance(30s);
    EXPECT_TRUE(warnings().contains("[W] apple vpn connect slow — provider alive at 30s, extending 60s"));
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_TRUE(bridge->isWatchdogArmed());
    // The extension runs from the first expiry, so the attempt fails 30 s + 60 s = 90 s after the
    // start.
    advance(59999ms);
    EXPECT_TRUE(failures.isEmpty());
    advance(1ms);
    ASSERT_EQ(failures.size(), 1) << "the ring still has text, but the extension comes once";
    // The diagnostics say only that the ring had text ("ok"); the log lines themselves are not
    // carried.
    const QMap<QString, QString> diagnostics{{"ne_status", "reasserting"}, {"core_ring", "ok"}};
    EXPECT_EQ(failures[0], (TunFailure{TunFailureKind::startFailed, QString("connect timeout: no provider progress"),
                                       false, diagnostics}));
    EXPECT_TRUE(
        warnings().contains("[W] apple vpn connect timed out — no provider progress (ne=reasserting probe=ok)"));
    EXPECT_EQ(warnings().filter("extending 60s").size(), 1);
    EXPECT_EQ(calls("tun.stop"), 1);
    // The probe is a fallback for a ring without text, so it is not asked here.
    EXPECT_EQ(calls("tun.probeDiag"), 0);
    EXPECT_EQ(statuses.last(), S::error);
    // The error status stands for 800 ms before disconnected follows.
    advance(800ms);
    EXPECT_EQ(statuses.last(), S::disconnected);
}

TEST_F(BridgeTest, AWatchdogWithAnEmptyRingCarriesTheProbeOnlyWhenItAnsweredInTime) {
    // A status that never arrives is written in two ways: "(unknown)" in the diagnostics and "?"
    // in the log line. A probe that never arrives is left out of the diagnostics and logged as
    // null.
    struct Case {
        const char* name;
        bool probeAnswers;
        bool statusAnswers;
        QMap<QString, QString> diagnostics;
        const char* line;
    };
    const Case cases[] = {
        {"probe answers",
         true,
         true,
         {{"ne_status", "connecting"}, {"core_ring", "null"}, {"probe", "provider pid=42 stage=tun-setup"}},
         "(ne=connecting probe=provider pid=42 stage=tun-setup)"},
        {"probe hangs",
         false,
         true,
         {{"ne_status", "connecting"}, {"core_ring", "null"}},
         "(ne=connecting probe=null)"},
        {"nothing answers", false, false, {{"ne_status", "(unknown)"}, {"core_ring", "null"}}, "(ne=? probe=null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.probeAnswers)
            host.answer(kApple, "tun.probeDiag", "provider pid=42 stage=tun-setup");
        else
            host.hang(kApple, "tun.probeDiag");
        if (c.statusAnswers)
            host.answer(kApple, "tun.status", "connecting");
        else
            host.hang(kApple, "tun.status");
        failures.clear();
        auto started = start(TunnelMode::tun);
        advance(30s);
        // The questions go out at 30 s, and these 4 s give the hanging ones time to run out before
        // the failure is expected.
        advance(2s);
        advance(2s);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures[0].diagnostics, c.diagnostics);
        // The log keeps the lines of earlier rounds, so the filter includes this case's own ending
        // and must match once.
        EXPECT_EQ(warnings().filter(QString("[W] apple vpn connect timed out — no provider progress ") + c.line).size(),
                  1);
        // Covers the 800 ms from error to disconnected, so the next round does not start in the
        // middle of this one.
        advance(1s);
    }
}

TEST_F(BridgeTest, ConnectedDisconnectedAndErrorCancelTheWatchdogButDisconnectingDoesNot) {
    struct Case {
        const char* event;
        bool stillArmed;
    };
    // Disconnecting does not settle the attempt, so the watchdog must stay to end one that gets no
    // further event.
    for (const Case& c : {Case{"disconnecting", true}, Case{"connected", false}}) {
        SCOPED_TRACE(c.event);
        auto started = start(TunnelMode::tun);
        event("connecting");
        ASSERT_TRUE(bridge->isWatchdogArmed());
        event(c.event);
        EXPECT_EQ(bridge->isWatchdogArmed(), c.stillArmed);
    }
    // An ended attempt (error, then disconnected) leaves no watchdog behind.
    host.fail(kApple, "tun.start", "tun_provider_launch", "x");
    // The scripted start error ends this attempt without any event or wait.
    auto failed = start(TunnelMode::tun);
    EXPECT_FALSE(bridge->isWatchdogArmed());
    // The profile probe arms it before the install; the failure cancels it.
    EXPECT_EQ(statuses.last(), S::error);
}

TEST_F(BridgeTest, AStopEventBeforeAnyProgressIsHeldBackAndLookedAtAgainAfterOnePointTwoSeconds) {
    // What the host says on the second look decides: connecting lets the attempt go on, invalid or
    // disconnected fails it.
    struct Case {
        const char* settled;
        bool fails;
    };
    for (const Case& c : {Case{"connecting", false}, Case{"invalid", true}, Case{"disconnected", true}}) {
        SCOPED_TRACE(c.settled);
        host.answer(kApple, "tun.status", c.settled);
        statuses.clear();
        failures.clear();
        auto started = start(TunnelMode::tun);
        // No connecting event came first, so this stop may be a replay of the state before the
        // start and is not believed yet.
        event("disconnected");
        EXPECT_EQ(statuses, QList<S>{S::connecting}) << "held back";
        // The look comes 1199 + 1 = 1200 ms after the event, and the host is not asked earlier.
        advance(1199ms);
        EXPECT_EQ(calls("tun.status"), 0);
        advance(1ms);
        EXPECT_EQ(calls("tun.status"), 1);
        if (c.fails) {
            ASSERT_EQ(failures.size(), 1);
            // Such a failure carries no text and no diagnostics; the false marks it as a TUN
            // failure, not a system-proxy one.
            EXPECT_EQ(failures[0], (TunFailure{TunFailureKind::startFailed, std::nullopt, false, std::nullopt}));
            EXPECT_TRUE(warnings().contains(QString("[W] TUN connect failed: NE settled at ") + c.settled +
                                            " after suppressed replay"));
            EXPECT_EQ(calls("tun.lastDisconnectError"), 1);
            advance(800ms);
            EXPECT_EQ(statuses, (QList<S>{S::connecting, S::error, S::disconnected}));
        } else {
            EXPECT_TRUE(failures.isEmpty());
            EXPECT_EQ(statuses, QList<S>{S::connecting});
        }
        // The call counts are exact per round, so they must begin again at zero.
        host.clearCalls();
    }
}

TEST_F(BridgeTest, AReplayedStopAfterProgressEndsTheAttemptAsAFailedConnect) {
    host.answer(kApple, "tun.lastStopReason", QVariantMap{{"raw", 2}, {"src", "provider"}});
    auto started = start(TunnelMode::tun);
    // This event is the progress that makes the difference: the stop after it is believed at once,
    // with no 1200 ms wait.
    event("connecting");
    event("disconnected");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0], (TunFailure{TunFailureKind::startFailed, std::nullopt, false, std::nullopt}));
    EXPECT_TRUE(warnings().contains("[W] TUN connect failed: status went to disconnected"));
    EXPECT_EQ(calls("tun.lastDisconnectError"), 1);
    settle();
    EXPECT_EQ(statuses.last(), S::disconnected);
    EXPECT_FALSE(bridge->lastStopExpected());
}

TEST_F(BridgeTest, InvalidWhileConnectingChecksTheProfileAndOnlyAVanishedOneFails) {
    auto started = start(TunnelMode::tun);
    event("invalid");
    // One call belongs to the start, the other to the invalid event. The second forces a reload,
    // so that the answer does not come from a profile loaded earlier.
    ASSERT_EQ(calls("tun.isInstalled"), 2);
    EXPECT_EQ(host.callsTo(kApple, "tun.isInstalled").last().args, (QVariantMap{{"forceReload", true}}));
    EXPECT_TRUE(failures.isEmpty()) << "the profile is still there";
    EXPECT_EQ(statuses, QList<S>{S::connecting});

    host.answer(kApple, "tun.isInstalled", QVariant());  // none counts as gone
    event("invalid");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0], (TunFailure{TunFailureKind::profileInvalid, std::nullopt, false, std::nullopt}));
    EXPECT_TRUE(warnings().contains("[W] invalid mid-connect confirmed: VPN profile is gone"));
    // The failed profile check ends like other failed attempts: error first, disconnected 800 ms
    // later.
    advance(800ms);
    EXPECT_EQ(statuses, (QList<S>{S::connecting, S::error, S::disconnected}));
}

TEST_F(BridgeTest, InvalidWhileConnectedIsADisconnect) {
    host.answer(kApple, "tun.lastStopReason", QVariantMap{{"raw", 10}, {"src", "provider"}});
    auto started = start(TunnelMode::tun);
    event("connected");
    // The same event that only prompts a profile check while connecting is taken as the end of the
    // tunnel once connected.
    event("invalid");
    EXPECT_EQ(calls("tun.lastStopReason"), 1);
    EXPECT_EQ(calls("tun.lastDisconnectError"), 1);
    settle();
    EXPECT_EQ(statuses.last(), S::disconnected);
    EXPECT_TRUE(failures.isEmpty());
    TaskProbe<StopCause> cause(bridge->lastStopCause());
    EXPECT_EQ(cause.result(), (StopCause{"configurationRemoved", "provider", true}));
}

TEST_F(BridgeTest, ATunDisconnectLearnsWhyTheTunnelStopped) {
    // The number picks the name and whether the stop was expected: 15 gives sleep and true, 14
    // gives connectionFailed and false. An unlisted 42 becomes raw_42, and a missing src becomes
    // none. A number sent as text, or an answer that is no map, gives the default cause.
    struct Case {
        QVariant answer;
        StopCause cause;
        const char* line;
    };
    const Case cases[] = {
        {QVariantMap{{"raw", 15}, {"src", "provider"}},
         {"sleep", "provider", true},
         "stop cause: sleep (src=provider)"},
        {QVariantMap{{"raw", 42}}, {"raw_42", "none", false}, "stop cause: raw_42 (src=none)"},
        {QVariantMap{{"raw", 14}, {"src", "file"}},
         {"connectionFailed", "file", false},
         "stop cause: connectionFailed (src=file)"},
        {QVariantMap{{"raw", "15"}}, {}, "stop cause: unknown (src=none)"},
        {QVariant("sleep"), {}, "stop cause: unknown (src=none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        host.answer(kApple, "tun.lastStopReason", c.answer);
        auto started = start(TunnelMode::tun);
        event("connected");
        event("disconnected");
        EXPECT_EQ(statuses.last(), S::disconnected);
        // A fresh probe reads the cause of the round that has just ended, so a cause left over
        // from the previous case would show up here.
        TaskProbe<StopCause> cause(bridge->lastStopCause());
        EXPECT_EQ(cause.result(), c.cause);
        EXPECT_EQ(bridge->lastStopExpected(), c.cause.expected);
        EXPECT_TRUE(log.lines().contains(QString("[I] ") + c.line));
    }
}

TEST_F(BridgeTest, ADisconnectIsPublishedAfterSixHundredMillisecondsWhenTheStopReasonIsSlow) {
    // The answer takes 1500 ms, longer than the 600 ms a disconnect may be held back for it.
    host.answer(kApple, "tun.lastStopReason", QVariantMap{{"raw", 15}, {"src", "provider"}}, 1500ms);
    auto started = start(TunnelMode::tun);
    event("connected");
    event("disconnected");
    advance(599ms);
    EXPECT_EQ(statuses.last(), S::connected);
    advance(1ms);
    EXPECT_EQ(statuses.last(), S::disconnected);
    // The reader waits for the running fetch (at most 2 s).
    TaskProbe<StopCause> cause(bridge->lastStopCause());
    EXPECT_FALSE(cause.isDone());
    // 600 ms have passed since the disconnect, so 900 ms more reach the answer at 1500 ms and
    // release the reader.
    advance(900ms);
    EXPECT_EQ(cause.result(), (StopCause{"sleep", "provider", true}));
}

TEST_F(BridgeTest, ANewStartDuringTheStopReasonWaitKeepsTheLateDisconnectOut) {
    host.answer(kApple, "tun.lastStopReason", QVariantMap{{"raw", 2}}, 2s);
    auto first = start(TunnelMode::tun);
    event("connected");
    event("disconnected");
    // Still inside the 600 ms hold, so the first attempt's disconnected has not been published
    // when the second start comes.
    advance(300ms);
    statuses.clear();
    auto second = start(TunnelMode::tun);
    // Passes both the end of the hold at 600 ms and the late answer at 2 s; neither may touch the
    // second attempt.
    advance(2s);
    EXPECT_FALSE(statuses.contains(S::disconnected));
    EXPECT_EQ(statuses.last(), S::connecting);
    TaskProbe<StopCause> cause(bridge->lastStopCause());
    EXPECT_EQ(cause.result(), StopCause{}) << "the older attempt's cause does not land in the new one";
}

TEST_F(BridgeTest, ADisconnectTheAppAskedForIsItsOwnStopWithoutAskingWhy) {
    auto started = start(TunnelMode::tun);
    event("connected");
    TaskProbe<void> stopped(bridge->stop());
    settle();
    // The bridge publishes disconnecting itself on stop, before the native event arrives.
    EXPECT_EQ(statuses.last(), S::disconnecting);
    event("disconnecting");
    event("disconnected");
    EXPECT_EQ(statuses.last(), S::disconnected);
    EXPECT_EQ(calls("tun.lastStopReason"), 0);
    TaskProbe<StopCause> cause(bridge->lastStopCause());
    // The cause is known from the app's own request, so the reader gets it without a host call.
    EXPECT_EQ(cause.result(), StopCause::appRequested());
    EXPECT_TRUE(bridge->lastStopExpected());
}

TEST_F(BridgeTest, TheCoreRingReadsAsNoneWhenEmptyFailingOrSlow) {
    // Each script sets up the host for one case; the expected value is what the reader gets after
    // waiting 2 s.
    struct Case {
        const char* name;
        std::function<void(FakeNativeHost&)> script;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"text", [](FakeNativeHost& h) { h.answer(kApple, "tun.recentCoreLogs", "line one"); }, QString("line one")},
        {"empty", [](FakeNativeHost& h) { h.answer(kApple, "tun.recentCoreLogs", ""); }, std::nullopt},
        {"error", [](FakeNativeHost& h) { h.fail(kApple, "tun.recentCoreLogs", "x", "y"); }, std::nullopt},
        {"slow", [](FakeNativeHost& h) { h.answer(kApple, "tun.recentCoreLogs", "late", 2500ms); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.script(host);
        TaskProbe<std::optional<QString>> ring(bridge->recentCoreLogs());
        advance(2s);
        EXPECT_EQ(ring.result(), c.expected);
        // Lets the slow answer, due at 2500 ms, arrive while the probe still exists.
        advance(1s);
    }
}

TEST_F(BridgeTest, ASystemProxyStopBeforeAnyProgressFailsTheStart) {
    // The start call has returned: the stop event ends the attempt at once.
    auto started = start(TunnelMode::systemProxy);
    event("disconnected");
    ASSERT_EQ(failures.size(), 1);
    // The true marks a system-proxy failure, the flag that is read as compat further down.
    EXPECT_EQ(failures[0], (TunFailure{TunFailureKind::startFailed, std::nullopt, true, std::nullopt}));
    EXPECT_TRUE(warnings().contains("[W] compat connect failed: status went to disconnected before any progress"));
    advance(800ms);
    EXPECT_EQ(statuses, (QList<S>{S::connecting, S::error, S::disconnected}));

    // A stop event while the start call is out is held until the call returns.
    host.answer(kApple, "compat.start", QVariant(), 3s);
    statuses.clear();
    failures.clear();
    auto second = start(TunnelMode::systemProxy);
    // Disconnecting also counts as a stop here; it is remembered, and the failure follows when the
    // start call returns at 3 s.
    event("disconnecting");
    EXPECT_EQ(statuses, QList<S>{S::connecting});
    advance(3s);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].compat);
    advance(800ms);
    EXPECT_EQ(statuses, (QList<S>{S::connecting, S::error, S::disconnected}));
    EXPECT_EQ(calls("tun.status"), 0) << "no replay check in system-proxy mode";
}

TEST_F(BridgeTest, DisposeStopsTheTimersAndTheStreams) {
    auto started = start(TunnelMode::tun);
    // Both must be live first, otherwise the checks after dispose would prove nothing.
    ASSERT_TRUE(host.isListening(kStatusChannel));
    ASSERT_TRUE(bridge->isWatchdogArmed());
    bridge->dispose();
    EXPECT_FALSE(bridge->isWatchdogArmed());
    EXPECT_FALSE(host.isListening(kStatusChannel));
    const qsizetype before = statuses.size();
    event("connected");
    // Goes well past the 30 s watchdog, which would have failed the attempt if it were still
    // armed.
    advance(60s);
    EXPECT_EQ(statuses.size(), before);
    // Dispose publishes no final status; the last one simply stays.
    EXPECT_EQ(bridge->status(), S::connecting);
}

TEST_F(BridgeTest, StatusChannelErrorsAreLogged) {
    // No attempt has been started: the bridge listens to the status channel from its creation, and
    // an error there is logged as code and message.
    host.emitError(kStatusChannel, "stream_broken", "provider went away");
    EXPECT_EQ(warnings().filter("[W] apple vpn channel error: stream_broken: provider went away").size(), 1);
}
