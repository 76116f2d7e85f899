/*
 * Exercises the optimiser's run from provider list to stored result, with a scripted API for the
 * list and the reports and loopback servers for pings and downloads. A run passes through
 * fetching, pinging and speed testing, and the phase it stops in shows how far it got, so many
 * tests check just that. Fake time moves in the speed phase alone; a test that delays the fetch
 * has to advance the clock itself. Results, the history of good addresses and the provider list
 * outlast a run, and later tests build on what an earlier run or a prepared store left behind.
 */
#include "nodes/cdn_optimizer_service.h"
#include "loopback_cdn_server.h"
#include "nodes/cdn_api.h"
#include "nodes/cdn_random.h"
#include "nodes/nodes_test_support.h"

#include <QTemporaryDir>

#include <cmath>
#include <deque>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kOneMiB = 1024 * 1024;

// The CDN endpoints as the test scripts them: the providers to answer (or
// a failure), how long the answer takes on fake time, and every report.
class ScriptedCdnApi final : public CdnApi {
public:
    explicit ScriptedCdnApi(ApiClient& client) : CdnApi(client) {}

    // Counts the call before the delay and the failure, so the counter shows attempts and not
    // successes.
    QCoro::Task<QList<WireJson>> fetchIpRanges() override {
        ++fetches;
        // With no delay the coroutine does not suspend here. With one, the run stays in its
        // fetching phase until the test advances fake time.
        if (delay.count() > 0) co_await TimerService::instance().sleepFor(delay);
        // The exception travels through the task to whoever awaits it, just as a failed request
        // would.
        if (failing) throw std::runtime_error("ip-ranges unreachable");
        // A copy: co_return of a member would move it away.
        QList<WireJson> answer = providers;
        co_return answer;
    }
    QCoro::Task<> postReport(WireJson body) override {
        // Kept as the JSON it was handed, so tests can compare the exact text.
        reports.append(body);
        co_return;
    }

    QList<WireJson> providers;
    bool failing = false;
    std::chrono::milliseconds delay{0};
    int fetches = 0;
    QList<WireJson> reports;
};

// Blocks no address. The URL may stay empty in tests whose addresses do not answer, as those runs
// end before a download.
WireJson provider(const char* key, QStringList cidrs, const QString& url = {}) {
    WireJson json = WireJson::object();
    json["key"] = key;
    json["cidrs"] = WireJson::array();
    for (const QString& cidr : cidrs) json["cidrs"].push_back(cidr);
    json["blocked_ips"] = WireJson::array();
    json["speed_test_url"] = url;
    return json;
}

// The sealed flag matters when a winner is assigned: a node that is not sealed cannot carry the
// optimised address.
ServerNode cdnNode(qint64 id, const char* provider, bool sealed = true) {
    ServerNode node = testNode(id, QStringLiteral("JP"), sealed);
    node.cdnProvider = QString::fromLatin1(provider);
    return node;
}

class CdnOptimizerServiceTest : public ::testing::Test {
protected:
    CdnOptimizerServiceTest() {
        if (!dir.isValid()) throw std::runtime_error("no temporary directory");
        // Fixes the random choice of candidates, so repeated runs of a test try the same
        // addresses.
        CdnRandom::instance().seed(11);
        storage = LocalStorage::load(dir.path());
        ApiClient::Settings settings;
        // Just fills in the setting: both overrides of the scripted API answer without using the
        // client.
        settings.baseUrl = QStringLiteral("https://127.0.0.1:9");
        client = std::make_unique<ApiClient>(settings);
        api = std::make_unique<ScriptedCdnApi>(*client);
    }

    // The optimiser, pinging and downloading on the server's port.
    CdnOptimizerService& optimiser(quint16 port = 9) {
        // Port 9 is the default for tests in which no address should answer; the others pass the
        // port of their server.
        CdnAddressProbe::Settings settings;
        settings.pingPort = port;
        // Replaces the previous service, so a reference from an earlier call dangles from here on.
        // Storage and API are shared, which lets a new service find what an older one stored,
        // while its provider list starts out empty.
        service = std::make_unique<CdnOptimizerService>(*api, *storage, settings);
        return *service;
    }
    QString url(const LoopbackCdnServer& server) const {
        return "http://speed.cdn.test:" + QString::number(server.port()) + "/20mb";
    }

