/*
 * Serves good and damaged rescue documents from loopback endpoints and checks which of them the
 * client uses, what it logs and what it keeps. The fake producer seals and signs with the keys
 * whose counterparts the settings hand to the client, so a refusal stems from the flaw a case
 * builds in. Plain http locations are also expanded with a scripted resolver that records which
 * hosts it was asked for. At the end EndpointService runs the whole path: its overrides name the
 * built-in relay, onInit() comes before the first look at the selector, and rescue() replaces that
 * selector or leaves it in place.
 */
#include "api/rescue_config_service.h"

#include "api/dns_resolver.h"
#include "api/endpoint_selector.h"
#include "api/endpoint_service.h"
#include "fake_reachability.h"
#include "fake_rescue_document.h"
#include "reachability_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using Flaw = FakeRescueDocument::Flaw;
using Kind = FakeEndpoint::Kind;

namespace {

const char kRescuePath[] = "/rescue/config.txt";

FakeJson rescuedEndpoints() {
    return FakeJson::parse(R"({"relay_domain":"relay.rescue.example","relay_ips":["203.0.113.40","203.0.113.41"],
                               "cf":"cf.rescue.example","cft":"cft.rescue.example"})");
}

FakeJson rescuedDoh() {
    return FakeJson::parse(R"(["https://doh.rescue.example/dns-query"])");
}

class RescueTest : public ReachabilityTest {
protected:
    // Uses the service's own key and signing key, which match those in settings() below; a Flaw
    // given to make() then spoils one thing on purpose.
    FakeRescueDocument producer() const {
        return FakeRescueDocument(service.rescueKey(), service.rescueSigningPrivateKey());
    }
    // A rescue location of its own on 127.0.0.<last> serving `document`.
    QString location(int last, const QByteArray& document, int status = 200) {
        // The endpoint takes a free port, as none is passed, so the URL can only be read from it
        // after it is made.
        FakeEndpoint* made = endpoint(Kind::http, last);
        made->setForcedAnswer(FakeAnswer::raw(status, document));
        return made->url() + kRescuePath;
    }
    RescueConfigService::Settings settings(QStringList urls) const {
        return {std::move(urls), service.rescueKey(), service.rescueSigningPublicKey(), trust()};
    }

    std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
};

// Both are the start of a log line; the location's URL is appended to complete it.
const QString kInvalid = QStringLiteral("[W] rescue: invalid signature from ");
const QString kUndecryptable = QStringLiteral("[W] rescue: decryption failed from ");

// A load has three ends here: a config (used), an empty result (neither used nor throws) and an
// exception (throws, with used false).
struct DocumentCase {
    const char* name;
    std::function<QByteArray(const FakeRescueDocument&)> document;
    bool used;
    // The warning that names the location, when there is one.
    QString refusal;
    bool throws = false;
};

class RescueDocumentTest : public RescueTest, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(RescueDocumentTest, OnlyAnIntactDocumentIsUsed) {
    const QString url = location(11, GetParam().document(producer()));
    RescueConfigService rescue(settings({url}), resolver);
    // A probe instead of drive(), because drive() goes straight to the result and some cases are
    // expected to end in an exception.
    TaskProbe<std::optional<RescueConfig>> loading = start(rescue.load(url));
    pumpUntil([&] { return loading.isDone(); });
    ASSERT_TRUE(loading.isDone());
    EXPECT_EQ(loading.hasFailed(), GetParam().throws);
    const bool used = GetParam().used;
    if (!GetParam().throws) {
        EXPECT_EQ(loading.result().has_value(), used);
    }
    EXPECT_EQ(rescue.lastConfig().has_value(), used);
    EXPECT_EQ(logged("[I] rescue: loaded from " + url), used);
    if (!GetParam().refusal.isEmpty()) {
        EXPECT_TRUE(logged(GetParam().refusal + url)) << log.everyLine().join('\n').toStdString();
    }
    // Only a blob that did not open logs a decryption error; one too short
    // to hold a nonce and a tag never reaches the decryption.
    EXPECT_EQ(loggedStartingWith("[W] rescue: decrypt error: ").size(), GetParam().refusal == kUndecryptable ? 1 : 0);
}

// The two blob sizes mark a boundary: 28 bytes are long enough to be decrypted and give the
// warning, 27 bytes end earlier without a decrypt error. An empty refusal only means that no
// warning is looked for.
INSTANTIATE_TEST_SUITE_P(
    Documents, RescueDocumentTest,
    ::testing::Values(
        DocumentCase{
            "Valid", [](const FakeRescueDocument& p) { return p.make(rescuedEndpoints(), rescuedDoh()); }, true, {}},
        DocumentCase{"WhiteSpaceAround",
                     [](const FakeRescueDocument& p) {
                         // White space around the document does not count as damage.
                         return p.make(rescuedEndpoints(), rescuedDoh(), Flaw::whiteSpaceAround);
                     },
                     true,
                     {}},
        DocumentCase{"NoDohSignedAsNull",
                     [](const FakeRescueDocument& p) { return p.make(rescuedEndpoints(), std::nullopt); },
                     true,
                     {}},
        DocumentCase{"NoDohSignedWithoutIt",
                     [](const FakeRescueDocument& p) {
                         // With no resolvers the signature must cover a null doh, as in the case
                         // before; a document signed with doh left out is refused.
                         return p.make(rescuedEndpoints(), std::nullopt, Flaw::signedWithoutNullDoh);
                     },
                     false, kInvalid},
        DocumentCase{"MembersReordered",
                     [](const FakeRescueDocument& p) {
                         // The signature depends on the order of the members, so the same values
                         // in another order do not verify.
                         return p.make(rescuedEndpoints(), rescuedDoh(), Flaw::membersReordered);
                     },
                     false, kInvalid},
        DocumentCase{
            "BadSignature",
            [](const FakeRescueDocument& p) { return p.make(rescuedEndpoints(), rescuedDoh(), Flaw::badSignature); },
            false, kInvalid},
        DocumentCase{
            "WrongKey",
            [](const FakeRescueDocument& p) { return p.make(rescuedEndpoints(), rescuedDoh(), Flaw::wrongKey); }, false,
            kUndecryptable},
        DocumentCase{"TwentyEightBytes", [](const FakeRescueDocument&) { return FakeRescueDocument::blobOfSize(28); },
                     false, kUndecryptable},
        DocumentCase{"TwentySevenBytes",
                     [](const FakeRescueDocument&) { return FakeRescueDocument::blobOfSize(27); },
                     false,
                     {}},
        DocumentCase{"OnlyWhiteSpace", [](const FakeRescueDocument&) { return QByteArray(" \n "); }, false, {}},
        DocumentCase{"NoSignature",
                     [](const FakeRescueDocument& p) { return p.seal(R"({"endpoints":{"cf":"cf.example"}})"); },
                     false,
                     {}},
        DocumentCase{
            "NoEndpoints", [](const FakeRescueDocument& p) { return p.seal(R"({"doh":[],"sig":"AAAA"})"); }, false, {}},
        DocumentCase{"NotBase64", [](const FakeRescueDocument&) { return QByteArray("not*base64!"); }, false, {}, true},
        DocumentCase{"NotJson", [](const FakeRescueDocument& p) { return p.seal("hello"); }, false, {}, true},
        DocumentCase{"SignedButMalformed",
                     [](const FakeRescueDocument& p) {
                         // relay_ips is a string where a list belongs. The signature is good, so
                         // the fault is met only while reading the members, and that throws
                         // instead of giving an empty result.
                         return p.make(FakeJson::parse(R"({"relay_ips":"203.0.113.40"})"), std::nullopt);
                     },
                     false,
                     {},
                     true}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) { return std::string(info.param.name); });

TEST_F(RescueTest, AValidDocumentGivesItsEndpointsAndResolvers) {
    const QString url = location(11, producer().make(rescuedEndpoints(), rescuedDoh()));
    RescueConfigService rescue(settings({url}), resolver);
    const std::optional<RescueConfig> config = drive(rescue.load(url));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->relayDomain, "relay.rescue.example");
    EXPECT_EQ(config->relayIps, (QStringList{"203.0.113.40", "203.0.113.41"}));
    EXPECT_EQ(config->cf, "cf.rescue.example");
    EXPECT_EQ(config->cft, "cft.rescue.example");
    EXPECT_EQ(config->doh, QStringList{"https://doh.rescue.example/dns-query"});
}

