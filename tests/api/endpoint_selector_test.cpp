/*
 * Runs the endpoint selector against fake listeners on loopback addresses and a scripted resolver.
 * The tests follow its path: hosts and resolved relay domains become an ordered list of candidate
 * URLs, a limited number of hello probes race over them, and a winner or an unverified fallback
 * comes out together with a report. Timeouts and the https grace run on fake time that a test
 * advances by hand, while connections and delayed answers need the event loop to be pumped, so a
 * test first waits for a state and then moves the clock. The last tests cover the report's text
 * forms and the sorting of errors into outcome names.
 */
#include "api/endpoint_selector.h"

#include "api/endpoint_overrides.h"

#include "api/transport_error.h"
#include "core/async.h"
#include "fake_reachability.h"
#include "reachability_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace std::chrono_literals;
using Kind = FakeEndpoint::Kind;

namespace {

// The order matters: candidates of a host follow the order of these lists, https ports first. 443
// is the https default and is left out of the URL.
const QList<quint16> kHttpsPorts{443, 8443, 19527};
const QList<quint16> kHttpPorts{8080, 2095};

// Adds selector settings and a scripted resolver to the reachability fixture, which supplies the
// fake service, the clock, the log and the helpers that run tasks.
class EndpointSelectorTest : public ReachabilityTest {
protected:
    // Gives the shared ports, the fallback host and the fake service's trusted certificates, so a
    // test names only the hosts it is about. With all lists empty the selector has no candidates.
    EndpointSelector::Settings settings(QStringList relayIps, QStringList relayDomains = {},
                                        QStringList directDomains = {}) const {
        EndpointSelector::Settings result;
        result.relayIps = std::move(relayIps);
        result.relayDomains = std::move(relayDomains);
        result.directDomains = std::move(directDomains);
        result.defaultHost = QStringLiteral("edge-default.example");
        result.httpsPorts = kHttpsPorts;
        result.httpPorts = kHttpPorts;
        // Without these certificates, the hello over https to a fake endpoint would end as "cert".
        result.extraCaCertificates = trust();
        return result;
    }
    // Every selector made here shares the fixture's resolver, so answers scripted before the race
    // reach it.
    std::unique_ptr<EndpointSelector> selector(EndpointSelector::Settings chosen) {
        return std::make_unique<EndpointSelector>(std::move(chosen), resolver);
    }