    // Runs until done: real time for sockets, fake time only in the speed
    // phase and only while no reply is on its way.
    void drive(TaskProbe<void>& run, const LoopbackCdnServer* server = nullptr, std::function<bool()> until = {}) {
        // A reply the server has handed over may still wait in the client's
        // socket: a few more milliseconds let the client read it.
        const auto settled = [server] {
            // Without a server there is nothing to wait for and the answer is true. With one whose
            // replies are still on their way it is false, which holds the clock back.
            if (!server || !server->settled()) return !server;
            pumpFor(5ms);
            return true;
        };
        // The cap of 4000 rounds turns a hang into a failed isDone check at the caller.
        for (int round = 0; round < 4000 && !run.isDone(); ++round) {
            pumpFor(2ms);
            // The extra condition is met only with the replies settled too, so a test that steps
            // in here knows that the client has read what was sent.
            if (run.isDone() || (until && until() && settled())) return;
            // Advancing while bytes are in transit would add fake seconds to the download and
            // lower its speed. The 50 ms step makes speeds approximate: a close at 2 s noticed at
            // 2.05 s turns 40 Mbit/s into 39, hence the tolerances in the tests.
            if (service->progress().phase == CdnTestPhase::speedTest && settled()) time->advance(50ms);
        }
    }
    void run(const QString& country, const QList<ServerNode>& nodes, NetworkStack stack,
             const LoopbackCdnServer* server = nullptr) {
        TaskProbe<void> running(service->optimize(country, nodes, stack));
        drive(running, server);
        // A failed ASSERT leaves just this helper, so the test goes on and its own checks may fail
        // after it.
        ASSERT_TRUE(running.isDone());
    }
    QStringList debugLines(const QString& containing) const { return log.everyLine().filter(containing); }
    WireJson storedGoodIps() {
        return storage->read(QString::fromLatin1(CdnOptimizerService::kGoodIpsKey), LocalStorage::ValueType::map);
    }

    // Order matters: the log capture takes the clock, so the clock comes first. The service comes
    // last and is therefore destroyed before the API and the storage it was built with.
    ScopedFakeTime time;
    LogCapture log{*time};
    QTemporaryDir dir;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<ScriptedCdnApi> api;
    std::unique_ptr<CdnOptimizerService> service;
};

}  // namespace

// The one-second delay holds the first run in its fetch, which gives the second call something to
// collide with.
TEST_F(CdnOptimizerServiceTest, ASecondRunWhileOneRunsReturnsAtOnceAndLeavesTheFirstAlone) {
    api->providers = {provider("edge", {QStringLiteral("127.40.0.0/30")})};
    api->delay = 1s;
    CdnOptimizerService& cdn = optimiser();
    TaskProbe<void> first(cdn.optimize(QStringLiteral("JP"), {cdnNode(1, "edge")}, NetworkStack::v4Only));
    EXPECT_TRUE(cdn.running());
    EXPECT_EQ(cdn.currentCountry(), "JP");
    const CdnOptimizeProgress before = cdn.progress();
    EXPECT_EQ(before.phase, CdnTestPhase::fetchingData);

    TaskProbe<void> second(cdn.optimize(QStringLiteral("HK"), {cdnNode(2, "edge")}, NetworkStack::v4Only));
    // Done without any time passing. The checks below show that it changed neither the country nor
    // the progress and made no fetch of its own.
    EXPECT_TRUE(second.isDone());
    EXPECT_EQ(cdn.currentCountry(), "JP");
    EXPECT_EQ(cdn.progress(), before);
    EXPECT_EQ(api->fetches, 1);

    // The fetch waits on fake time, which drive() does not move in this phase; without this step
    // the loop would run out.
    time->advance(1s);
    drive(first);
    ASSERT_TRUE(first.isDone());
    EXPECT_FALSE(cdn.running());
    EXPECT_FALSE(cdn.currentCountry());
}

