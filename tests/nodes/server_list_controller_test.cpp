/*
 * Checks how the node list controller picks, stores and keeps the selected node, and how it
 * groups, probes and refreshes its list. A test typically puts values in storage, lets a load
 * deliver a list, then reads the selection, the storage keys, the log or the recorded requests.
 * Loads, storage and session state come from the shared fixture, and time is fake, so a test moves
 * the clock itself. The order of store, load and select matters throughout, because selecting
 * writes to storage and a load reads from it.
 */
#include "nodes_test_support.h"

#include "core/async.h"
#include "support/node_fetch_failure_reporter.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Counts the reports and drops the exception, so tests can check how often a failure is reported
// but not which one. It is in effect only while a test holds it in a Registered object.
class RecordingReporter final : public NodeFetchFailureReporter {
public:
    void reportNodeFetchFailure(std::exception_ptr) override { ++reports; }
    int reports = 0;
};

// No VPN connection is registered until a test calls connectVpn(), so tests start disconnected.
// m_vpn is declared after fx and is therefore destroyed before it.
class ServerListControllerTest : public ::testing::Test {
protected:
    // The write is a task that nobody awaits, so tests rely on its value being readable by their
    // next statement.
    void store(const char* key, WireJson value) { fireAndForget(fx.storage->write(key, std::move(value))); }
    // Gives an empty optional when nothing is selected, so a comparison with an id fails cleanly
    // instead of dereferencing a missing node.
    std::optional<qint64> selectedId() const {
        const auto& selected = fx.controller->selectedNode();
        return selected ? std::optional<qint64>(selected->id) : std::nullopt;
    }
    // The fallback of -2 keeps a missing entry distinct from a stored -1.
    qint64 storedSelection() { return fx.storage->getInt(ServerListController::kSelectedKey, -2); }
    // Registers a fresh recording VPN, replacing an earlier one, and then sets its status; the
    // controller is not told by this helper.
    void connectVpn(VpnStatus status = VpnStatus::connected) { m_vpn.emplace(); (*m_vpn)->current = status; }

    ControllerFixture fx;
    std::optional<Registered<VpnConnectionInterface, RecordingVpn>> m_vpn;
};

}  // namespace

TEST_F(ServerListControllerTest, AMissingStoredNodeSelectsTheFirstAndKeepsTheStoredId) {
    // Id 7 is in storage but not in the first list, so the load falls back to node 3 without
    // writing 3 over the 7.
    store(ServerListController::kSelectedKey, 7);
    fx.load({testNode(3), testNode(4)});
    EXPECT_EQ(selectedId(), 3);
    EXPECT_EQ(storedSelection(), 7) << "the stored node is chosen again once it is back";

    // Node 3 is still present here, yet the stored 7 wins over the current selection because no
    // VPN session is busy.
    fx.load({testNode(3), testNode(7)});
    EXPECT_EQ(selectedId(), 7);
}

TEST_F(ServerListControllerTest, NoStoredNodeOrMinusOneSelectsTheFirstNode) {
    fx.load({testNode(5), testNode(6)});
    EXPECT_EQ(selectedId(), 5) << "nothing stored reads as -2";
    fx.controller->selectNode(testNode(6));
    // Selecting node 6 has just written 6 to storage. Overwriting it with -1 makes the next load
    // take the first node, 5, although 6 was selected and is still listed.
    store(ServerListController::kSelectedKey, -1);
    fx.load({testNode(5), testNode(6)});
    EXPECT_EQ(selectedId(), 5);
}

TEST_F(ServerListControllerTest, AConnectedSessionKeepsItsNodeEvenWhenItLeftTheList) {
    fx.load({testNode(3), testNode(7)});
    fx.controller->selectNode(testNode(7));
    connectVpn();

    // Node 7 is missing from this list. Disconnected, the load would fall back to node 3; with a
    // session up the old copy of node 7 stays selected.
    fx.load({testNode(3), testNode(4)});
    EXPECT_EQ(selectedId(), 7);

    ServerNode renamed = testNode(7, "JP", true, "fresh copy");
    fx.load({testNode(3), renamed});
    ASSERT_EQ(selectedId(), 7);
    EXPECT_EQ(fx.controller->selectedNode()->name, "fresh copy") << "a fresh copy of the same node replaces it";

    // Selecting writes 3 to storage, so the 7 has to be stored afterwards to make storage and
    // selection disagree. Both nodes are in the list, and a disconnected load would move to 7.
    fx.controller->selectNode(testNode(3));
    store(ServerListController::kSelectedKey, 7);
    fx.load({testNode(3), testNode(7)});
    EXPECT_EQ(selectedId(), 3) << "while busy the selection never moves to another node";
}

