/*
 * Tests the host name resolver against fake servers on loopback addresses: DNS over HTTPS comes
 * first, then plain DNS, then the system's resolver, and last an expired cache entry. A test makes
 * its servers with dohUrl and plainServer and then builds the resolver, because resolver() reads
 * the plain servers and their shared port at that moment. Limits and cache lifetimes run on the
 * fake clock, so a test first pumps until a query has arrived and then advances the time. The
 * source name and the request counters show which layers took part.
 */
#include "api/dns_resolver.h"

#include "fake_reachability.h"
#include "reachability_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using Reply = FakeDnsServer::Reply;

namespace {

const QString kHost = QStringLiteral("relay.example");

class DnsResolverTest : public ReachabilityTest {
protected:
    // A DNS-over-HTTPS resolver of its own on 127.0.0.<last>, answering `answer`.
    QString dohUrl(int last, const FakeAnswer& answer) {
        FakeEndpoint* made = endpoint(FakeEndpoint::Kind::https, last);
        made->setForcedAnswer(answer);
        // Kept in the order of making, so that a test can change the answer of m_doh[0] after the
        // resolver has been built.
        m_doh.append(made);
        return made->url() + "/dns-query";
    }
    FakeDnsServer& plainServer(int last) {
        // The first server is given port 0 and so gets a free port from the system; later ones
        // must listen on that same port at their own address, because the resolver's settings hold
        // one port for all plain servers.
        m_plain.push_back(std::make_unique<FakeDnsServer>(loopbackAddress(last), m_plainPort));
        FakeDnsServer& server = *m_plain.back();
        if (!server.isListening()) throw std::runtime_error("the DNS fixture cannot listen");
        m_plainPort = server.port();
        return server;
    }
    std::unique_ptr<DnsResolver> resolver(const QStringList& dohUrls) {
        // The list is taken now: a server made by plainServer() after this call is unknown to the
        // resolver, and without any the port stays 0.
        QStringList servers;
        for (const auto& server : m_plain) servers.append(server->address().toString());
        return std::make_unique<DnsResolver>(DnsResolver::Settings{dohUrls, servers, m_plainPort, trust()});
    }
    int dohRequests() const {
        // Counts over all DoH endpoints together, since the service keeps one list of requests;
        // the path tells them from other traffic.
        int count = 0;
        for (const FakeRequest& request : service.requests())
            if (request.path == u"/dns-query") ++count;
        return count;
    }
    int plainQueries() const {
        int count = 0;
        for (const auto& server : m_plain) count += server->queryCount();
        return count;
    }

    QList<FakeEndpoint*> m_doh;
    std::vector<std::unique_ptr<FakeDnsServer>> m_plain;
    quint16 m_plainPort = 0;
};

enum class Doh { publicAnswer, privateOnly, serverError, empty };
enum class Plain { publicAnswer, loopbackOnly, silent };

// The expected source is the layer that gave the addresses; "none" goes with an empty list.
struct LayerCase {
    const char* name;
    Doh doh;
    Plain plain;
    QString host;
    QString source;
    QStringList ips;
};

class DnsLayerOrderTest : public DnsResolverTest, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(DnsLayerOrderTest, EachLayerRunsOnlyWhenTheOneBeforeGaveNothing) {
    const LayerCase& vector = GetParam();
    FakeAnswer doh = fakeDohAnswer({});
    if (vector.doh == Doh::publicAnswer) doh = fakeDohAnswer({{"203.0.113.7"}});
    if (vector.doh == Doh::privateOnly) doh = fakeDohAnswer({{"10.0.0.1"}, {"192.168.1.1"}});
    if (vector.doh == Doh::serverError) doh = FakeAnswer::raw(503, "busy");
    FakeDnsServer& plain = plainServer(20);
    // The loopback address is one the resolver must drop, so that case goes on to the system layer
    // although the plain server did reply.
    plain.setAddresses(vector.plain == Plain::loopbackOnly ? QStringList{"127.0.0.9"} : QStringList{"198.51.100.4"});
    if (vector.plain == Plain::silent) plain.setReplies({});
    std::unique_ptr<DnsResolver> dns = resolver({dohUrl(2, doh)});

