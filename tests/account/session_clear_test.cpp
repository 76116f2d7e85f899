/*
 * Checks what the end of a session leaves behind in the services that hold node data, using the
 * complete start-up registration rather than single parts. Both tests sign in through signIn(),
 * fill the services taken from the registry, run clearSession() and then compare memory and
 * storage with what was there before. The first test keeps a node load and a speed test in
 * progress while the session ends; the second signs another account in afterwards and reads its
 * node list.
 */
#include "boot_fixture.h"

#include "account/session_service.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/node_speed_test_service.h"
#include "nodes/server_list_controller.h"
#include "platform/native_host.h"
#include "support/task_runner.h"

#include <QObject>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <optional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
constexpr char kNodesPath[] = "/api/v1/app/subscribe/nodes";

// Boots the whole start-up registration signed out, then signs a user in.
void signIn(BootFixture& boot) {
    // The helper returns void because the ASSERT macros leave the function with a plain return.
    // login() yields just the AuthResult; the session begins when applySignIn() takes that result,
    // so both steps are needed.
    boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    SessionService& session = ServiceRegistry::instance().get<SessionService>();
    boot.service.accounts().addAccount("nora@veskvpn.example", "correct horse 7");
    TaskProbe<AuthResult> login = boot.run(session.login("nora@veskvpn.example", "correct horse 7"));
    ASSERT_TRUE(login.isDone() && !login.hasFailed());
    boot.run(session.applySignIn(login.result()));
    ASSERT_TRUE(session.loggedIn());
}
}  // namespace

TEST(SessionClearTest, TheNodeListAndSpeedResultsOfTheStartUpTableEndWithTheSessionAndLateLoadsPublishNothing) {
    BootFixture boot;
    signIn(boot);
    ServiceRegistry& registry = ServiceRegistry::instance();
    ServerListController& list = registry.get<ServerListController>();
    NodeSpeedTestService& speed = registry.get<NodeSpeedTestService>();
    SessionService& session = registry.get<SessionService>();

    ASSERT_TRUE(boot.run(list.ensureFresh()).isDone());
    ASSERT_GE(list.nodes().size(), 2);
    const ServerNode first = list.nodes().at(0);
    const ServerNode second = list.nodes().at(1);
    // Selection, latency, failure and speed result are each filled before the clear. Without this
    // the emptiness checks further down would pass on a list that never held anything.
    list.selectNode(second);
    list.recordLatency(first.id, 40);
    list.recordProbeFailure(second.id);
    boot.host.answer(NativeHost::kVpnChannel, "speedtest.run", QVariantMap{{"speed_bps", 1'000'000}});
    ASSERT_TRUE(boot.run(speed.testNode(first)).isDone());
    ASSERT_FALSE(speed.results().isEmpty());
    // Waits for the selection's key to show up in storage, since the last check of the test is
    // that this key is gone.
    boot.pumpUntil([&] { return boot.storage->contains(ServerListController::kSelectedKey); });

    // A speed test of the session is under way, and the session ends while
    // the service answers a node load of it.
    boot.host.answer(NativeHost::kVpnChannel, "speedtest.run", QVariantMap{{"speed_bps", 2'000'000}}, 5s);
    // The probe is built directly instead of through boot.run(), so the test carries on with the
    // speed test unfinished and inFlight() naming the second node.
    TaskProbe<std::optional<SpeedTestResult>> lateSpeed(speed.testNode(second));
    ASSERT_EQ(speed.inFlight(), second.id);
    bool cleared = false;
    // The handler runs when the service receives a request, so the session ends while the load
    // still lacks its answer. The flag is set before the clear starts, which keeps a further node
    // request from clearing again, and it doubles as the condition for the pump below.
    QObject::connect(&boot.service, &FakeService::requestReceived, &boot.service, [&](const FakeRequest& request) {
        if (cleared || request.path != QLatin1String(kNodesPath)) return;
        cleared = true;
        // A signal handler cannot await the clear, so the task is started and left to run by
        // itself.
        fireAndForget(session.clearSession(QStringLiteral("test")));
    });
    TaskProbe<void> lateLoad(list.refreshNodes());
    ASSERT_TRUE(boot.pumpUntil([&] { return cleared; }));
    // These checks follow as soon as the flag is seen, without waiting for either late task, so
    // the state has to be empty already at this point.
    EXPECT_FALSE(session.loggedIn());
    EXPECT_TRUE(list.nodes().isEmpty());
    EXPECT_FALSE(list.selectedNode());
    EXPECT_TRUE(list.latencies().isEmpty());
    EXPECT_TRUE(list.failed().isEmpty());
    EXPECT_TRUE(speed.results().isEmpty());
    EXPECT_FALSE(speed.inFlight());

    // Both late tasks must have ended before the second round of checks. A result published after
    // those checks would otherwise go unnoticed.
    boot.pumpUntil([&] { return lateLoad.isDone() && lateSpeed.isDone(); });
    ASSERT_TRUE(lateLoad.isDone() && lateSpeed.isDone());
    EXPECT_TRUE(list.nodes().isEmpty()) << "the late answer belongs to the ended session";
    EXPECT_FALSE(list.selectedNode());
    EXPECT_TRUE(speed.results().isEmpty());
    EXPECT_FALSE(speed.inFlight());
    EXPECT_FALSE(boot.storage->contains(ServerListController::kSelectedKey));
}