TEST_F(ServerListControllerTest, AnEmptyListClearsTheSelectionOnlyWhileDisconnected) {
    fx.load({testNode(3)});
    fx.load({});
    EXPECT_FALSE(selectedId());

    fx.load({testNode(3)});
    // A session that is still connecting protects the selection just as a connected one does.
    connectVpn(VpnStatus::connecting);
    fx.load({});
    EXPECT_EQ(selectedId(), 3);
}

TEST_F(ServerListControllerTest, SelectNodeStoresTheIdAndClearsADeferredSwitchUnlessAskedNot) {
    fx.load({testNode(3), testNode(4), testNode(12)});
    // A deferred switch is stored as text: node id, colon, time in milliseconds. It is stored
    // after the load, since a load would apply the entry and remove it.
    store(ServerListController::kDeferredKey, "12:" + std::to_string(fx.nowMs()));
    // With false the deferred entry survives, but the selection and its stored id change as usual.
    // The default, used further down, removes the entry.
    fx.controller->selectNode(testNode(4), false);
    EXPECT_EQ(selectedId(), 4);
    EXPECT_EQ(storedSelection(), 4);
    EXPECT_TRUE(fx.storage->contains(ServerListController::kDeferredKey));

    fx.controller->selectNode(testNode(3));
    EXPECT_FALSE(fx.storage->contains(ServerListController::kDeferredKey));
    EXPECT_EQ(storedSelection(), 3);
}

TEST_F(ServerListControllerTest, MalformedOrExpiredDeferredSwitchesAreDroppedWithTheirLogLine) {
    const qint64 now = fx.nowMs();
    const qint64 hour = 3'600'000;
    // In order: 25 hours old, a time that is no number, a missing id, a JSON number instead of
    // text, 25 hours ahead, and a time absurdly far in the future. Node 12 is in the loaded list,
    // so a selection of 3 shows that the entry was not applied, rather than that its node was
    // gone.
    const WireJson entries[] = {
        "12:" + std::to_string(now - 25 * hour),
        "12:abc",
        ":" + std::to_string(now),
        12,
        "12:" + std::to_string(now + 25 * hour),
        "12:99999999999999999",
    };
    // The log is not cleared between rounds, so the expected total grows by one per entry, from 1
    // to 6. Malformed entries share the log line of expired ones.
    int expectedLines = 0;
    for (const WireJson& entry : entries) {
        store(ServerListController::kDeferredKey, entry);
        fx.load({testNode(3), testNode(12)});
        EXPECT_EQ(selectedId(), 3) << entry.dump();
        EXPECT_FALSE(fx.storage->contains(ServerListController::kDeferredKey)) << entry.dump();
        EXPECT_EQ(fx.log.lines().count("[I] deferred force switch → expired, dropping"), ++expectedLines)
            << entry.dump();
    }
}

TEST_F(ServerListControllerTest, AFreshDeferredSwitchIsAppliedAfterTheLoad) {
    // An entry 23 hours ahead is still accepted, while the test above drops one that is 25 hours
    // ahead.
    store(ServerListController::kDeferredKey, "12:" + std::to_string(fx.nowMs() + 23 * 3'600'000LL));
    fx.load({testNode(3), testNode(12)});
    EXPECT_EQ(selectedId(), 12);
    EXPECT_EQ(storedSelection(), 12);
    EXPECT_FALSE(fx.storage->contains(ServerListController::kDeferredKey));
    EXPECT_TRUE(fx.log.lines().contains("[I] deferred force switch → applying node 12"));

    // This entry is fresh, but node 40 is not in the list. It is dropped with a log line of its
    // own, and the selection stays at 12.
    store(ServerListController::kDeferredKey, "40:" + std::to_string(fx.nowMs()));
    fx.load({testNode(3), testNode(12)});
    EXPECT_EQ(selectedId(), 12);
    EXPECT_TRUE(fx.log.lines().contains("[I] deferred force switch → node 40 gone, dropping"));
    EXPECT_FALSE(fx.storage->contains(ServerListController::kDeferredKey));
}

