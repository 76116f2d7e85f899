/*
 * Runs a TvPushController against FakeTv over loopback and checks what reaches the TV, what the
 * controller remembers and which toasts the user sees. A typical test pairs, scripts the fake's
 * next answers through fields such as statusMode, stateRun or connectError, and then drives a call
 * or some poll ticks. The script has to be in place before the tick that reads it. Results of
 * background work are awaited with waitFor, because they arrive over sockets after the triggering
 * call. Paired, reachable and lostPairing are separate flags, and many checks pin that one changes
 * while the others stay.
 */
#include "tv_push_stack.h"

#include "api/transport_error.h"

#include <gtest/gtest.h>

namespace {

using Json = FakeTv::Json;

class TvPushControllerTest : public ::testing::Test {
protected:
    TvPushStack s;
    TvPushController& controller() { return *s.controller; }
    // Two HK nodes with a sealed payload, the pushable ones.
    void useNodes() {
        // The third argument false leaves node 13 without a sealed payload: it is in the list, but
        // tvNodes() drops it and a push of it sends nothing.
        s.stack.useNodes({testNode(11, QStringLiteral("HK")), testNode(12, QStringLiteral("HK")),
                          testNode(13, QStringLiteral("HK"), false)});
    }
};

// Pairing alone sets off three messages: the rule sets and the releases go to the TV, and a report
// about the TV goes to the service. The test asks for none of them beyond calling pair().
TEST_F(TvPushControllerTest, PairingConfirmedSyncsRulesReleasesAndReportsTheTv) {
    UpgradeApi upgradeApi(*s.stack.envelope.api);
    UpgradeRepository repository(upgradeApi);
    auto upgrade = std::make_shared<UpgradeController>(repository);
    // Registered and checked before pair(), because the releases go out as a consequence of
    // pairing and must be known by then.
    ServiceRegistry::instance().put<UpgradeController>(upgrade);
    s.stack.account.drive(upgrade->check());
    // With an empty list the size comparison further down could hold as 0 == 0 and prove nothing.
    ASSERT_FALSE(upgrade->tvReleases().isEmpty());

    s.pair();
    EXPECT_TRUE(controller().paired());
    EXPECT_TRUE(controller().reachable());
    EXPECT_EQ(s.prompts->codes, QStringList{s.tv.verificationCode()});
    EXPECT_EQ(s.toasts(), QStringList{"success: " + appText("tv_push.paired")});
    // The three messages may still be under way when pair() returns. Waiting for all of them also
    // makes it valid to dereference lastBody() and to call last() on the reports below.
    ASSERT_TRUE(s.stack.waitFor([&] {
        return s.tv.lastBody("/sync-rules") && s.tv.lastBody("/upgrade-info") &&
               !s.stack.envelope.requestsTo("/api/v1/app/device/tv-report").isEmpty();
    }));
    // Every built-in rule set, sealed.
    const FakeTv::OpenedBody rules = *s.tv.lastBody("/sync-rules");
    EXPECT_TRUE(rules.sealed);
    QStringList names;
    for (auto it = rules.body["files"].begin(); it != rules.body["files"].end(); ++it)
        names << QString::fromStdString(it.key());
    // The lists are compared in order, so the keys as iterated must follow the order of
    // bundledRuleSetNames(). The check after it keeps two empty lists from passing.
    EXPECT_EQ(names, s.stack.ruleSets->bundledRuleSetNames());
    EXPECT_FALSE(names.isEmpty());
    const FakeTv::OpenedBody releases = *s.tv.lastBody("/upgrade-info");
    EXPECT_EQ(releases.body["versions"].size(), static_cast<size_t>(upgrade->tvReleases().size()));
    const QList<FakeRequest> reports = s.stack.envelope.requestsTo("/api/v1/app/device/tv-report");
    // Comparing the dumped text pins the field names, their order and their values at once, so a
    // renamed or reordered field fails here.
    EXPECT_EQ(reports.last().opened.dump(),
              R"({"tv_id":"tv-7f3a","channel":"stable","tv_version":"5.3.0","tv_model":"Living Room 55","tv_os":"Android TV 12"})");
}

TEST_F(TvPushControllerTest, AnAddressThatIsNotIpv4AndPortSendsNothing) {
    // The bad forms are a missing port, a port that is no number, a host name, ports outside 1 to
    // 65535, a second colon, an IPv6 address, an octet above 255 and a fifth octet.
    QStringList addresses{"192.168.1.20",   "192.168.1.20:x",      "tv.local:19876",
                          "192.168.1.20:0", "192.168.1.20:70000",  "192.168.1.20:1:2",
                          "::1:19876",      "192.168.1.256:19876", "192.168.1.20.5:19876"};
    // Read as octal, short or hexadecimal forms these would all reach the TV on
    // 127.0.0.1 (0177 is 127), not the address the user typed: only the plain
    // dotted quad without leading zeros is taken.
    for (const char* host : {"0177.0.0.1", "127.0.0.01", "127.000.0.1", "0x7f.0.0.1", "127.1", "127.0.1"})
        addresses << QString::fromLatin1(host) + ":" + QString::number(s.port);
    for (const QString& address : addresses) {
        // Cleared for each address, so that the one expected toast is known to come from this
        // address and not from the one before.
        s.stack.toasts.shown.clear();
        s.stack.account.drive(controller().pairManually(address));
        EXPECT_EQ(s.toasts(), QStringList{"error: " + appText("tv_push.pair_failed")}) << address.toStdString();
    }
    // The octal, short and hexadecimal forms carry the port the fake TV listens on, so one that
    // slipped through would leave a request here. No code prompt means the address was refused
    // before the user was asked anything.
    EXPECT_TRUE(s.tv.openedBodies().isEmpty());
    EXPECT_TRUE(s.prompts->codes.isEmpty());
}

// The code is shown before /pair is sent, so a refusal must leave the TV without a pair request
// and the session without endpoint or key. No toast appears, since the user ended the attempt.
TEST_F(TvPushControllerTest, ACancelledCodeLeavesTheSessionResetWithoutAToast) {
    s.prompts->confirm = false;
    s.stack.account.drive(controller().pairManually(s.address()));
    EXPECT_EQ(s.prompts->codes.size(), 1);
    EXPECT_FALSE(controller().paired());
    EXPECT_FALSE(controller().busy());
    EXPECT_FALSE(controller().session().endpoint().has_value());
    EXPECT_FALSE(controller().session().hasSessionKey());
    EXPECT_TRUE(s.toasts().isEmpty());
    EXPECT_EQ(s.tv.requestCount("/pair"), 0);
    // The guard is free again: a second try asks again.
    s.stack.account.drive(controller().pairManually(s.address()));
    EXPECT_EQ(s.prompts->codes.size(), 2);
}

TEST_F(TvPushControllerTest, RejectedPairingsResetWithTheirToast) {
    // Three different answers lead to the same "TV too old" text: success without a version,
    // success with an old version, and the TV's own refusal. A success reply is therefore not
    // enough to be paired.
    const std::pair<FakeTv::PairAnswer, const char*> rows[] = {
        {FakeTv::PairAnswer::okWithoutVersion, "tv_push.tv_too_old"},
        {FakeTv::PairAnswer::okOldVersion, "tv_push.tv_too_old"},
        {FakeTv::PairAnswer::tvVersionTooLow, "tv_push.tv_too_old"},
        {FakeTv::PairAnswer::appVersionTooLow, "tv_push.app_too_old"},
        {FakeTv::PairAnswer::otherError, "tv_push.pair_failed"},
    };
    for (const auto& [answer, key] : rows) {
        // The five attempts share one controller, so each starts from what the last one left. A
        // guard or session that was not fully reset would break the next row.
        s.tv.pairAnswer = answer;
        s.stack.toasts.shown.clear();
        s.stack.account.drive(controller().pairManually(s.address()));
        EXPECT_FALSE(controller().paired()) << key;
        EXPECT_FALSE(controller().session().endpoint().has_value()) << key;
        EXPECT_EQ(s.toasts(), QStringList{"error: " + appText(key)}) << key;
    }
    // Just one of the five attempts writes this log line; the others end with their toast alone.
    EXPECT_EQ(s.stack.logLines("TV manual pairing failed").size(), 1);
}

// The replies run false, false, normal, false, false, false. Without the reset by the normal reply
// the count would reach three on the first poll of the second run (2 + 1), and the check after its
// second poll would fail.
TEST_F(TvPushControllerTest, ThreePairedFalseRepliesInARowLoseThePairing) {
    s.pair();
    s.stack.toasts.shown.clear();
    auto poll = [&] { s.stack.account.drive(controller().refreshStatus()); };
    s.tv.unpairedStatusReplies = 2;
    poll();
    poll();
    EXPECT_FALSE(controller().lostPairing());
    poll();  // a normal reply resets the count
    s.tv.unpairedStatusReplies = 3;
    poll();
    poll();
    EXPECT_FALSE(controller().lostPairing());
    poll();
    EXPECT_TRUE(controller().lostPairing());
    // A lost pairing still counts as paired: lostPairing() is set on top of paired(), while the
    // status and the session key are dropped. Code that reads only paired() cannot tell the two
    // states apart.
    EXPECT_TRUE(controller().paired());
    EXPECT_FALSE(controller().tvStatus().has_value());
    EXPECT_FALSE(controller().session().hasSessionKey());
    EXPECT_EQ(s.toasts(), QStringList{"info: " + appText("tv_push.tv_unpaired")});
}

TEST_F(TvPushControllerTest, StatusFailuresMakeTheTvUnreachableAtTheSecond) {
    s.pair();
    // The TV goes away: the stream ends, and the status poll its end starts fails once.
    s.tv.stopListening();
    ASSERT_TRUE(s.stack.waitFor([&] { return !controller().listening(); }));
    // Gives the poll started by the stream's end time to fail, which is failure number one. The TV
    // must still count as reachable, with its last status kept.
    s.stack.settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(controller().reachable());
    EXPECT_TRUE(controller().tvStatus().has_value());
    // Failure number two in a row: now the TV is unreachable and its status is cleared. The
    // pairing itself survives, because silence does not say that the TV forgot its key.
    s.stack.account.drive(controller().refreshStatus());
    EXPECT_FALSE(controller().reachable());
    EXPECT_FALSE(controller().tvStatus().has_value());
    EXPECT_TRUE(controller().paired());
    EXPECT_FALSE(controller().lostPairing());
}

// What anyone who answers HTTP at the TV's address can send: plain status
// replies. After a sealed pairing they change nothing; a TV that paired
// plain is believed as before.
TEST(TvPushForgedStatusTest, PlainStatusRepliesCountOnlyForATvThatNeverAnsweredSealed) {
    // Both kinds of pairing go through the same plain replies on a fresh stack, and the expected
    // values differ only by sealedPairing.
    for (const bool sealedPairing : {true, false}) {
        SCOPED_TRACE(sealedPairing ? "sealed pairing" : "plain pairing");
        TvPushStack s;
        TvPushController& controller = *s.controller;
        s.stack.useNodes({testNode(11, QStringLiteral("HK")), testNode(12, QStringLiteral("HK"))});
        // okPlain makes the fake answer the pairing itself unsealed, which leaves
        // encryptedResponses() false. The assertion after pair() guards this, since the later
        // checks rest on it.
        if (!sealedPairing) s.tv.pairAnswer = FakeTv::PairAnswer::okPlain;
        s.pair();
        ASSERT_EQ(controller.session().encryptedResponses(), sealedPairing);
        const auto state = [&] {
            // Gives an empty string when there is no status, so a dropped status fails the
            // comparison instead of dereferencing an empty optional.
            return controller.tvStatus() ? jsonMember(*controller.tvStatus(), "state").get<std::string>() : "";
        };
        ASSERT_EQ(state(), "stopped");
        // Set after pairing, so that pairing and the first status run normally and only later
        // polls get plain replies.
        s.tv.statusMode = FakeTv::StatusMode::plain;

        // A false "connected".
        s.tv.state = QStringLiteral("connected");
        s.tv.nodeId = 12;
        s.stack.account.drive(controller.refreshStatus());
        EXPECT_EQ(state(), sealedPairing ? "stopped" : "connected");

        // The connect poll: a plain "connected" with the pushed node ends the push only when believed.
        s.push(11);
        ASSERT_EQ(controller.pendingNodeId(), 11);
        s.ticks(3);  // preparing, establishing, connected with node 11
        s.stack.settle();
        // After a sealed pairing the plain "connected" is ignored and the push is still pending;
        // after a plain pairing the same reply has ended it.
        EXPECT_EQ(controller.pendingNodeId().has_value(), sealedPairing);
        if (sealedPairing) {
            // One sealed reply lets the waiting push finish, so its poll does not run on into the
            // last part. Then the replies go back to plain.
            s.tv.statusMode = FakeTv::StatusMode::sealed;
            s.ticks(1);
            EXPECT_TRUE(s.stack.waitFor([&] { return !controller.pendingNodeId().has_value(); }));
            s.tv.statusMode = FakeTv::StatusMode::plain;
        }

        // Three plain "paired": false in a row end only a pairing that never answered sealed.
        s.tv.unpairedStatusReplies = 3;
        for (int i = 0; i < 3; ++i) s.stack.account.drive(controller.refreshStatus());
        EXPECT_EQ(controller.lostPairing(), !sealedPairing);
        EXPECT_EQ(controller.session().hasSessionKey(), sealedPairing);
    }
    // A TV that lost its key still ends the pairing with its plain 403 (AForbiddenStatusLosesThePairing).
}

// A single 403 is enough, unlike the "paired": false reply, which has to come three times in a
// row.
TEST_F(TvPushControllerTest, AForbiddenStatusLosesThePairing) {
    s.pair();
    s.tv.statusMode = FakeTv::StatusMode::forbidden;
    s.stack.account.drive(controller().refreshStatus());
    EXPECT_TRUE(controller().lostPairing());
}

TEST_F(TvPushControllerTest, APushPollsUntilTheTvIsConnectedToThatNode) {
    useNodes();
    s.pair();
    // The push is pending as soon as /connect was accepted; it ends when a later status names the
    // pushed node as connected.
    s.push(11);
    EXPECT_EQ(controller().pendingNodeId(), 11);
    const FakeTv::OpenedBody connect = *s.tv.lastBody("/connect");
    EXPECT_EQ(connect.body["id"], 11);
    EXPECT_FALSE(connect.body["base_config"].get<std::string>().empty());
    s.ticks(2);  // preparing, establishing
    EXPECT_EQ(controller().pendingNodeId(), 11);
    s.ticks(1);  // connected with node 11
    EXPECT_TRUE(s.stack.waitFor([&] { return !controller().pendingNodeId().has_value(); }));
    // The one toast is the success toast of the pairing, so a push that connects adds none of its
    // own.
    EXPECT_TRUE(s.toasts().size() == 1);
    // Taken after the push has ended, so any further /status request within the next 5 s would
    // come from a connect poll that failed to stop.
    const int polls = s.tv.requestCount("/status");
    s.stack.advance(std::chrono::seconds(5));
    EXPECT_EQ(s.tv.requestCount("/status"), polls);  // the poll stopped (the 15 s poll is not due yet)
}

TEST_F(TvPushControllerTest, TheConnectPollGivesUpOnStoppedAfterTickFifteenAndTimesOutAtSeventyFive) {
    useNodes();
    s.pair();
    // quietTicks is how many ticks must pass with the push still pending and no toast; the tick
    // after them must end it. So "stopped" is tolerated for 15 ticks and fails on the 16th, while
    // "preparing" lasts 74 and times out on the 75th.
    struct Case {
        const char* state;
        int quietTicks;
        const char* toast;
    };
    for (const Case& c : {Case{"stopped", 15, "tv_push.connect_failed"}, Case{"preparing", 74, "tv_push.connect_timeout"}}) {
        s.tv.stateRun = QStringList{QString::fromLatin1(c.state)};
        // Removes the toast of the pairing or of the case before, which would otherwise break the
        // check for silence.
        s.stack.toasts.shown.clear();
        // The same controller pushes the same node in both cases, so a tick count carried over
        // from the first push would end the second too early.
        s.push(11);
        s.ticks(c.quietTicks);
        EXPECT_EQ(controller().pendingNodeId(), 11) << c.state;
        EXPECT_TRUE(s.toasts().isEmpty()) << c.state;
        s.ticks(1);
        EXPECT_TRUE(s.stack.waitFor([&] { return !controller().pendingNodeId().has_value(); })) << c.state;
        EXPECT_EQ(s.toasts(), QStringList{"error: " + appText(c.toast)}) << c.state;
    }
}

// An error state ends the push on its first tick, with no grace ticks like those "stopped" gets.
TEST_F(TvPushControllerTest, AnErrorStateEndsThePushWithItsText) {
    useNodes();
    s.pair();
    s.tv.stateRun = QStringList{QStringLiteral("error")};
    s.tv.stateError = QStringLiteral("time_drift");
    s.push(12);
    s.ticks(1);
    EXPECT_TRUE(s.stack.waitFor([&] { return !controller().pendingNodeId().has_value(); }));
    EXPECT_EQ(s.toasts().last(), "error: " + appText("tv_push.tv_time_drift"));
    // errorText() maps the TV's error words to the app's texts: "unreachable" becomes the node
    // text, and a missing error falls back to the general connect failure.
    EXPECT_EQ(TvPushController::errorText(QStringLiteral("unreachable")), appText("tv_push.node_unreachable"));
    EXPECT_EQ(TvPushController::errorText(QStringLiteral("consent_declined")), appText("tv_push.consent_declined"));
    EXPECT_EQ(TvPushController::errorText(std::nullopt), appText("tv_push.connect_failed"));
}

TEST_F(TvPushControllerTest, OnlyASealedNotPairedPushReplyEndsThePairing) {
    useNodes();
    s.pair();
    // Precondition of the test: this TV has answered sealed, which is why an unsealed "not paired"
    // must not be believed.
    ASSERT_TRUE(controller().session().encryptedResponses());
    // An unsealed "not paired" reply fails this push alone. The pairing stays, and nothing is left
    // pending that would keep a poll running.
    s.tv.forgeNotPairedConnect = true;
    s.push(11);
    EXPECT_TRUE(controller().paired());
    EXPECT_FALSE(controller().lostPairing());
    EXPECT_FALSE(controller().pendingNodeId().has_value());
    EXPECT_EQ(s.toasts().last(), "error: " + appText("tv_push.push_failed"));

    // The same words in a sealed reply do end the pairing, and the toast says that the TV unpaired
    // and not that the push failed.
    s.tv.connectError = QStringLiteral("not paired");
    s.push(11);
    EXPECT_TRUE(controller().lostPairing());
    EXPECT_EQ(s.toasts().last(), "info: " + appText("tv_push.tv_unpaired"));
}

TEST_F(TvPushControllerTest, APushOfANodeWithoutSealedPayloadDoesNothing) {
    useNodes();
    s.pair();
    // Node 13 is in the list without a sealed payload, and 99 is not in the list at all. Both
    // calls return without a request and without a pending node.
    s.stack.account.drive(controller().pushNode(13));
    s.stack.account.drive(controller().pushNode(99));
    EXPECT_EQ(s.tv.requestCount("/connect"), 0);
    EXPECT_FALSE(controller().pendingNodeId().has_value());
    EXPECT_EQ(controller().tvNodes().size(), 2);
}

TEST_F(TvPushControllerTest, FramesDriveTheStateAndAnEndedStreamReopensAfterThreeSeconds) {
    useNodes();
    s.pair();
    // The key "x" is no node id and the value "slow" is no number, so both entries are skipped one
    // by one. The good entry in the same frame is kept, which leaves {11: 42}.
    s.tv.sendEvent(Json{{"event", "ping_results"}, {"pings", {{"11", 42}, {"x", 5}, {"12", "slow"}}}});
    ASSERT_TRUE(s.stack.waitFor([&] { return !controller().tvPings().isEmpty(); }));
    EXPECT_EQ(controller().tvPings(), (QHash<qint64, int>{{11, 42}}));
    // A state frame changes the status directly, without waiting for a /status poll.
    s.tv.sendEvent(Json{{"event", "state_changed"}, {"state", "reconnecting"}});
    ASSERT_TRUE(s.stack.waitFor([&] {
        return controller().tvStatus() && jsonMember(*controller().tvStatus(), "state") == "reconnecting";
    }));

    s.tv.closeStreams();
    ASSERT_TRUE(s.stack.waitFor([&] { return !controller().listening(); }));
    // The delay is bracketed: at 2.9 s no stream may be open, and 200 ms later, at 3.1 s, it must
    // be opening again.
    s.stack.advance(std::chrono::milliseconds(2'900));
    EXPECT_EQ(s.tv.openStreams(), 0);
    s.stack.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(s.stack.waitFor([&] { return s.tv.openStreams() == 1 && controller().listening(); }));

    // The event ends the pairing at once; the count of three applies to status replies only.
    s.tv.sendEvent(Json{{"event", "unpaired"}});
    EXPECT_TRUE(s.stack.waitFor([&] { return controller().lostPairing(); }));
}

// A ping the TV reports is a real number in milliseconds, read as a whole
// number: one beyond the integer range stops at its bound.
TEST_F(TvPushControllerTest, PingValuesBeyondTheIntegerRangeStopAtItsBounds) {
    useNodes();
    s.pair();
    // 4294967296 is 2^32, which would become 0 if it wrapped to 32 bits, and it must stop at
    // 2147483647 instead. 42.9 becomes 42, cut and not rounded. In C++ the conversion of an
    // out-of-range double to int is undefined, so the bounds must be applied before it.
    s.tv.sendEvent(Json{{"event", "ping_results"},
                        {"pings", {{"11", 1e30}, {"12", -1e30}, {"13", 4294967296.0}, {"14", 42.9}, {"15", 7}}}});
    ASSERT_TRUE(s.stack.waitFor([&] { return !controller().tvPings().isEmpty(); }));
    // Pings are kept even for ids that cannot be pushed, such as the unsealed 13 or 14 and 15,
    // which are not in the node list.
    EXPECT_EQ(controller().tvPings(), (QHash<qint64, int>{{11, std::numeric_limits<int>::max()},
                                                          {12, std::numeric_limits<int>::min()},
                                                          {13, std::numeric_limits<int>::max()},
                                                          {14, 42},
                                                          {15, 7}}));
}

TEST_F(TvPushControllerTest, AReturnToTheForegroundReopensTheStream) {
    s.pair();
    s.tv.closeStreams();
    ASSERT_TRUE(s.stack.waitFor([&] { return !controller().listening(); }));
    // Goes through hidden first, so that resumed is a real return to the foreground. The test
    // never advances the clock, so the reopening does not come from sitting out the three-second
    // delay.
    s.stack.lifecycle->moveTo(AppLifecycleState::hidden);
    const int polls = s.tv.requestCount("/status");
    s.stack.lifecycle->moveTo(AppLifecycleState::resumed);
    EXPECT_TRUE(s.stack.waitFor([&] { return s.tv.openStreams() == 1 && s.tv.requestCount("/status") > polls; }));
}

// The argument travels to the TV as disconnect_vpn in a sealed body. Afterwards both sides have
// dropped the pairing, and reachable() is true, because the TV did answer.
TEST_F(TvPushControllerTest, UnpairTellsTheTvAndEndsThePairing) {
    s.pair();
    s.stack.account.drive(controller().unpair(true));
    EXPECT_FALSE(controller().paired());
    EXPECT_TRUE(controller().reachable());
    EXPECT_FALSE(controller().tvStatus().has_value());
    const FakeTv::OpenedBody unpair = *s.tv.lastBody("/unpair");
    EXPECT_TRUE(unpair.sealed);
    EXPECT_EQ(unpair.body.dump(), R"({"disconnect_vpn":true})");
    EXPECT_FALSE(s.tv.isPaired());
}

TEST(TvPushLocalNetworkTest, NotPairedAndLocalNetworkFailuresAreToldApart) {
    HttpRequest request;
    HttpResponse forbidden;
    forbidden.statusCode = 403;
    HttpResponse notPaired;
    notPaired.statusCode = 400;
    notPaired.body = WireJson{{"error", "not paired"}};
    // Builds one of two failures: an HTTP answer without a network cause, or a network cause
    // without an answer.
    auto transport = [&](std::optional<HttpResponse> response, const char* cause) {
        return std::make_exception_ptr(TransportError(
            request, TransportErrorKind::connectionError, "failed", std::move(response),
            cause ? std::make_shared<const NetworkFailure>(QString::fromLatin1(cause)) : nullptr));
    };
    EXPECT_TRUE(TvPushController::isNotPairedError(transport(forbidden, nullptr)));
    EXPECT_TRUE(TvPushController::isNotPairedError(transport(notPaired, nullptr)));
    EXPECT_FALSE(TvPushController::isNotPairedError(transport(std::nullopt, "connection refused")));
    // The text alone does not count: an exception of another type with the same words is not a
    // "not paired" reply.
    EXPECT_FALSE(TvPushController::isNotPairedError(std::make_exception_ptr(std::runtime_error("not paired"))));

    TvPushStack s;
    s.stack.settle();
    // localNetOk() is empty until the native check has answered, so the stack settles first. The
    // failures below are then judged with a known good answer.
    ASSERT_EQ(s.controller->localNetOk(), true);
    EXPECT_TRUE(s.controller->isLocalNetworkFailure(transport(std::nullopt, "no route to host")));
    EXPECT_TRUE(s.controller->isLocalNetworkFailure(transport(std::nullopt, "network is down or unreachable")));
    // A refused connection means that a host was reached, so the local network is not to blame.
    EXPECT_FALSE(s.controller->isLocalNetworkFailure(transport(std::nullopt, "connection refused")));
}

// The test namespace has only loopback: an address elsewhere has no route.
TEST(TvPushLocalNetworkTest, ANoRouteFailureRechecksAndShowsTheToastOrTheDialog) {
    UrlRecorder urls;
    for (const bool answered : {true, false}) {
        // The controller is created later by hand, so that the native check can be made to hang
        // before the controller first asks for it.
        TvPushStack s(false);
        if (!answered) s.stack.host.hang(NativeHost::kLocalNetChannel, "check");
        s.makeController(std::make_unique<ScriptedTvPrompts>());
        s.prompts->openSettings = true;
        // Baseline count, because a check may already have been made before the pairing; the
        // failure must add another.
        const int checks = int(s.stack.host.callsTo(NativeHost::kLocalNetChannel, "check").size());
        // Held in a probe and not driven to its end, since the loop has to move the clock while
        // the pairing is pending. Its 100 steps of 100 ms make 10 s, twice the time-out.
        TaskProbe<void> pairing(s.controller->pairManually(QStringLiteral("10.255.255.1:19876")));
        // Without a route the connect fails at once; elsewhere it runs into the 5 s time-out.
        for (int i = 0; i < 100 && !pairing.isDone(); ++i) s.stack.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(pairing.isDone());
        if (s.stack.logLines("network is unreachable").isEmpty() && s.stack.logLines("no route to host").isEmpty())
            GTEST_SKIP() << "this machine has a route beyond loopback";
        EXPECT_GT(s.stack.host.callsTo(NativeHost::kLocalNetChannel, "check").size(), checks);
        // When the check answers that the network is fine, this is an ordinary failed pairing with
        // its toast. When it gives no answer, the user gets the dialog instead and, with
        // openSettings set, is taken to the system settings.
        if (answered) {
            EXPECT_EQ(s.toasts(), QStringList{"error: " + appText("tv_push.pair_failed")});
            EXPECT_EQ(s.prompts->localNetworkAsks, 0);
        } else {
            EXPECT_FALSE(s.controller->localNetOk().has_value());
            EXPECT_TRUE(s.toasts().isEmpty());
            EXPECT_EQ(s.prompts->localNetworkAsks, 1);
            // The recorder spans both rounds, so a count of one also shows that the answered round
            // opened nothing.
            ASSERT_EQ(urls.opened.size(), 1);
            EXPECT_EQ(urls.opened[0].scheme(), UrlLauncher::kSystemSettingsScheme);
        }
    }
}

}  // namespace