TEST_F(CdnOptimizerServiceTest, ACountryWhoseNodesHaveNoProviderMakesNoRequest) {
    CdnOptimizerService& cdn = optimiser();
    SignalCount running(&cdn, &CdnOptimizerService::runningChanged);
    // Neither node names a provider, so there is nothing to look up and the service is not asked.
    run(QStringLiteral("JP"), {testNode(1), testNode(2)}, NetworkStack::dual);
    EXPECT_EQ(api->fetches, 0);
    EXPECT_EQ(cdn.progress(), (CdnOptimizeProgress{CdnTestPhase::fetchingData, 0, 0, 0}));
    // One signal when the run starts and one when it ends, even though it has nothing to do.
    EXPECT_EQ(running.count(), 2);
    EXPECT_FALSE(cdn.running());

    // Providers that none of the nodes use end the run the same way.
    api->providers = {provider("other", {QStringLiteral("127.40.0.0/24")})};
    run(QStringLiteral("JP"), {cdnNode(1, "edge")}, NetworkStack::dual);
    // The first fetch in this test: here the node does have a provider, so the list is needed to
    // learn that it does not match.
    EXPECT_EQ(api->fetches, 1);
    EXPECT_EQ(cdn.progress().phase, CdnTestPhase::fetchingData);
    EXPECT_TRUE(debugLines(QStringLiteral("[cdn] candidates")).isEmpty());
}

// About 300 candidates are shared by the tested families and then by the providers, rounding up.
// Dual stack with four providers gives 150 per family and 37.5 per provider, so 38 each and 152
// per family.
TEST_F(CdnOptimizerServiceTest, TheStackChoosesTheFamiliesAndTheirBudgets) {
    struct Case {
        NetworkStack stack;
        int providers;
        const char* start;
        const char* candidates;
    };
    const Case cases[] = {
        {NetworkStack::unknown, 1, "localStack=unknown testV4=true testV6=false", "v4=300 v6=0"},
        {NetworkStack::v4Only, 1, "localStack=v4Only testV4=true testV6=false", "v4=300 v6=0"},
        {NetworkStack::v6Only, 1, "localStack=v6Only testV4=false testV6=true", "v4=0 v6=300"},
        {NetworkStack::dual, 1, "localStack=dual testV4=true testV6=true", "v4=150 v6=150"},
        {NetworkStack::dual, 4, "localStack=dual testV4=true testV6=true", "v4=152 v6=152"},
    };
    for (const Case& c : cases) {
        QList<ServerNode> nodes;
        api->providers.clear();
        for (int i = 0; i < c.providers; ++i) {
            const std::string key = "p" + std::to_string(i);
            api->providers.append(provider(key.c_str(), {QStringLiteral("127.%1.0.0/16").arg(50 + i),
                                                         QStringLiteral("::ffff:7f%1:0/112").arg(60 + i, 0, 16)}));
            nodes << cdnNode(i + 1, key.c_str());
        }
        // A new service for each case, as the provider list is kept for an hour and the old one
        // would hide the providers just set.
        CdnOptimizerService& cdn = optimiser();
        // The log grows over the cases, so only lines written after this point are searched.
        const qsizetype before = log.everyLine().size();
        run(QStringLiteral("JP"), nodes, c.stack);
        const QStringList lines = log.everyLine().mid(before);
        EXPECT_EQ(lines.filter(QStringLiteral("[cdn] optimize start: country=JP ") + c.start).size(), 1) << c.start;
        EXPECT_EQ(lines.filter(QStringLiteral("[cdn] candidates: ") + c.candidates).size(), 1) << c.candidates;
        // No address answers here: the run ends after the ping step.
        EXPECT_EQ(cdn.progress().phase, CdnTestPhase::pingTest);
    }
    // A share of 38 occurs in the four-provider case alone, so exactly one such line is expected.
    // No history is stored yet, which keeps the seed and neighbour counts at zero.
    EXPECT_EQ(debugLines(QStringLiteral("[cdn] p0 v4: random=38 extraSeeds=0 extraNear=0")).size(), 1);
    EXPECT_EQ(debugLines(QStringLiteral("[cdn] p3 v6: random=38 extraSeeds=0 extraNear=0")).size(), 1);
}