// The locations are tried in the order given, and two failures of different kinds, a 404 and a bad
// signature, must not end the search.
TEST_F(RescueTest, ABadDocumentIsPassedOverForTheNextLocation) {
    const QString missing = location(11, "no such file", 404);
    const QString forged = location(12, producer().make(rescuedEndpoints(), rescuedDoh(), Flaw::badSignature));
    // Carries only cf, while the forged document also has relay addresses; an empty relayIps
    // therefore proves that the two were not merged.
    const QString good = location(13, producer().make(FakeJson::parse(R"({"cf":"cf.two.example"})"), std::nullopt));
    RescueConfigService rescue(settings({missing, forged, good}), resolver);
    const std::optional<RescueConfig> config = drive(rescue.fetch());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->cf, "cf.two.example");
    EXPECT_TRUE(config->relayIps.isEmpty()) << "nothing of the forged document leaks in";
    EXPECT_EQ(loggedStartingWith("[W] rescue: fetch failed (" + missing + "): ").size(), 1);
    EXPECT_TRUE(logged("[W] rescue: invalid signature from " + forged));
    EXPECT_TRUE(logged("[I] rescue: loaded from " + good));
}

TEST_F(RescueTest, NoUsableLocationGivesNone) {
    const QString forged = location(11, producer().make(rescuedEndpoints(), rescuedDoh(), Flaw::wrongKey));
    RescueConfigService rescue(settings({forged}), resolver);
    EXPECT_FALSE(drive(rescue.fetch()));
    EXPECT_FALSE(rescue.lastConfig());
}