TEST_F(ServerListControllerTest, ForcedSwitchesApplyAtOnceUnlessHeld) {
    fx.load({testNode(3), testNode(12), testNode(14)});
    // Stored after the load, so it is still pending when the forced switch to 12 arrives and has
    // to clear it.
    store(ServerListController::kDeferredKey, "14:" + std::to_string(fx.nowMs()));
    EXPECT_TRUE(fx.controller->forceSelect(testNode(12)));
    EXPECT_EQ(selectedId(), 12);
    EXPECT_FALSE(fx.storage->contains(ServerListController::kDeferredKey)) << "a forced switch drops a stored one";

    fx.controller->setHold(true);
    // Moves the clock so that the entry written next carries a later time than the one stored at
    // the start, which shows that a held switch is stamped with the current time.
    fx.time->advance(5s);
    // While held, a forced switch returns false and is written to storage as the deferred entry
    // instead of being applied.
    EXPECT_FALSE(fx.controller->forceSelect(testNode(14)));
    EXPECT_EQ(selectedId(), 12);
    EXPECT_EQ(fx.storage->getString(ServerListController::kDeferredKey), "14:" + QString::number(fx.nowMs()));
    fx.load({testNode(3), testNode(12), testNode(14)});
    EXPECT_EQ(selectedId(), 12) << "a load while held leaves the stored switch alone";
    EXPECT_TRUE(fx.storage->contains(ServerListController::kDeferredKey));

    fx.controller->setHold(true);
    EXPECT_EQ(selectedId(), 12) << "the same value again does nothing";
    // Releasing the hold applies the stored switch at once, without another load, and removes the
    // entry.
    fx.controller->setHold(false);
    EXPECT_EQ(selectedId(), 14);
    EXPECT_EQ(storedSelection(), 14);
    EXPECT_FALSE(fx.storage->contains(ServerListController::kDeferredKey));
}

TEST_F(ServerListControllerTest, GroupsByCountryInFirstOccurrenceOrderSortedByProbeRank) {
    fx.load({testNode(1, "JP"), testNode(2, "HK"), testNode(3, "JP"), testNode(4, "JP")});
    // Gives the JP nodes three ranks: 4 is measured at 40 ms, 3 has no result, and 1 has failed.
    // Sorted, that gives 4, 3, 1.
    fx.controller->recordProbeFailure(1);
    fx.controller->recordLatency(2, 80);
    fx.controller->recordLatency(4, 40);

    const NodeGroups sorted = fx.controller->groupByCountry();
    ASSERT_EQ(sorted.size(), 2);
    // JP comes first because node 1 opens the list. The probe results reorder nodes inside a
    // group, not the groups themselves.
    EXPECT_EQ(sorted[0].first, "JP");
    EXPECT_EQ(idsOf(sorted[0].second), (QList<qint64>{4, 3, 1}));
    EXPECT_EQ(sorted[1].first, "HK");
    EXPECT_EQ(idsOf(sorted[1].second), (QList<qint64>{2}));

    // Passing false keeps the order of the loaded list inside each group.
    const NodeGroups unsorted = fx.controller->groupByCountry(false);
    EXPECT_EQ(idsOf(unsorted[0].second), (QList<qint64>{1, 3, 4}));
    EXPECT_EQ(idsOf(unsorted[1].second), (QList<qint64>{2}));

    // 20 ms beats the 40 ms of node 4, so node 1 moves from last to first and the order becomes 1,
    // 4, 3.
    fx.controller->recordLatency(1, 20);
    EXPECT_EQ(idsOf(fx.controller->groupByCountry()[0].second), (QList<qint64>{1, 4, 3}))
        << "a measured latency takes the node out of the failed set";
    EXPECT_FALSE(fx.controller->failed().contains(1));
}