TEST_F(CdnOptimizerServiceTest, TheFastestFivePerFamilyOrTenOfOneFamilyReachTheSpeedPhase) {
    // Two families on one server: the /26 yields 62 hosts, without its network and broadcast
    // address, while the mapped /122 covers all 64, so there the server listens on 0 to 63.
    LoopbackCdnServer server(LoopbackCdnServer::hosts(QStringLiteral("127.30.0."), 1, 62) +
                             LoopbackCdnServer::hosts(QStringLiteral("127.31.0."), 0, 63));
    api->providers = {provider("edge", {QStringLiteral("127.30.0.0/26")}, url(server)),
                      provider("edge6", {QStringLiteral("::ffff:7f1f:0/122")}, url(server))};
    const QList<ServerNode> nodes{cdnNode(1, "edge"), cdnNode(2, "edge6")};

    CdnOptimizerService& cdn = optimiser(server.port());
    run(QStringLiteral("JP"), nodes, NetworkStack::v4Only, &server);
    // With one family tested, all ten download places go to it. The server has no reply set, so
    // every speed is zero, there is no winner, and the run ends in its speed phase with a warning.
    EXPECT_EQ(server.requested().size(), 10);
    EXPECT_EQ(debugLines(QStringLiteral("[cdn] pinged: v4 ok=62/62 v6 ok=0/0 bestV4=0ms")).size(), 1);
    EXPECT_EQ(log.lines().filter(QStringLiteral("[W] [cdn] 10 v4 top candidates all speed-tested 0")).size(), 1);
    EXPECT_EQ(cdn.progress(), (CdnOptimizeProgress{CdnTestPhase::speedTest, 10, 10, 0}));
    EXPECT_TRUE(cdn.results().isEmpty());

    // Destroys the service behind the first reference, which must not be used below.
    CdnOptimizerService& both = optimiser(server.port());
    run(QStringLiteral("JP"), nodes, NetworkStack::dual, &server);
    // The server's list still holds the ten requests of the first run, so they are skipped.
    const QStringList dual = server.requested().mid(10);
    ASSERT_EQ(dual.size(), 10);
    // IPv4 takes the first five places and IPv6 the last five, shown by the 127.31 addresses
    // starting at index 5.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(dual[i].startsWith(QStringLiteral("127.31.")), i >= 5) << i;
    EXPECT_EQ(log.lines().filter(QStringLiteral("[cdn] 5 v6 top candidates all speed-tested 0")).size(), 1);
    EXPECT_EQ(both.progress(), (CdnOptimizeProgress{CdnTestPhase::speedTest, 10, 10, 0}));
    EXPECT_TRUE(api->reports.isEmpty());
}

TEST_F(CdnOptimizerServiceTest, AFirstIpv4AnswerOf40MeasuredFinishesTheFamilyAndIsStoredTripled) {
    LoopbackCdnServer server(LoopbackCdnServer::hosts(QStringLiteral("127.30.0."), 1, 62));
    // 2 MiB of warm-up, then 10 MB in the 2 s to the close: 40 Mbit/s.
    server.reply = [](const QString&) { return LoopbackCdnServer::Reply{2 * kOneMiB + 10'000'000, 2000ms}; };
    api->providers = {provider("edge", {QStringLiteral("127.30.0.0/26")}, url(server))};
    // Four nodes for one choice: 4 has the right provider but is not sealed, 5 belongs to another
    // provider, and 6 comes before 7, so 6 must be picked.
    const QList<ServerNode> nodes{cdnNode(4, "edge", false), cdnNode(5, "other"), cdnNode(6, "edge"),
                                  cdnNode(7, "edge")};
    CdnOptimizerService& cdn = optimiser(server.port());
    SignalCount changes(&cdn, &CdnOptimizerService::resultsChanged);
    run(QStringLiteral("JP"), nodes, NetworkStack::v4Only, &server);

    // One request although ten candidates were ready: the first good answer spares the other nine
    // downloads.
    ASSERT_EQ(server.requested().size(), 1);
    const std::optional<CdnOptimizationResult> result = cdn.resultFor(QStringLiteral("JP"));
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->v4);
    EXPECT_FALSE(result->v6);
    EXPECT_EQ(result->v4->ip, server.requested().first());
    EXPECT_EQ(result->v4->sourceNodeId, 6) << "the first sealed node of the winner's provider";
    EXPECT_EQ(result->v4->providerKey, "edge");
    // Fake time moves in steps here; the exact arithmetic is the probe's test.
    EXPECT_NEAR(*result->v4->speedMbps, 120, 5);
    EXPECT_EQ(result->testedAtMs, time->epochMs());
    // One signal for the whole run, since the result is written once at the end.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(cdn.progress().phase, CdnTestPhase::done);
    // The progress shows the tripled figure, the same one that is stored, not the 40 measured.
    EXPECT_NEAR(cdn.progress().bestMbps, *result->v4->speedMbps, 1e-9);
    const WireJson stored =
        storage->read(QString::fromLatin1(CdnOptimizerService::kResultsKey), LocalStorage::ValueType::map);
    EXPECT_EQ(stored["JP"]["v4"]["ip"], result->v4->ip.toStdString());
    ASSERT_EQ(api->reports.size(), 1);
    EXPECT_EQ(debugLines("[cdn] optimize done: country=JP v4=" + result->v4->ip + "@edge(src#6) v6=null speed=").size(),
              1);
}