    TaskProbe<QStringList> resolving = start(dns->resolve(vector.host));
    // Stops at the first plain query as well, because a silent server would never let the
    // resolving finish while the fake clock stands still.
    pumpUntil([&] { return resolving.isDone() || plainQueries() > 0; });
    if (!resolving.isDone() && vector.plain == Plain::silent) {
        settle(50ms);
        EXPECT_FALSE(resolving.isDone()) << "plain DNS waits for its 2 s limit";
        // Moved only after the query has arrived, so that the 2 s limit is already running when
        // the clock jumps.
        time->advance(2s);
    }
    EXPECT_EQ(finish(resolving), vector.ips);
    EXPECT_EQ(dns->sourceFor(vector.host), vector.source);
    EXPECT_EQ(dohRequests(), 1);
    // DoH is asked once in all cases. The plain server sees a query unless DoH gave a usable
    // address, even when the system answers in the end.
    EXPECT_EQ(plainQueries(), vector.source == u"doh" ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Layers, DnsLayerOrderTest,
    ::testing::Values(
        LayerCase{"DohAnswers", Doh::publicAnswer, Plain::publicAnswer, kHost, "doh", {"203.0.113.7"}},
        LayerCase{
            "PrivateDohAnswersCountAsNone", Doh::privateOnly, Plain::publicAnswer, kHost, "plain", {"198.51.100.4"}},
        LayerCase{
            "AFailingResolverCountsAsNone", Doh::serverError, Plain::publicAnswer, kHost, "plain", {"198.51.100.4"}},
        LayerCase{"LoopbackPlainAnswersFallToTheSystem",
                  Doh::empty,
                  Plain::loopbackOnly,
                  "203.0.113.77",
                  "system",
                  {"203.0.113.77"}},
        LayerCase{"SilenceEverywhere", Doh::empty, Plain::silent, "localhost", "none", {}}),
    [](const ::testing::TestParamInfo<LayerCase>& info) { return std::string(info.param.name); });

TEST_F(DnsResolverTest, AFreshCacheEntryAnswersWithoutAnyQuery) {
    FakeDnsServer& plain = plainServer(20);
    std::unique_ptr<DnsResolver> dns = resolver({dohUrl(2, fakeDohAnswer({{"203.0.113.7"}}))});
    EXPECT_EQ(drive(dns->resolve(kHost)), QStringList{"203.0.113.7"});
    // The second call must find the entry stored by the first, so the count of DoH requests stays
    // at one and the source changes to "cache".
    EXPECT_EQ(drive(dns->resolve(kHost)), QStringList{"203.0.113.7"});
    EXPECT_EQ(dns->sourceFor(kHost), "cache");
    EXPECT_EQ(dohRequests(), 1);
    EXPECT_EQ(plain.queryCount(), 0);
    EXPECT_TRUE(logged("[D] DoH cache hit: relay.example → [203.0.113.7]"));
}

struct LifetimeCase {
    const char* name;
    QList<FakeDohRecord> records;
    std::chrono::seconds lifetime;
};

class DohCacheLifetimeTest : public DnsResolverTest, public ::testing::WithParamInterface<LifetimeCase> {};

TEST_P(DohCacheLifetimeTest, TheSmallestTtlCountsBetweenOneMinuteAndFiveMinutes) {
    std::unique_ptr<DnsResolver> dns = resolver({dohUrl(2, fakeDohAnswer(GetParam().records))});
    drive(dns->resolve(kHost));
    const std::optional<DnsCacheEntry> entry = dns->cacheEntry(kHost);
    ASSERT_TRUE(entry);
    // The clock has not been advanced since the answer was stored, so the difference is the whole
    // lifetime.
    EXPECT_EQ(entry->expiresAt - time->monotonic(), GetParam().lifetime);

    // This lands exactly on expiresAt, which still counts as fresh; one millisecond more and the
    // resolver asks again. Of the three calls the first and the last reach the server, which makes
    // two requests.
    time->advance(GetParam().lifetime);
    drive(dns->resolve(kHost));
    EXPECT_EQ(dns->sourceFor(kHost), "cache") << "still fresh at its last moment";
    time->advance(1ms);
    drive(dns->resolve(kHost));
    EXPECT_EQ(dns->sourceFor(kHost), "doh");
    EXPECT_EQ(dohRequests(), 2);
}

// The smallest TTL is held between 60 and 300 s: 30 becomes 60, 100 stays, 7200 becomes 300, and a
// missing TTL counts as 300. Of 200 and 90 the 90 wins. The private address with TTL 5 is thrown
// out before the minimum is taken; otherwise the last case would give 60 instead of 120.
INSTANTIATE_TEST_SUITE_P(
    Ttls, DohCacheLifetimeTest,
    ::testing::Values(LifetimeCase{"Ttl30", {{"203.0.113.7", 30}}, 60s},
                      LifetimeCase{"Ttl100", {{"203.0.113.7", 100}}, 100s},
                      LifetimeCase{"Ttl7200", {{"203.0.113.7", 7200}}, 300s},
                      LifetimeCase{"NoTtl", {{"203.0.113.7", std::nullopt}}, 300s},
                      LifetimeCase{"SmallestOfTwo", {{"203.0.113.7", 200}, {"203.0.113.8", 90}}, 90s},
                      LifetimeCase{"RejectedRecordsDoNotCount", {{"10.0.0.1", 5}, {"203.0.113.7", 120}}, 120s}),
    [](const ::testing::TestParamInfo<LifetimeCase>& info) { return std::string(info.param.name); });

TEST_F(DnsResolverTest, DohAsksForTheARecordsInJson) {
    // The second record has the same address but type 5, so a query that ignored the type would
    // return the address twice.
    std::unique_ptr<DnsResolver> dns = resolver({dohUrl(2, fakeDohAnswer({{"203.0.113.7"}, {"203.0.113.7", 60, 5}}))});
    EXPECT_EQ(drive(dns->queryDoh(dns->dohUrls().first(), kHost)), QStringList{"203.0.113.7"})
        << "only type 1 records are taken";
    const QList<FakeRequest> seen = service.requestsTo("/dns-query");
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].query, "name=relay.example&type=A");
    EXPECT_EQ(seen[0].header("Accept"), "application/dns-json");
}