    // Shared with the selectors. GoogleTest builds a new fixture for each test, so scripted
    // answers do not carry over.
    std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
};

TEST_F(EndpointSelectorTest, AHostBecomesFiveCandidatesTheFirstWithoutAPort) {
    // Three https ports and two plain ones make five URLs.
    EXPECT_EQ(selector(settings({}))->expandHost("203.0.113.9"),
              (QStringList{"https://203.0.113.9", "https://203.0.113.9:8443", "https://203.0.113.9:19527",
                           "http://203.0.113.9:8080", "http://203.0.113.9:2095"}));
}

TEST_F(EndpointSelectorTest, CandidatesComeInOrderWithoutDuplicatesAndRecordTheDns) {
    // The first answer repeats the configured relay IP. It must appear once, at its earlier place,
    // so the list has 5 + 5 + 2 = 12 entries and not 17.
    resolver->answers["relay.example"] = {"203.0.113.9", "198.51.100.3"};
    resolver->sources["relay.example"] = "doh";
    // Answers with no address and has no source scripted, so it is recorded as "unknown" with a
    // count of 0. A resolver that throws is recorded as "error", also with 0, and does not keep
    // the next domains from being resolved.
    resolver->answers["quiet.example"] = {};
    resolver->failing.insert("broken.example");
    auto chosen = selector(settings({"203.0.113.9"}, {"broken.example", "relay.example", "quiet.example"},
                                    {"edge1.example", "edge2.example"}));
    const QStringList candidates = drive(chosen->collectCandidates());
    // Direct domains give one https URL each and are not spread over the ports as relay addresses
    // are.
    EXPECT_EQ(candidates, (chosen->expandHost("203.0.113.9") + chosen->expandHost("198.51.100.3") +
                           QStringList{"https://edge1.example", "https://edge2.example"}));
    // The entries follow the order of the configured domains, whether or not they resolved.
    EXPECT_EQ(chosen->dnsSource().entries(),
              (OrderedMap<QString>::Entries{
                  {"broken.example", "error"}, {"relay.example", "doh"}, {"quiet.example", "unknown"}}));
    EXPECT_EQ(chosen->dnsCount().entries(),
              (OrderedMap<int>::Entries{{"broken.example", 0}, {"relay.example", 2}, {"quiet.example", 0}}));
    EXPECT_TRUE(logged("[W] relay resolve failed for broken.example: resolver exploded"));
    EXPECT_TRUE(logged("[D] endpoint relay: relay.example → IPs=[203.0.113.9, 198.51.100.3]"));
}

TEST_F(EndpointSelectorTest, NoCandidatesFallBackToTheDefaultHostUnverified) {
    auto chosen = selector(settings({}));
    EXPECT_EQ(drive(chosen->race()), "https://edge-default.example");
    EXPECT_FALSE(chosen->isVerified());
    EXPECT_TRUE(logged("[W] endpoint: no candidates, fallback=https://edge-default.example"));
    ASSERT_TRUE(chosen->lastReport());
    // A report exists even though nothing was probed, and its empty winner sets the fallback apart
    // from a host that answered.
    EXPECT_EQ(chosen->lastReport()->candidates, 0);
    EXPECT_FALSE(chosen->lastReport()->winner);
}

TEST_F(EndpointSelectorTest, TheRelayThatSaysHelloOnItsSecondPortWins) {
    // The port is fixed because 8443 is one of the configured ports. Another process may hold it,
    // and then the test is skipped, since that says nothing about the selector.
    FakeEndpoint* relay = service.addEndpoint(Kind::https, loopbackAddress(3), 8443);
    if (!relay) GTEST_SKIP() << "127.0.0.3:8443 is taken on this machine";
    // Nothing of the fake service listens on the first address, so being first in the list must
    // not help it.
    auto chosen = selector(settings({"127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(drive(chosen->race()), "https://127.0.0.3:8443");
    EXPECT_TRUE(chosen->isVerified());
    EXPECT_TRUE(
        logged("[D] endpoint candidates (10): [https://127.0.0.2, https://127.0.0.2:8443, "
               "https://127.0.0.2:19527, http://127.0.0.2:8080, http://127.0.0.2:2095, https://127.0.0.3, "
               "https://127.0.0.3:8443, https://127.0.0.3:19527, http://127.0.0.3:8080, http://127.0.0.3:2095]"))
        << log.everyLine().join('\n').toStdString();
    EXPECT_TRUE(logged("[I] endpoint: https://127.0.0.3:8443 won hello race (1 verified)"));
    const QList<FakeRequest> hellos = service.requestsTo(kFakeHelloPath);
    // A single hello shows that the winner was probed once and that its other ports never reached
    // the service.
    ASSERT_EQ(hellos.size(), 1);
    EXPECT_EQ(hellos[0].method, "POST");
    EXPECT_EQ(hellos[0].header("Accept"), "application/json");
    EXPECT_EQ(hellos[0].header("Content-Type"), "application/json");
    EXPECT_TRUE(hellos[0].body.isEmpty());
}

TEST_F(EndpointSelectorTest, AllCandidatesDeadFallBackToTheFirstRelayIp) {
    auto chosen = selector(settings({"127.0.0.2", "127.0.0.4"}));
    EXPECT_EQ(drive(chosen->race()), "https://127.0.0.2");
    EXPECT_FALSE(chosen->isVerified());
    // Two addresses times five URLs make ten candidates. The fallback is the first relay IP on the
    // default https port, not the default host, which is used when there are no candidates at all.
    EXPECT_TRUE(logged("[W] endpoint: all 10 candidates failed hello, fallback=https://127.0.0.2"));
    const EndpointRaceReport report = *chosen->lastReport();
    EXPECT_EQ(report.candidates, 10);
    EXPECT_EQ(report.outcomes.entries(), (OrderedMap<int>::Entries{{"refused", 10}}));
    EXPECT_FALSE(report.helloVerified);
    EXPECT_TRUE(chosen->verifiedCandidates().isEmpty());
}

// One way an endpoint can treat a hello, with the outcome name the probe must give it.
struct OutcomeCase {
    // Becomes the suffix of the test's name, so it has to be unique and may hold only letters and
    // digits.
    const char* name;
    Kind kind;
    // Left empty, the endpoint behaves as its kind does by itself.
    std::optional<FakeAnswer> answer;
    QString outcome;
};

class HelloOutcomeTest : public EndpointSelectorTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(HelloOutcomeTest, EachWayOfAnsweringHasItsOutcome) {
    FakeEndpoint* target = endpoint(GetParam().kind, 5);
    if (GetParam().answer) target->setForcedAnswer(*GetParam().answer);
    // The probe is called directly with a URL, so the selector needs no hosts of its own.
    auto chosen = selector(settings({}));
    TaskProbe<QString> probe = start(chosen->helloProbe(target->url()));
    if (GetParam().kind == Kind::hang) {
        // The clock moves only after the endpoint has accepted the connection. The timeout then
        // ends a request that waits for an answer, not one still on its way to connecting.
        pumpUntil([&] { return target->acceptedConnections() > 0; });
        time->advance(EndpointSelector::kHelloTimeout);
    }
    EXPECT_EQ(finish(probe), GetParam().outcome);
    const QString failedLine = "[W] hello " + target->url() + " → FAILED (" + GetParam().outcome + "): ";
    // A response that can be read is not a failed probe, even when it is no hello: status 203
    // gives "http_203" and logs no FAILED line. Status 500 gives "error" and does log one, as do
    // timeouts and broken connections.
    const bool answered =
        GetParam().outcome == u"ok" || GetParam().outcome == u"not_hello" || GetParam().outcome.startsWith(u"http_");
    EXPECT_EQ(loggedStartingWith(failedLine).size(), answered ? 0 : 1);
}

// A hello needs the JSON value true; the text "true" is "not_hello". The 203 case has a body that
// is no hello either, yet its outcome is the status, so the status is judged before the body.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, HelloOutcomeTest,
    ::testing::Values(OutcomeCase{"Hello", Kind::https, std::nullopt, "ok"},
                      OutcomeCase{"HelloOverPlainHttp", Kind::http, std::nullopt, "ok"},
                      OutcomeCase{"HelloFalse", Kind::https,
                                  FakeAnswer::raw(200, R"({"hello":false})", "application/json"), "not_hello"},
                      OutcomeCase{"HelloAsText", Kind::https,
                                  FakeAnswer::raw(200, R"({"hello":"true"})", "application/json"), "not_hello"},
                      OutcomeCase{"EmptyBody", Kind::https, FakeAnswer::raw(200, ""), "not_hello"},
                      OutcomeCase{"AnotherSuccessStatus", Kind::https,
                                  FakeAnswer::raw(203, R"({"hi":1})", "application/json"), "http_203"},
                      OutcomeCase{"ServerError", Kind::https, FakeAnswer::raw(500, "down"), "error"},
                      OutcomeCase{"Silence", Kind::hang, std::nullopt, "timeout"},
                      OutcomeCase{"UntrustedCertificate", Kind::httpsUntrusted, std::nullopt, "cert"},
                      OutcomeCase{"Reset", Kind::reset, std::nullopt, "reset"},
                      OutcomeCase{"NothingListens", Kind::closed, std::nullopt, "refused"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST_F(EndpointSelectorTest, ALaterHelloIsStillVerifiedButTheWinnerStays) {
    FakeEndpoint* fast = endpoint(Kind::https, 6);
    FakeEndpoint* slow = endpoint(Kind::https, 7);
    FakeAnswer late = fakeHelloAnswer();
    // Long enough for the other endpoint to win first, short enough to arrive while the test still
    // pumps.
    late.delay = 300ms;
    slow->setForcedAnswer(late);
    EndpointSelector::Settings chosen = settings({});
    // The slow endpoint stands first in the list, so the result shows that arrival decides and not
    // position.
    chosen.directDomains = {"127.0.0.7:" + QString::number(slow->port()), "127.0.0.6:" + QString::number(fast->port())};
    auto racing = selector(chosen);
    EXPECT_EQ(drive(racing->race()), fast->url());
    // Only the winner is verified at this moment; the slow probe keeps running after the race has
    // returned.
    EXPECT_EQ(racing->verifiedCandidates(), QStringList{fast->url()});
    // The late answer arrives only while events are processed, so the loop has to go on after the
    // race.
    pumpUntil([&] { return racing->verifiedCandidates().size() == 2; });
    EXPECT_EQ(racing->verifiedCandidates(), (QStringList{fast->url(), slow->url()}));
    EXPECT_EQ(racing->baseUrl(), fast->url());
    // The second hello joins the verified list but not this report, which still counts one "ok".
    EXPECT_EQ(racing->lastReport()->outcomes.entries(), (OrderedMap<int>::Entries{{"ok", 1}}))
        << "the report is the race's, taken when it ended";
}

// Settings whose only candidates are one https and one plain-http port on `address`.
EndpointSelector::Settings onePortEach(EndpointSelector::Settings chosen, const FakeEndpoint& secure,
                                       const FakeEndpoint& plain) {
    // Only the address of `secure` is used, so both endpoints must listen on the same one. Each
    // port list has one entry, yet the selector pairs each port with its own scheme, which gives
    // two candidates.
    chosen.relayIps = {secure.address().toString()};
    chosen.httpsPorts = {secure.port()};
    chosen.httpPorts = {plain.port()};
    return chosen;
}

TEST_F(EndpointSelectorTest, AFasterPlainHttpHelloYieldsToAnHttpsOneWithinTheGrace) {
    FakeEndpoint* secure = endpoint(Kind::https, 11);
    FakeEndpoint* plain = endpoint(Kind::http, 11);
    FakeAnswer late = fakeHelloAnswer();
    // Makes the plain answer come first. The https one then arrives within the grace, which is the
    // case under test.
    late.delay = 50ms;
    secure->setHelloAnswer(late);
    auto racing = selector(onePortEach(settings({}), *secure, *plain));
    // Fake time stands still: the 300 ms of grace never pass here.
    EXPECT_EQ(drive(racing->race()), secure->url());
    EXPECT_TRUE(racing->isVerified());
    // Verified candidates keep their order of arrival, so the winner is not always the first of
    // them.
    EXPECT_EQ(racing->verifiedCandidates(), (QStringList{plain->url(), secure->url()})) << "in order of arrival";
    EXPECT_TRUE(logged("[I] endpoint: " + secure->url() + " won hello race (2 verified)"));
    EXPECT_EQ(racing->lastReport()->outcomes.entries(), (OrderedMap<int>::Entries{{"ok", 2}}));
}

TEST_F(EndpointSelectorTest, APlainHttpHelloWinsWhenNoHttpsOneComes) {
    // The https port never answers: the plain one wins once the grace has passed.
    FakeEndpoint* silent = endpoint(Kind::hang, 12);
    FakeEndpoint* plain = endpoint(Kind::http, 12);
    auto waiting = selector(onePortEach(settings({}), *silent, *plain));
    TaskProbe<QString> race = start(waiting->race());
    // Makes sure the plain hello has been accepted and the grace has begun. Advancing the clock
    // earlier could pass before there is a grace to end.
    pumpUntil([&] { return waiting->verifiedCandidates().size() == 1; });
    // Gives a winner announced too early the chance to show before the check that the race is
    // still open.
    settle(50ms);
    EXPECT_FALSE(race.isDone()) << "the grace is still running";
    time->advance(EndpointSelector::kHttpsGrace);
    EXPECT_EQ(finish(race), plain->url());
    EXPECT_TRUE(waiting->isVerified());

    // The https port refuses: every probe has ended, so the plain one wins at once.
    FakeEndpoint* closed = endpoint(Kind::closed, 13);
    FakeEndpoint* other = endpoint(Kind::http, 13);
    auto refused = selector(onePortEach(settings({}), *closed, *other));
    EXPECT_EQ(drive(refused->race()), other->url());
    EXPECT_EQ(refused->lastReport()->winner, other->url());
}

TEST_F(EndpointSelectorTest, TheReportCountsEveryOutcomeOfTheRace) {
    FakeEndpoint* hello = endpoint(Kind::https, 8);
    FakeEndpoint* untrusted = endpoint(Kind::httpsUntrusted, 9);
    FakeEndpoint* closed = endpoint(Kind::closed, 10);
    FakeAnswer late = fakeHelloAnswer();
    // The race ends with the first https hello and its report is taken then. The delay lets the
    // refusal and the certificate error arrive first; without it they could be missing from the
    // counts.
    late.delay = 200ms;
    hello->setForcedAnswer(late);
    // A domain that resolves to nothing adds no candidate but still appears in the report, with
    // its source and a count of 0. The three candidates are all direct domains.
    resolver->answers["relay.example"] = {};
    resolver->sources["relay.example"] = "none";
    EndpointSelector::Settings chosen = settings({}, {"relay.example"});
    chosen.directDomains = {"127.0.0.9:" + QString::number(untrusted->port()),
                            "127.0.0.10:" + QString::number(closed->port()),
                            "127.0.0.8:" + QString::number(hello->port())};
    auto racing = selector(chosen);
    drive(racing->race());
    // The outcomes keep their order of arrival, which a loaded machine may
    // change: compared as a set, and the texts in the report's own order.
    const EndpointRaceReport report = *racing->lastReport();
    const OrderedMap<int>::Entries outcomes = report.outcomes.entries();
    // The map sorts by name, so the comparison ignores the order of arrival.
    EXPECT_EQ((std::map<QString, int>(outcomes.begin(), outcomes.end())),
              (std::map<QString, int>{{"refused", 1}, {"cert", 1}, {"ok", 1}}));
    QStringList json;
    QStringList summary;
    for (const auto& [outcome, count] : outcomes) {
        json.append("\"" + outcome + "\":" + QString::number(count));
        summary.append(outcome + ":" + QString::number(count));
    }
    // The other members are compared exactly, including their order in the JSON text.
    EXPECT_EQ(toWireText(report.toJson()),
              R"({"dns_source":{"relay.example":"none"},"dns_count":{"relay.example":0},"candidates":3,)"
              R"("outcomes":{)" +
                  json.join(',') + R"(},"winner":")" + hello->url() + R"(","hello_verified":true})");
    EXPECT_EQ(report.summary(),
              "dns[relay.example=none(0)] candidates=3 outcomes[" + summary.join(' ') + "] winner=" + hello->url());
}

TEST_F(EndpointSelectorTest, AtMostAFewProbesRunAtOnceAndTheNextStartInTheirOrder) {
    // Twenty silent candidates, then one that says hello: sixteen probes at
    // a time, and each ended probe makes room for the next in the list.
    // The first sixteen are one relay IP on eight https and eight plain
    // ports, the other four and the last are direct domains.
    QList<FakeEndpoint*> silent;
    // Every endpoint gets its own port on the same address, so the ports can be handed to one
    // relay IP.
    for (int i = 0; i < 20; ++i) silent.append(endpoint(Kind::hang, 14));
    FakeEndpoint* hello = endpoint(Kind::https, 15);
    EndpointSelector::Settings chosen = settings({"127.0.0.14"});
    // The shared ports must go, or the relay IP would bring five more candidates and shift the
    // order.
    chosen.httpsPorts.clear();
    chosen.httpPorts.clear();
    for (int i = 0; i < 8; ++i) {
        // The candidates list all https ports before the plain ones. Entries 0 to 7 are therefore
        // probed as https and 8 to 15 as plain http, which keeps the order of `silent` equal to
        // the order of the candidates.
        chosen.httpsPorts.append(silent[i]->port());
        chosen.httpPorts.append(silent[8 + i]->port());
    }
    // Direct domains come after the relay candidates, so these four and the one that says hello
    // are places 17 to 21.
    for (int i = 16; i < 20; ++i) chosen.directDomains.append("127.0.0.14:" + QString::number(silent[i]->port()));
    chosen.directDomains.append("127.0.0.15:" + QString::number(hello->port()));
    constexpr int kAtOnce = 16;
    chosen.probesAtOnce = kAtOnce;
    auto racing = selector(chosen);

    // Counts the endpoints in [from, to) that have accepted at least one connection; several
    // connections to one endpoint count once.
    auto connected = [&silent](int from, int to) {
        int count = 0;
        for (int i = from; i < to; ++i) count += silent[i]->acceptedConnections() > 0 ? 1 : 0;
        return count;
    };
    TaskProbe<QString> race = start(racing->race());
    pumpUntil([&] { return connected(0, kAtOnce) == kAtOnce; });
    // Leaves time for a seventeenth probe to show up if the limit did not hold.
    settle(200ms);
    EXPECT_EQ(connected(0, kAtOnce), kAtOnce);
    EXPECT_EQ(connected(kAtOnce, 20), 0) << "the later candidates wait for a free place";
    EXPECT_EQ(hello->acceptedConnections(), 0);
    EXPECT_FALSE(race.isDone());

    // The first probes time out; the rest start, and the last one wins.
    time->advance(EndpointSelector::kHelloTimeout);
    EXPECT_EQ(finish(race), hello->url());
    EXPECT_EQ(connected(kAtOnce, 20), 20 - kAtOnce);
    EXPECT_TRUE(racing->isVerified());
    // The report counts the whole list of 16 + 4 + 1, not only the probes that ended.
    EXPECT_EQ(racing->lastReport()->candidates, 21);
}

TEST(EndpointSelectorBoundsTest, TheBuiltInEndpointsAreProbedInOneWave) {
    // Bounding the probes at once must not slow down the race the client
    // ships with: its relay addresses on every port, its edge hosts and a
    // few addresses of its relay domain all start together.
    const EndpointOverrides builtIn = EndpointOverrides::builtIn();
    // Each relay address is probed on every https and every plain port: 3 + 2 = 5 with the
    // built-in lists.
    const qsizetype perHost = builtIn.httpsPorts.size() + builtIn.httpPorts.size();
    // With nine relay addresses and two edge hosts this is 9 * 5 + 2 = 47. Three addresses from
    // the relay domain add 15, so the limit must be at least 62.
    const qsizetype withoutDomain = builtIn.relayIps.size() * perHost + builtIn.edgeHosts.size();
    EXPECT_LE(withoutDomain + 3 * perHost, EndpointSelector::kMaxProbesAtOnce)
        << withoutDomain << " built-in candidates before the relay domain's addresses";
    // The check above is only worth something if a selector uses that limit unless told otherwise.
    EXPECT_EQ(EndpointSelector::Settings{}.probesAtOnce, EndpointSelector::kMaxProbesAtOnce);
}

TEST_F(EndpointSelectorTest, OnlyAsManyHostsAndPortsAsTheClientUsesBecomeCandidates) {
    // A rescued list or a relay domain's answer may hold any number of
    // addresses: the first ones of each kind are used, in order.
    constexpr int kHosts = EndpointSelector::kMaxHosts;
    constexpr int kPorts = EndpointSelector::kMaxPorts;
    QStringList relayIps;
    QStringList answered;
    QStringList direct;
    // Each kind of host gets five more than may be used, numbered from 1, so the first one to be
    // dropped is kHosts + 1.
    for (int i = 0; i < kHosts + 5; ++i) {
        relayIps.append(QStringLiteral("203.0.113.%1").arg(i + 1));
        answered.append(QStringLiteral("198.51.100.%1").arg(i + 1));
        direct.append(QStringLiteral("edge%1.example").arg(i + 1));
    }
    resolver->answers["relay.example"] = answered;
    EndpointSelector::Settings chosen = settings(relayIps, {"relay.example"}, direct);
    // Adds to the three shared https ports, so the list ends up six longer than the limit. The two
    // plain ports stay within it.
    for (quint16 port = 9000; port < 9000 + kPorts + 3; ++port) chosen.httpsPorts.append(port);
    auto collecting = selector(chosen);
    const QStringList candidates = drive(collecting->collectCandidates());
    const int perHost = kPorts + int(kHttpPorts.size());
    // Relay addresses and resolved addresses are limited separately, each to kHosts with perHost
    // URLs. The direct domains add one URL each, again up to kHosts.
    EXPECT_EQ(candidates.size(), 2 * kHosts * perHost + kHosts);
    EXPECT_EQ(candidates.first(), "https://203.0.113.1");
    EXPECT_EQ(candidates[perHost - 1], "http://203.0.113.1:2095") << "the first https ports, then the plain ones";
    // The first resolved address comes right after the last URL of the last relay address kept.
    EXPECT_EQ(candidates[kHosts * perHost], "https://198.51.100.1");
    EXPECT_EQ(candidates.last(), QStringLiteral("https://edge%1.example").arg(kHosts));
    EXPECT_FALSE(candidates.contains(QStringLiteral("https://203.0.113.%1").arg(kHosts + 1)));
    EXPECT_FALSE(candidates.contains(QStringLiteral("https://198.51.100.%1").arg(kHosts + 1)));
    EXPECT_EQ(collecting->dnsCount().entries(), (OrderedMap<int>::Entries{{"relay.example", kHosts + 5}}))
        << "the count is what the resolver answered";
}

TEST(EndpointRaceReportTest, AnEmptyReportReadsNone) {
    EndpointRaceReport report;
    // Having no winner reads "none" in the summary but is null in the JSON, where a text could be
    // taken for a URL.
    EXPECT_EQ(report.summary(), "dns[] candidates=0 outcomes[] winner=none");
    EXPECT_EQ(toWireText(report.toJson()),
              R"({"dns_source":{},"dns_count":{},"candidates":0,"outcomes":{},"winner":null,"hello_verified":false})");
    report.dnsSource["a.example"] = "doh";
    report.dnsCount["a.example"] = 2;
    // No count is set for this domain, and the summary has to show 0 for it.
    report.dnsSource["b.example"] = "error";
    // Set before "ok" and expected before it: outcomes keep the order of insertion and are not
    // sorted by name.
    report.outcomes["timeout"] = 3;
    report.outcomes["ok"] = 1;
    EXPECT_EQ(report.summary(),
              "dns[a.example=doh(2),b.example=error(0)] candidates=0 outcomes[timeout:3 ok:1] winner=none");
}

// An error and the short outcome name it must be given.
struct ClassifyCase {
    const char* name;
    // A factory and not a finished error, so the exception is made when the test runs and not
    // while the cases are registered.
    std::function<std::exception_ptr()> error;
    QString kind;
};

// Makes a transport error of the given kind. Its own text is the neutral "failed", so the outcome
// can come only from the kind or from the wrapped cause; null means that there is no cause.
std::exception_ptr transport(TransportErrorKind kind, TransportError::WrappedError wrapped = nullptr) {
    return std::make_exception_ptr(TransportError(HttpRequest{}, kind, "failed", std::nullopt, std::move(wrapped)));
}

// Makes an error with nothing but a text, which leaves the wording as the only clue.
std::exception_ptr plain(const char* text) {
    return std::make_exception_ptr(std::runtime_error(text));
}

class ClassifyTransportErrorTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTransportErrorTest, FirstMatchWins) {
    EXPECT_EQ(classifyTransportError(GetParam().error()), GetParam().kind);
}

// Timeouts and a bad certificate are known by their kind, other transport errors by the text of
// their cause, and without a cause they are "error". Plain errors go by their text whatever its
// case, as "Connection Refused" shows. The order of the checks counts: "reset after refused" holds
// both words and must be "reset".
INSTANTIATE_TEST_SUITE_P(
    Errors, ClassifyTransportErrorTest,
    ::testing::Values(
        ClassifyCase{"ConnectTimeout", [] { return transport(TransportErrorKind::connectionTimeout); }, "timeout"},
        ClassifyCase{"SendTimeout", [] { return transport(TransportErrorKind::sendTimeout); }, "timeout"},
        ClassifyCase{"ReceiveTimeout", [] { return transport(TransportErrorKind::receiveTimeout); }, "timeout"},
        ClassifyCase{"BadCertificate", [] { return transport(TransportErrorKind::badCertificate); }, "cert"},
        ClassifyCase{"BadResponseWithoutCause", [] { return transport(TransportErrorKind::badResponse); }, "error"},
        ClassifyCase{"Refused",
                     [] {
                         // The kind alone does not tell a refusal from a reset or a failed lookup;
                         // this and the next three cases differ only in the wrapped cause.
                         return transport(TransportErrorKind::connectionError,
                                          wrapError(NetworkFailure("connection refused")));
                     },
                     "refused"},
        ClassifyCase{"Reset",
                     [] {
                         return transport(TransportErrorKind::connectionError,
                                          wrapError(NetworkFailure("connection reset or closed by peer")));
                     },
                     "reset"},
        ClassifyCase{"TlsHandshake",
                     [] {
                         // A failed handshake counts as "cert" although its text does not mention
                         // a certificate.
                         return transport(TransportErrorKind::connectionError,
                                          wrapError(NetworkFailure("TLS handshake failed: x")));
                     },
                     "cert"},
        ClassifyCase{"Lookup",
                     [] {
                         return transport(TransportErrorKind::connectionError,
                                          wrapError(NetworkFailure("failed host lookup: relay.example")));
                     },
                     "dns"},
        ClassifyCase{
            "Unreachable",
            [] { return transport(TransportErrorKind::unknown, wrapError(NetworkFailure("network is unreachable"))); },
            "unreachable"},
        ClassifyCase{"CancelWithoutCause", [] { return transport(TransportErrorKind::cancel); }, "error"},
        ClassifyCase{"CertificateText", [] { return plain("Certificate has expired"); }, "cert"},
        ClassifyCase{"ResetBeforeRefused", [] { return plain("reset after refused"); }, "reset"},
        ClassifyCase{"RefusedText", [] { return plain("Connection Refused"); }, "refused"},
        ClassifyCase{"TimedOut", [] { return plain("operation timed out"); }, "timeout"},
        ClassifyCase{"TimeoutWord", [] { return std::make_exception_ptr(TimeoutError(5s)); }, "timeout"},
        ClassifyCase{"NoAddress", [] { return plain("No address associated with hostname"); }, "dns"},
        ClassifyCase{"NoRoute", [] { return plain("No route to host"); }, "unreachable"},
        ClassifyCase{"Other", [] { return plain("something else"); }, "error"}),
    [](const ::testing::TestParamInfo<ClassifyCase>& info) { return std::string(info.param.name); });

}  // namespace