// A stop counts the download in progress with what it has so far. Here that partial figure is the
// better one, so it must win over the finished first download.
TEST_F(CdnOptimizerServiceTest, AStopInTheSpeedPhaseKeepsTheBestSoFarAndReportsIt) {
    LoopbackCdnServer server(LoopbackCdnServer::hosts(QStringLiteral("127.30.0."), 1, 62));
    int replies = 0;
    // The first download: 1 MiB closed after 2 s (4.19 Mbit/s); the second
    // sends 1.5 MiB and stays open until the stop.
    server.reply = [&](const QString&) {
        return ++replies == 1 ? LoopbackCdnServer::Reply{kOneMiB, 2000ms}
                              : LoopbackCdnServer::Reply{3 * kOneMiB / 2, 0ms, true};
    };
    api->providers = {provider("edge", {QStringLiteral("127.30.0.0/26")}, url(server))};
    CdnOptimizerService& cdn = optimiser(server.port());
    TaskProbe<void> running(cdn.optimize(QStringLiteral("JP"), {cdnNode(6, "edge")}, NetworkStack::unknown));
    SignalCount stopping(&cdn, &CdnOptimizerService::stoppingChanged);
    drive(running, &server, [&] { return server.requested().size() == 2; });
    // The first reply was closed and scored, and the second is open with its 1.5 MiB already read.
    ASSERT_EQ(server.requested().size(), 2);
    // The counter includes the candidate being tested, so it says 2 while the second download is
    // still running.
    EXPECT_EQ(cdn.progress().done, 2);
    // Fake time moves in steps here; the exact arithmetic is the probe's test.
    EXPECT_NEAR(cdn.progress().bestMbps, 1'048'576.0 * 8 / 1e6 / 2 * 3, 0.7);
    // Moved by hand and not by drive(), so that about one second lies between the bytes and the
    // stop.
    time->advance(1000ms);
    cdn.requestStop();
    drive(running, &server);
    ASSERT_TRUE(running.isDone());
    EXPECT_FALSE(cdn.stopping());
    // Once for the request and once when the run clears the flag at its end.
    EXPECT_EQ(stopping.count(), 2) << "stopping, then done";
    EXPECT_EQ(server.requested().size(), 2) << "no candidate after the stop";

    const std::optional<CdnOptimizationResult> result = cdn.resultFor(QStringLiteral("JP"));
    ASSERT_TRUE(result && result->v4);
    // The second download has about 12.6 Mbit/s against 4.2 for the first, so it takes over as the
    // best.
    const QString winner = server.requested()[1];
    EXPECT_EQ(result->v4->ip, winner);
    // About 1.5 MiB in the 1 s to the stop, tripled.
    const double speed = *result->v4->speedMbps;
    EXPECT_NEAR(speed, 1'572'864.0 * 8 / 1e6 * 3, 2.5);
    ASSERT_EQ(api->reports.size(), 1);
    // The report rounds to two decimals. Format 'g' drops trailing zeros as the JSON text does, so
    // 37.5 does not become 37.50 here.
    const QString twoDecimals = QString::number(std::round(speed * 100) / 100, 'g', 10);
    // Compares the whole text, which fixes the order of the keys too. The latency is 0 because
    // fake time stands still during the pings, and an unknown stack is reported as v4.
    EXPECT_EQ(
        toWireText(api->reports.first()),
        R"({"country":"JP","event":"success","vpn_active":false,"local_stack":"v4","entries":[{"family":"v4","provider":"edge","ip":")" +
            winner + R"(","latency_ms":0,"speed_mbps":)" + twoDecimals + "}]}");
    // The history is kept per country under the provider and the family joined by a bar, with the
    // winner first.
    EXPECT_EQ(storedGoodIps()["JP"]["edge|v4"][0], winner.toStdString());
}