TEST_F(DnsResolverTest, DohReadsClientErrorsAsAnswersAndRejectsNonObjects) {
    // queryDoh is called directly because resolve() treats a failed query like an empty one, and
    // the difference between the two is what matters here. The 404 still carries a usable answer,
    // the JSON array makes the query fail, and the blank body gives an empty list without a
    // failure.
    std::unique_ptr<DnsResolver> dns = resolver({dohUrl(2, fakeDohAnswer({{"203.0.113.7"}}, 404)),
                                                 dohUrl(3, FakeAnswer::raw(200, "[1,2]", "application/json")),
                                                 dohUrl(4, FakeAnswer::raw(200, "  ", "application/json"))});
    EXPECT_EQ(drive(dns->queryDoh(dns->dohUrls()[0], kHost)), QStringList{"203.0.113.7"});
    TaskProbe<QStringList> list = start(dns->queryDoh(dns->dohUrls()[1], kHost));
    pumpUntil([&] { return list.isDone(); });
    EXPECT_TRUE(list.hasFailed()) << "a body that is no JSON object fails the query";
    EXPECT_EQ(drive(dns->queryDoh(dns->dohUrls()[2], kHost)), QStringList{});
}

TEST_F(DnsResolverTest, TheFirstDohAnswerWinsAndFailuresAreLogged) {
    FakeAnswer slow = fakeDohAnswer({{"203.0.113.1"}});
    // The slow server stands first in the list, so its address would win if the servers were asked
    // one after another or taken by position.
    slow.delay = 400ms;
    const QString slowUrl = dohUrl(2, slow);
    const QString fastUrl = dohUrl(3, fakeDohAnswer({{"203.0.113.2"}}));
    const QString failingUrl = dohUrl(4, FakeAnswer::raw(500, "down"));
    std::unique_ptr<DnsResolver> dns = resolver({slowUrl, failingUrl, fastUrl});
    TaskProbe<QStringList> resolving = start(dns->resolve(kHost));
    EXPECT_EQ(finish(resolving), QStringList{"203.0.113.2"});
    EXPECT_TRUE(logged("[D] DoH resolved: relay.example → [203.0.113.2] (via " + fastUrl + ")"));
    // The losers run on after the win; the failing one may answer after the fast one.
    const QString failed = "[W] DoH query failed (" + failingUrl + "): ";
    pumpUntil([&] { return !loggedStartingWith(failed).isEmpty(); });
    EXPECT_EQ(loggedStartingWith(failed).size(), 1);
}