// resolves says whether the resolver is to be asked at all, which the expanded list alone cannot
// show: a name without addresses comes back unchanged just like an https one.
struct ExpandCase {
    const char* name;
    QString url;
    QStringList addresses;
    QStringList expanded;
    bool resolves;
};

class RescueUrlTest : public RescueTest, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(RescueUrlTest, PlainHttpNamesBecomeOneUrlPerAddress) {
    resolver->answers["rescue.example"] = GetParam().addresses;
    RescueConfigService rescue(settings({}), resolver);
    EXPECT_EQ(drive(rescue.expandUrl(GetParam().url)), GetParam().expanded);
    EXPECT_EQ(resolver->resolved.isEmpty(), !GetParam().resolves);
}

// For the name with two addresses, port 8080 and the path are kept, the query cache=no is dropped,
// and the order follows the resolver's answer. An https name stays as it is although the resolver
// has an address for it.
INSTANTIATE_TEST_SUITE_P(
    Urls, RescueUrlTest,
    ::testing::Values(
        ExpandCase{"HttpsNameOnceUnchanged",
                   "https://rescue.example/v/r.txt",
                   {"203.0.113.60"},
                   {"https://rescue.example/v/r.txt"},
                   false},
        ExpandCase{"IpUnchanged", "http://203.0.113.50/v/r.txt", {}, {"http://203.0.113.50/v/r.txt"}, false},
        ExpandCase{"NameWithTwoAddresses",
                   "http://rescue.example:8080/v/r.txt?cache=no",
                   {"203.0.113.60", "203.0.113.61"},
                   {"http://203.0.113.60:8080/v/r.txt", "http://203.0.113.61:8080/v/r.txt"},
                   true},
        ExpandCase{"NameWithoutPort",
                   "http://rescue.example/v/r.txt",
                   {"203.0.113.60"},
                   {"http://203.0.113.60/v/r.txt"},
                   true},
        ExpandCase{
            "NameWithoutAddresses", "http://rescue.example/v/r.txt", {}, {"http://rescue.example/v/r.txt"}, true}),
    [](const ::testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.name); });

class EndpointRescueTest : public RescueTest {
protected:
    // Opens the endpoints and fills m_hello and m_closed, so a test may use those only after this
    // call. The built-in relay answers on the https port, while its http port is closed.
    EndpointOverrides overrides(const QStringList& rescueUrls) {
        EndpointOverrides settings;
        settings.edgeHosts = {"edge-default.example"};
        settings.relayIps = {"127.0.0.14"};
        m_hello = endpoint(Kind::https, 14);
        m_closed = endpoint(Kind::closed, 14);
        settings.httpsPorts = {m_hello->port()};
        settings.httpPorts = {m_closed->port()};
        settings.dohUrls = {"https://127.0.0.1:1/dns-query"};
        settings.dnsServers = {};
        settings.dnsPort = 53;
        settings.rescueUrls = rescueUrls;
        settings.rescueKey = service.rescueKey();
        settings.rescuePublicKey = service.rescueSigningPublicKey();
        settings.extraCaCertificates = trust();
        return settings;
    }