// The results are the signed-in user's: the session's reset empties them,
// and a run that spans it stops and keeps nothing of what it measured.
TEST_F(CdnOptimizerServiceTest, AResetEmptiesTheResultsAndARunUnderWayStoresNothing) {
    // Same script as in the stop test: one scored download and one left open, so the run has a
    // result in hand when the reset comes.
    LoopbackCdnServer server(LoopbackCdnServer::hosts(QStringLiteral("127.30.0."), 1, 62));
    int replies = 0;
    server.reply = [&](const QString&) {
        return ++replies == 1 ? LoopbackCdnServer::Reply{kOneMiB, 2000ms}
                              : LoopbackCdnServer::Reply{3 * kOneMiB / 2, 0ms, true};
    };
    api->providers = {provider("edge", {QStringLiteral("127.30.0.0/26")}, url(server))};
    CdnOptimizerService& cdn = optimiser(server.port());
    // Puts a finished result for another country in place, so that the reset has something to
    // empty.
    cdn.setResult(QStringLiteral("HK"),
                  CdnOptimizationResult{QStringLiteral("HK"),
                                        CdnOptimizedIp{3, QStringLiteral("edge"), QStringLiteral("127.30.0.9"), 90.0},
                                        std::nullopt, time->epochMs()});
    TaskProbe<void> running(cdn.optimize(QStringLiteral("JP"), {cdnNode(6, "edge")}, NetworkStack::unknown));
    drive(running, &server, [&] { return server.requested().size() == 2; });
    ASSERT_EQ(server.requested().size(), 2);
    SignalCount changes(&cdn, &CdnOptimizerService::resultsChanged);
    // Read before the reset, because just the step of one is checked and not the absolute number.
    const quint64 generation = cdn.generation();

    // Clears the results and the progress at once, while the run itself still has to unwind; it is
    // driven to its end below.
    cdn.reset();
    EXPECT_EQ(cdn.generation(), generation + 1);
    EXPECT_TRUE(cdn.results().isEmpty());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(cdn.progress(), CdnOptimizeProgress{});
    drive(running, &server);
    ASSERT_TRUE(running.isDone());
    EXPECT_FALSE(cdn.running());
    EXPECT_TRUE(cdn.results().isEmpty()) << "the run of the ended session stores nothing";
    // Neither the HK result nor anything the run measured is left in storage under this key.
    EXPECT_FALSE(storage->contains(QString::fromLatin1(CdnOptimizerService::kResultsKey)));
    // The first download had already given a speed, so a report would have been possible; the
    // ended session suppresses it.
    EXPECT_TRUE(api->reports.isEmpty());

    cdn.reset();
    // A reset that finds no results sends no signal, so listeners are not woken for nothing.
    EXPECT_EQ(changes.count(), 1) << "nothing left to empty";
}