TEST_F(ServerListControllerTest, NodesWithoutACountryGroupByTheirNames) {
    // A country of XX counts as unknown, like an empty one, so the name decides. The second name
    // holds two countries and resolves to JP; "Relay" holds none and lands in the XX group.
    fx.load({testNode(1, "", true, "香港 01"), testNode(2, "XX", true, "美国-日本"), testNode(3, "", true, "Relay")});
    const NodeGroups groups = fx.controller->groupByCountry();
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].first, "HK");
    EXPECT_EQ(groups[1].first, "JP");
    EXPECT_EQ(groups[2].first, "XX");
}

TEST_F(ServerListControllerTest, AVersionDrivenRefreshRunsOnlyForANewVersionOrAnEmptyList) {
    // This answer stays unused through the next two calls: a missing or empty version makes no
    // request, even though the list is still empty. The call with v1 takes it.
    fx.repository->answerNodes({testNode(1)});
    EXPECT_FALSE(runTask(fx.controller->refreshIfNodesVersionChanged(std::nullopt)));
    EXPECT_FALSE(runTask(fx.controller->refreshIfNodesVersionChanged(QString())));
    EXPECT_TRUE(fx.repository->calls.isEmpty());

    EXPECT_TRUE(runTask(fx.controller->refreshIfNodesVersionChanged(QStringLiteral("v1"))));
    EXPECT_EQ(fx.controller->lastNodesVersion(), "v1");
    EXPECT_FALSE(runTask(fx.controller->refreshIfNodesVersionChanged(QStringLiteral("v1"))));
    EXPECT_EQ(fx.repository->calls.size(), 1) << "the same version with a list makes no request";

    fx.time->advance(31s);
    // The refresh succeeds with no nodes, so v2 is remembered while the list is empty. That is why
    // the second call with v2 still makes a request.
    fx.repository->answerNodes({});
    EXPECT_TRUE(runTask(fx.controller->refreshIfNodesVersionChanged(QStringLiteral("v2"))));
    fx.time->advance(31s);
    fx.repository->answerNodes({testNode(1)});
    EXPECT_TRUE(runTask(fx.controller->refreshIfNodesVersionChanged(QStringLiteral("v2"))))
        << "an empty list refreshes whatever the version";
    EXPECT_EQ(fx.repository->calls.size(), 3);

    // All three queued answers are used up by now, so this request fails. The exception reaches
    // the caller, and v2 stays so that v3 still counts as new next time.
    fx.time->advance(31s);
    EXPECT_THROW(runTask(fx.controller->refreshIfNodesVersionChanged(QStringLiteral("v3"))), std::runtime_error);
    EXPECT_EQ(fx.controller->lastNodesVersion(), "v2") << "a failed refresh keeps the version";

    fx.time->advance(31s);
    fx.repository->answerNodes({testNode(1)});
    // This refresh does not depend on the version, and remembering none clears the v2 kept so far.
    runTask(fx.controller->refreshAndRemember(std::nullopt));
    EXPECT_FALSE(fx.controller->lastNodesVersion());
}

TEST_F(ServerListControllerTest, TheLoadSendsTheKeyTheStackAndTheCountry) {
    // Neither probe succeeds here, and the request still names a stack, "v4", instead of leaving
    // it out.
    fx.probeStack(false, false);
    fx.region.country = QStringLiteral("DE");
    fx.load({testNode(1)}, true);
    ASSERT_EQ(fx.repository->calls.size(), 1);
    EXPECT_EQ(fx.repository->calls[0].keyId, "core-test");
    EXPECT_EQ(fx.repository->calls[0].clientStack, "v4");
    EXPECT_EQ(fx.repository->calls[0].country, "DE");
    EXPECT_TRUE(fx.controller->stackFallback());

    fx.time->advance(31s);
    // The second answer comes without the fallback flag, which has to clear the one set by the
    // first load. A country that is not known is sent as absent, not as empty text.
    fx.probeStack(true, true);
    fx.region.country.reset();
    fx.load({testNode(1)});
    EXPECT_EQ(fx.repository->calls[1].clientStack, "dual");
    EXPECT_FALSE(fx.repository->calls[1].country);
    EXPECT_FALSE(fx.controller->stackFallback());
}