    FakeEndpoint* m_hello = nullptr;
    FakeEndpoint* m_closed = nullptr;
};

TEST_F(EndpointRescueTest, RescuedRelaysReplaceTheSelectorForTheRestOfTheRun) {
    FakeEndpoint* rescued = service.addEndpoint(Kind::https, loopbackAddress(15), 0);
    ASSERT_TRUE(rescued);
    const QString url = location(11, producer().make(FakeJson{{"relay_ips", {"127.0.0.15"}}}, rescuedDoh()));
    EndpointOverrides settings = overrides({url});
    // The two relays listen on ports of their own, so both must be offered, or the rescued relay
    // could not be reached. EndpointService is constructed from the settings afterwards.
    settings.httpsPorts = {m_hello->port(), rescued->port()};
    EndpointService endpoints(settings);
    endpoints.onInit();
    // Kept for comparison only: after rescue() a different selector is in use, so this pointer
    // must not be dereferenced then.
    const EndpointSelector* builtIn = endpoints.selector();

    const std::optional<QString> result = drive(endpoints.rescue());
    const QString expected = "https://127.0.0.15:" + QString::number(rescued->port());
    EXPECT_EQ(result, expected);
    EXPECT_TRUE(endpoints.isResolvedEndpointVerified());
    ASSERT_NE(endpoints.selector(), builtIn);
    EXPECT_EQ(endpoints.selector()->relayIps(), QStringList{"127.0.0.15"});
    // The document names no edge host, so this one comes from the overrides, while the relays and
    // the DoH list are replaced by the document's.
    EXPECT_EQ(endpoints.selector()->defaultHost(), "edge-default.example");
    EXPECT_TRUE(endpoints.selector()->directDomains().isEmpty());
    EXPECT_EQ(endpoints.selector()->resolver().dohUrls(), QStringList{"https://doh.rescue.example/dns-query"});

    // Drops the requests of the rescue, so the loop sees only those of the second race.
    service.clearRequests();
    EXPECT_EQ(drive(endpoints.resolve()), expected);
    for (const FakeRequest& request : service.requestsTo(kFakeHelloPath))
        EXPECT_TRUE(request.endpoint.startsWith("https://127.0.0.15:")) << "the built-in relay is not raced again";
}

// A cf host alone gives a result even though nothing was verified: the host with https and no
// port. The relay lists end up empty, so the built-in relay is not carried over.
TEST_F(EndpointRescueTest, OnlyAnEdgeHostGivesItsOwnFallbackEvenWhenItsRaceFails) {
    const QString url = location(11, producer().make(FakeJson{{"cf", "localhost"}}, std::nullopt));
    EndpointService endpoints(overrides({url}));
    endpoints.onInit();
    const std::optional<QString> result = drive(endpoints.rescue());
    EXPECT_EQ(result, "https://localhost");
    EXPECT_FALSE(endpoints.isResolvedEndpointVerified());
    const EndpointSelector& selector = *endpoints.selector();
    EXPECT_EQ(selector.defaultHost(), "localhost");
    EXPECT_EQ(selector.directDomains(), QStringList{"localhost"});
    EXPECT_TRUE(selector.relayDomains().isEmpty());
    EXPECT_TRUE(selector.relayIps().isEmpty());
    EXPECT_EQ(selector.resolver().dohUrls(), QStringList{"https://127.0.0.1:1/dns-query"}) << "the built-in resolvers";
}

TEST_F(EndpointRescueTest, NoUsableRescueKeepsTheSelector) {
    // The signature is good and resolvers are given, but without an endpoint the document does not
    // lead to a new selector.
    const QString empty = location(11, producer().make(FakeJson::object(), rescuedDoh()));
    EndpointService endpoints(overrides({empty}));
    endpoints.onInit();
    const EndpointSelector* builtIn = endpoints.selector();
    EXPECT_FALSE(drive(endpoints.rescue()));
    EXPECT_EQ(endpoints.selector(), builtIn);
}

}  // namespace