TEST_F(DnsResolverTest, AllLayersFailingAfterAnExpiredAnswerGiveThatAnswer) {
    // Silent from the start, yet the first resolve below does not notice, since DoH answers it.
    plainServer(20).setReplies({});
    std::unique_ptr<DnsResolver> dns = resolver({dohUrl(2, fakeDohAnswer({{"203.0.113.7", 60}}))});
    // The system resolver knows "localhost" only as a loopback address, which is dropped.
    const QString host = QStringLiteral("localhost");
    drive(dns->resolve(host));
    m_doh[0]->setForcedAnswer(FakeAnswer::raw(502, "gone"));
    // The entry lives 60 s, so at 61 s it no longer answers by itself but is still there as a last
    // resort.
    time->advance(61s);

    TaskProbe<QStringList> resolving = start(dns->resolve(host));
    // The first resolve sent no plain query, so a count above zero means the second one has passed
    // DoH and is now waiting for its limit.
    pumpUntil([&] { return plainQueries() > 0; });
    time->advance(2s);
    EXPECT_EQ(finish(resolving), QStringList{"203.0.113.7"});
    // The stale address is returned, but the source stays "none" because no layer gave it.
    EXPECT_EQ(dns->sourceFor(host), "none");
    EXPECT_TRUE(logged("[W] all DNS layers failed for localhost, stale fallback=[203.0.113.7]"));
}

struct PlainCase {
    const char* name;
    QList<Reply> replies;
    QStringList ips;
    // The query ends without waiting for the 2 s limit.
    bool answered;
};

class PlainDnsRepliesTest : public DnsResolverTest, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(PlainDnsRepliesTest, OnlyAReplyOfTheServerToTheQueryCounts) {
    FakeDnsServer& plain = plainServer(20);
    // The cases with a reply from another address prove nothing if the fixture cannot send one.
    ASSERT_TRUE(plain.canSendFromOtherAddress());
    // The private address in the middle must be missing from the results, which shows that the
    // filter applies to queryPlain itself and keeps the order of the others.
    plain.setAddresses({"203.0.113.30", "10.1.1.1", "203.0.113.31"});
    plain.setReplies(GetParam().replies);
    std::unique_ptr<DnsResolver> dns = resolver({dohUrl(2, fakeDohAnswer({}))});

    TaskProbe<QStringList> query = start(dns->queryPlain(plain.address().toString(), kHost));
    pumpUntil([&] { return query.isDone() || plain.queryCount() > 0; });
    // Gives the replies real time to arrive, so that a query still open afterwards has ignored
    // them and is not merely early.
    settle(50ms);
    EXPECT_EQ(query.isDone(), GetParam().answered);
    if (!query.isDone()) time->advance(2s);
    EXPECT_EQ(finish(query), GetParam().ips);
    // One name in the list also means that the query was sent once and not repeated after strays.
    EXPECT_EQ(plain.queriedNames(), QStringList{kHost});
}

// None of these may end a query. Placed before Reply::answer they show that it goes on listening;
// sent alone they leave it waiting for the limit.
const QList<Reply> kStrays{Reply::fromOtherPort, Reply::fromOtherAddress, Reply::wrongId, Reply::notAnAnswer,
                           Reply::shortReply};

// A reply without records is still a proper reply: it ends the query with an empty list, and the
// answer sent after it no longer counts.
INSTANTIATE_TEST_SUITE_P(
    Replies, PlainDnsRepliesTest,
    ::testing::Values(PlainCase{"Answer", {Reply::answer}, {"203.0.113.30", "203.0.113.31"}, true},
                      PlainCase{"CnameThenA", {Reply::cnameThenA}, {"203.0.113.30", "203.0.113.31"}, true},
                      PlainCase{"StraysAreIgnoredUntilTheAnswer",
                                kStrays + QList<Reply>{Reply::answer},
                                {"203.0.113.30", "203.0.113.31"},
                                true},
                      PlainCase{"OnlyStraysWaitForTheLimit", kStrays, {}, false},
                      PlainCase{"AReplyFromAnotherAddressIsNoReply", {Reply::fromOtherAddress}, {}, false},
                      PlainCase{"AnEmptyReplyEndsTheQuery", {Reply::noAnswers, Reply::answer}, {}, true},
                      PlainCase{"Silence", {}, {}, false}),
    [](const ::testing::TestParamInfo<PlainCase>& info) { return std::string(info.param.name); });

// The server without addresses comes first in the list, so its empty reply must not be taken as
// the result. The log line names the address of the second one, 127.0.0.21.
TEST_F(DnsResolverTest, TheFirstPlainServerWithAddressesWins) {
    FakeDnsServer& empty = plainServer(20);
    empty.setReplies({Reply::noAnswers});
    FakeDnsServer& answering = plainServer(21);
    answering.setAddresses({"198.51.100.4"});
    std::unique_ptr<DnsResolver> dns = resolver({dohUrl(2, fakeDohAnswer({}))});
    EXPECT_EQ(drive(dns->resolvePlain(kHost)), QStringList{"198.51.100.4"});
    EXPECT_TRUE(logged("[I] plain DNS resolved: relay.example → [198.51.100.4] (via 127.0.0.21)"));
}

}  // namespace