TEST_F(ServerListControllerTest, WithoutASealKeyEveryLoadFailsAndOneReloadIsScheduled) {
    Registered<SessionServiceInterface, RecordingSession> session;
    // The scheduled reload runs only for a signed-in session; the next test leaves this out and
    // sees no request.
    session->signedIn = true;
    fx.sealKeys.id.reset();
    for (int attempt = 0; attempt < 2; ++attempt) {
        fx.time->advance(31s);
        try {
            runTask(fx.controller->refreshNodes());
            FAIL() << "a load without a key succeeded";
        } catch (const StateError& error) {
            EXPECT_STREQ(error.what(), "no_seal_key");
        }
    }
    EXPECT_EQ(fx.sealKeys.ensureCalls, 2) << "each load asks the seal-key service once more";
    EXPECT_EQ(fx.sealKeys.waiting.size(), 1u) << "the reload is scheduled on the first failure only";
    EXPECT_TRUE(fx.repository->calls.isEmpty());

    fx.repository->answerNodes({testNode(8)});
    // The key's arrival triggers the scheduled reload, which runs once events are pumped. Nobody
    // calls refreshNodes() here, so the single request must come from that reload, and it carries
    // the new key.
    fx.sealKeys.arrive(QStringLiteral("core-late"));
    pumpEvents();
    ASSERT_EQ(fx.repository->calls.size(), 1);
    EXPECT_EQ(fx.repository->calls[0].keyId, "core-late");
    EXPECT_EQ(idsOf(fx.controller->nodes()), (QList<qint64>{8}));

    // A reset does not arm the reload again: the next load without a key fails and leaves nothing
    // waiting.
    fx.controller->reset();
    fx.sealKeys.id.reset();
    fx.time->advance(31s);
    EXPECT_THROW(runTask(fx.controller->refreshNodes()), StateError);
    EXPECT_TRUE(fx.sealKeys.waiting.empty()) << "once per run, not per session";
}

TEST_F(ServerListControllerTest, TheScheduledReloadDoesNothingWhileSignedOut) {
    Registered<SessionServiceInterface, RecordingSession> session;
    // The session is registered but never marked as signed in, so the key's arrival leads to no
    // request.
    fx.sealKeys.id.reset();
    EXPECT_THROW(runTask(fx.controller->refreshNodes()), StateError);
    fx.sealKeys.arrive(QStringLiteral("core-late"));
    pumpEvents();
    EXPECT_TRUE(fx.repository->calls.isEmpty());
}

TEST_F(ServerListControllerTest, FailedLoadsKeepTheListAndReportOnTheThirdInARow) {
    Registered<NodeFetchFailureReporter, RecordingReporter> reporter;
    // The list must hold a node first, because failures with an empty list are reported without
    // waiting for the third.
    fx.load({testNode(1)});
    for (int attempt = 1; attempt <= 4; ++attempt) {
        fx.time->advance(31s);
        fx.repository->answers.push_back([]() -> NodeListResponse { throw std::runtime_error("boom"); });
        EXPECT_THROW(runTask(fx.controller->ensureFresh()), std::runtime_error);
        // The report comes exactly when the count reaches three: 0, 0, 1, 1 over the four
        // attempts. The fourth failure adds none.
        EXPECT_EQ(reporter->reports, attempt >= 3 ? 1 : 0) << attempt;
        EXPECT_EQ(idsOf(fx.controller->nodes()), (QList<qint64>{1}));
        EXPECT_FALSE(fx.controller->loading());
    }
    EXPECT_EQ(fx.log.lines().count("[W] server fetch fail: boom | boom"), 4);

    // The reset empties the list, so both failures below report at once, taking the total from 1
    // to 3.
    fx.controller->reset();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        fx.time->advance(31s);
        fx.repository->answers.push_back([]() -> NodeListResponse { throw std::runtime_error("boom"); });
        EXPECT_THROW(runTask(fx.controller->ensureFresh()), std::runtime_error);
    }
    EXPECT_EQ(reporter->reports, 3) << "with an empty list every failed load reports";
}