// The optimised variants one account made ("JP Optimized") are that
// account's: the clear empties the optimiser's results and their key, so the
// next account's node list has none of them. The address history stays: it
// measures this network, not the account.
TEST(SessionClearTest, TheOptimisedNodesOfOneAccountAreNotInTheNextAccountsNodeList) {
    BootFixture boot;
    signIn(boot);
    ServiceRegistry& registry = ServiceRegistry::instance();
    ServerListController& list = registry.get<ServerListController>();
    CdnOptimizerService& optimiser = registry.get<CdnOptimizerService>();
    SessionService& session = registry.get<SessionService>();
    // A node with a sourceNodeId was derived from another node. The lambda reads the list anew at
    // each call, so the same count serves before and after the clear.
    const auto variants = [&] {
        return std::count_if(list.nodes().begin(), list.nodes().end(),
                             [](const ServerNode& node) { return node.sourceNodeId.has_value(); });
    };

    ASSERT_TRUE(boot.run(list.ensureFresh()).isDone());
    // Picks a node that can carry an optimised variant: it has a CDN provider, a sealed payload
    // and the country JP. The iterator points into the current list and is used up before
    // refreshNodes() runs.
    const auto source = std::find_if(list.nodes().begin(), list.nodes().end(), [](const ServerNode& node) {
        return node.cdnProvider && hasSealedPayload(node) && nodeCountryCode(node) == QStringLiteral("JP");
    });
    ASSERT_NE(source, list.nodes().end());
    optimiser.setResult(QStringLiteral("JP"), CdnOptimizationResult{QStringLiteral("JP"),
                                                                    CdnOptimizedIp{source->id, *source->cdnProvider,
                                                                                   QStringLiteral("104.16.0.7"), 120.0},
                                                                    std::nullopt, boot.time->epochMs()});
    optimiser.persistResults();
    // The address history is written straight to storage under its own key, so its survival can be
    // checked apart from the optimiser's results.
    boot.run(boot.storage->write(QString::fromLatin1(CdnOptimizerService::kGoodIpsKey),
                                 WireJson{{"JP", {{"gcore|v4", {"104.16.0.7"}}}}}));
    // The list was loaded before the result existed, so it is loaded again. One result for JP then
    // gives one variant.
    ASSERT_TRUE(boot.run(list.refreshNodes()).isDone());
    ASSERT_EQ(variants(), 1) << "the signed-in account's optimised node";

    boot.run(session.clearSession(QStringLiteral("test")));
    EXPECT_TRUE(optimiser.results().isEmpty());
    // The results in memory are gone when the clear returns, while the removal of their key is
    // given time to reach storage.
    EXPECT_TRUE(boot.pumpUntil([&] {
        return !boot.storage->contains(QString::fromLatin1(CdnOptimizerService::kResultsKey));
    })) << "\"cdn.optimized_nodes\" is removed";
    EXPECT_TRUE(boot.storage->contains(QString::fromLatin1(CdnOptimizerService::kGoodIpsKey)));

    boot.service.accounts().addAccount("mira@veskvpn.example", "correct horse 8");
    TaskProbe<AuthResult> login = boot.run(session.login("mira@veskvpn.example", "correct horse 8"));
    ASSERT_TRUE(login.isDone() && !login.hasFailed());
    boot.run(session.applySignIn(login.result()));
    ASSERT_TRUE(boot.run(list.ensureFresh()).isDone());
    // A list without nodes would also count zero variants, so it must hold some first.
    ASSERT_FALSE(list.nodes().isEmpty());
    EXPECT_EQ(variants(), 0);
}