// The family falls out of the result for want of a sealed node, but the measurement itself is
// sound and still goes to the service.
TEST_F(CdnOptimizerServiceTest, AWinnerWithoutASealedNodeKeepsTheStoredAddressButIsStillReported) {
    // Of the range's two candidates only one answers.
    LoopbackCdnServer server(LoopbackCdnServer::hosts(QStringLiteral("127.30.0."), 1, 1));
    server.reply = [](const QString&) { return LoopbackCdnServer::Reply{kOneMiB, 2000ms}; };
    api->providers = {provider("edge", {QStringLiteral("127.30.0.0/30")}, url(server))};
    CdnOptimizerService& cdn = optimiser(server.port());
    // An address outside the tested range, so it can be told from the new winner at a glance.
    const CdnOptimizedIp old{3, QStringLiteral("edge"), QStringLiteral("127.30.0.9"), 50.0};
    cdn.setResult(QStringLiteral("JP"), CdnOptimizationResult{QStringLiteral("JP"), old, std::nullopt, 1});
    run(QStringLiteral("JP"), {cdnNode(3, "edge", false)}, NetworkStack::v4Only, &server);

    EXPECT_EQ(
        log.lines()
            .filter(QStringLiteral("[W] [cdn] v4 winner provider=edge has no sealed node in JP — dropping family"))
            .size(),
        1);
    const std::optional<CdnOptimizationResult> result = cdn.resultFor(QStringLiteral("JP"));
    ASSERT_TRUE(result && result->v4);
    // The old address stays while the time of the test moves from 1 to now: the country counts as
    // tested although its address did not change.
    EXPECT_EQ(result->v4->ip, "127.30.0.9");
    EXPECT_EQ(result->testedAtMs, time->epochMs());
    ASSERT_EQ(api->reports.size(), 1);
    EXPECT_EQ(api->reports.first()["entries"][0]["ip"], "127.30.0.1");
    // The best speed is the 50 of the address that was kept. The new winner measured about 4.2,
    // tripled 12.6, which does not show here.
    EXPECT_EQ(cdn.progress(), (CdnOptimizeProgress{CdnTestPhase::done, 0, 0, 50.0}));
}

TEST_F(CdnOptimizerServiceTest, TheHistoryStartsWithTheWinnerThenTheFastestThenTheOlderOnesEightInAll) {
    // The /29 below has six hosts and three of them answer, so the ping ranking has exactly three
    // entries.
    LoopbackCdnServer server(LoopbackCdnServer::hosts(QStringLiteral("127.30.0."), 1, 3));
    server.reply = [](const QString&) { return LoopbackCdnServer::Reply{2 * kOneMiB + 10'000'000, 2000ms}; };
    // Seven older addresses for the tested pair, plus entries that the run must leave alone:
    // another country and another provider. The IPv6 value is a string where a list belongs.
    const WireJson history = WireJson::parse(R"({"HK": {"edge|v4": ["127.99.0.1"]},
        "JP": {"other|v4": ["127.98.0.1"], "edge|v4": ["127.99.0.1", "127.99.0.2", "127.99.0.3", "127.99.0.4",
               "127.99.0.5", "127.99.0.6", "127.99.0.7"], "edge|v6": "damaged"}})");
    // Stored before the service is created, so the run finds it whenever the history is read.
    fireAndForget(storage->write(QString::fromLatin1(CdnOptimizerService::kGoodIpsKey), history));
    api->providers = {provider("edge", {QStringLiteral("127.30.0.0/29")}, url(server))};
    CdnOptimizerService& cdn = optimiser(server.port());
    run(QStringLiteral("JP"), {cdnNode(6, "edge")}, NetworkStack::v4Only, &server);

    const WireJson stored = storedGoodIps();
    EXPECT_EQ(stored["HK"], history["HK"]);
    EXPECT_EQ(stored["JP"]["other|v4"], history["JP"]["other|v4"]);
    // The damaged entry is dropped when the history is written back; it does not stop the run.
    EXPECT_FALSE(stored["JP"].contains("edge|v6"));
    const WireJson& list = stored["JP"]["edge|v4"];
    // One winner, two more that answered and seven old ones make ten, cut down to eight.
    ASSERT_EQ(list.size(), 8u) << list.dump();
    EXPECT_EQ(list[0], cdn.resultFor(QStringLiteral("JP"))->v4->ip.toStdString());
    QSet<QString> fastest;
    // The pings tie at 0 ms on fake time, so the order of the two behind the winner is not fixed
    // and the three are compared as a set.
    for (int i = 0; i < 3; ++i) fastest.insert(list[i].get<QString>());
    EXPECT_EQ(fastest, (QSet<QString>{QStringLiteral("127.30.0.1"), QStringLiteral("127.30.0.2"),
                                      QStringLiteral("127.30.0.3")}));
    // Positions 3 to 7 hold the old .1 to .5 in their former order; .6 and .7 fall off the end.
    // The old ones stay although none of them answered this time.
    for (int i = 3; i < 8; ++i) EXPECT_EQ(list[i], "127.99.0." + std::to_string(i - 2)) << i;
    // The stored addresses were tested again as seeds.
    EXPECT_EQ(debugLines(QStringLiteral("[cdn] edge v4: random=")).filter(QStringLiteral("extraSeeds=7")).size(), 1);
}