TEST_F(ServerListControllerTest, ResetReturnsToTheInitialStateAndVoidsRunningLoads) {
    store(ServerListController::kDeferredKey, "1:" + std::to_string(fx.nowMs() - 26 * 3'600'000LL));
    // The true raises the stack fallback flag. Together with the version, selection, latency and
    // failure set below, it gives reset() values that differ from the initial ones.
    fx.repository->answerNodes({testNode(1), testNode(2)}, true);
    runTask(fx.controller->refreshAndRemember(QStringLiteral("v9")));
    fx.controller->selectNode(testNode(2));
    fx.controller->recordLatency(1, 30);
    fx.controller->recordProbeFailure(2);
    EXPECT_EQ(fx.controller->lastNodesVersion(), "v9");

    fx.controller->reset();
    EXPECT_TRUE(fx.controller->nodes().isEmpty());
    EXPECT_FALSE(fx.controller->selectedNode());
    EXPECT_TRUE(fx.controller->latencies().isEmpty());
    EXPECT_TRUE(fx.controller->failed().isEmpty());
    EXPECT_FALSE(fx.controller->loading());
    EXPECT_FALSE(fx.controller->stackFallback());
    EXPECT_FALSE(fx.controller->lastNodesVersion());
    EXPECT_FALSE(fx.storage->contains(ServerListController::kSelectedKey));
    EXPECT_FALSE(fx.storage->contains(ServerListController::kDeferredKey));

}

TEST_F(ServerListControllerTest, ALoadOfAnEndedSessionPublishesNothingAndCountsNothing) {
    Registered<NodeFetchFailureReporter, RecordingReporter> reporter;
    // The delay keeps a load in flight, so that reset() can end its session before the answer
    // arrives.
    fx.repository->delay = 5s;
    fx.repository->answerNodes({testNode(1)});
    TaskProbe<void> stale(fx.controller->refreshNodes());
    EXPECT_TRUE(fx.controller->loading());
    fx.controller->reset();
    // Reset clears the loading flag right away instead of waiting for the old load to return.
    EXPECT_FALSE(fx.controller->loading());
    fx.time->advance(5s);
    ASSERT_TRUE(stale.isDone());
    // The stale load ends without an error for its caller, but its nodes are thrown away.
    EXPECT_FALSE(stale.hasFailed());
    EXPECT_TRUE(fx.controller->nodes().isEmpty());
    EXPECT_FALSE(fx.controller->selectedNode());

    // The same with a failure: the caller still receives the exception. The list is empty, so a
    // counted failure would be reported at once, and zero reports shows that it was ignored.
    fx.repository->answers.push_back([]() -> NodeListResponse { throw std::runtime_error("late failure"); });
    TaskProbe<void> failing(fx.controller->refreshNodes());
    fx.controller->reset();
    fx.time->advance(5s);
    ASSERT_TRUE(failing.hasFailed());
    EXPECT_EQ(fx.controller->consecutiveFailures(), 0);
    EXPECT_EQ(reporter->reports, 0) << "a failure of an ended session is not counted";
}

TEST_F(ServerListControllerTest, TheProbeTablesNotifyOncePerChange) {
    fx.load({testNode(1), testNode(2), testNode(3)});
    // The counters are attached after the load, so whatever the load itself signals is not
    // counted.
    SignalCount latencies(fx.controller.get(), &ServerListController::latenciesChanged);
    SignalCount failed(fx.controller.get(), &ServerListController::failedChanged);
    fx.controller->recordProbeFailure(1);
    fx.controller->recordProbeFailure(2);
    EXPECT_EQ(failed.count(), 2);
    fx.controller->recordLatency(3, 10);
    EXPECT_EQ(latencies.count(), 1);
    // Nodes 1 and 2 are in the failed set and node 3 is not. The total going from 2 to 3 also
    // shows that the latency of node 3 caused no failure notification, as that node had not
    // failed.
    fx.controller->clearFailed({1, 2, 3});
    EXPECT_EQ(failed.count(), 3) << "one notification for the whole set";
    EXPECT_TRUE(fx.controller->failed().isEmpty());
    // Clearing failures leaves the measured latencies in place.
    EXPECT_EQ(fx.controller->latencies().value(3), 10);
}