// No address answers in these runs, so they end before the speed phase and fake time stays where
// the test puts it. That makes the age of the list exact.
TEST_F(CdnOptimizerServiceTest, StaleProvidersServeAFailedFetchAndTheNextRunFetchesAgain) {
    api->providers = {provider("edge", {QStringLiteral("127.40.0.0/30")})};
    CdnOptimizerService& cdn = optimiser();
    const QList<ServerNode> nodes{cdnNode(1, "edge")};
    // A /30 has two usable hosts, so each run that gets a provider list logs one such line.
    const auto candidateLines = [&] { return debugLines(QStringLiteral("[cdn] candidates: v4=2")).size(); };

    run(QStringLiteral("JP"), nodes, NetworkStack::v4Only);
    EXPECT_EQ(api->fetches, 1);
    time->advance(59min);
    run(QStringLiteral("JP"), nodes, NetworkStack::v4Only);
    EXPECT_EQ(api->fetches, 1) << "an hour-old list is fetched again, a younger one is not";

    // Together with the 59 minutes this passes one hour by a millisecond, just enough for the list
    // to count as old.
    time->advance(1min + 1ms);
    api->failing = true;
    run(QStringLiteral("JP"), nodes, NetworkStack::v4Only);
    EXPECT_EQ(api->fetches, 2);
    EXPECT_EQ(candidateLines(), 3) << "the stale list served the failed fetch";
    // A failed fetch does not renew the age of the list, so the next run tries again at once
    // instead of living on the old one for another hour.
    run(QStringLiteral("JP"), nodes, NetworkStack::v4Only);
    EXPECT_EQ(api->fetches, 3) << "its fetch time did not move";
    // Falling back to the old list is not logged as a failed run.
    EXPECT_TRUE(log.lines().filter(QStringLiteral("CDN optimize failed")).isEmpty());
    EXPECT_EQ(cdn.providers().size(), 1);
}

// With no earlier list to fall back on, the exception ends the run. It is logged and not rethrown,
// so the task completes and the service is free for the next call.
TEST_F(CdnOptimizerServiceTest, AFailedFetchWithoutProvidersEndsTheRunWithTheErrorLogged) {
    api->failing = true;
    CdnOptimizerService& cdn = optimiser();
    run(QStringLiteral("JP"), {cdnNode(1, "edge")}, NetworkStack::dual);
    EXPECT_EQ(log.lines().filter(QStringLiteral("[E] CDN optimize failed | ip-ranges unreachable")).size(), 1);
    EXPECT_FALSE(cdn.running());
    EXPECT_EQ(cdn.progress().phase, CdnTestPhase::fetchingData);
}

TEST_F(CdnOptimizerServiceTest, AStopBeforeThePingsEndsTheRunAndStopIsIgnoredWhileIdle) {
    api->providers = {provider("edge", {QStringLiteral("127.40.0.0/30")})};
    api->delay = 1s;
    CdnOptimizerService& cdn = optimiser();
    // There is no run to stop, so the flag must stay down; a flag left up here would end the run
    // that starts next.
    cdn.requestStop();
    EXPECT_FALSE(cdn.stopping());
    TaskProbe<void> running(cdn.optimize(QStringLiteral("JP"), {cdnNode(1, "edge")}, NetworkStack::v4Only));
    // The run is waiting for its delayed fetch. It takes note of the stop when the fetch returns
    // and leaves before it pings.
    cdn.requestStop();
    EXPECT_TRUE(cdn.stopping());
    time->advance(1s);
    drive(running);
    ASSERT_TRUE(running.isDone());
    // Still the fetching phase, which shows that no ping round was started.
    EXPECT_EQ(cdn.progress().phase, CdnTestPhase::fetchingData);
    EXPECT_FALSE(cdn.stopping());
    // The next run starts without the old stop.
    TaskProbe<void> next(cdn.optimize(QStringLiteral("JP"), {cdnNode(1, "edge")}, NetworkStack::v4Only));
    time->advance(1s);
    drive(next);
    // Reaching the pings proves that the stop of the previous run was cleared. It goes no further
    // because nothing answers on port 9.
    EXPECT_EQ(cdn.progress().phase, CdnTestPhase::pingTest);
}
