/*
 * Checks how a base config in JSON and a connect request become the config the core runs, by
 * comparing results with complete expected JSON. Most tests build a request from a small base,
 * merge it and look at the parsed result; two compare the raw text, which also fixes the order of
 * the members. Rule set files are looked up only when a working directory is passed, so tests that
 * don't care about them pass none. The later tests cover the helpers that strip or prune rule sets
 * and the one that collects the targets that bypass the tunnel.
 */
#include "connection/core_config.h"
#include "api/endpoint_overrides.h"
#include "api/endpoint_service_interface.h"
#include "connection/connect_request.h"
#include "core/service_registry.h"
#include "support/fake_time.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The worked example: a base of the service, system-proxy mode on port 2080,
// IPv6 off, node 9, the service's bypass targets and one user domain;
// geosite-cn.srs is in the working directory, geoip-cn.srs is not.
constexpr char kExampleBase[] =
    R"({"log":{"level":"info"},"dns":{"servers":[{"tag":"dns-remote","type":"https","server":"1.1.1.1","detour":"proxy"},{"tag":"local-doh","type":"https","server":"223.5.5.5"}],"rules":[{"rule_set":"geosite-cn","server":"local-doh"}],"final":"dns-remote","strategy":"prefer_ipv4"},"inbounds":[{"type":"mixed","tag":"old"}],"outbounds":[{"type":"direct","tag":"direct"},{"type":"block","tag":"block"}],"route":{"rule_set":[{"tag":"geosite-cn","type":"local","format":"binary","path":"geosite-cn.srs"},{"tag":"geoip-cn","type":"local","format":"binary","path":"geoip-cn.srs"}],"rules":[{"action":"sniff"},{"protocol":"dns","action":"hijack-dns"},{"rule_set":["geosite-cn","geoip-cn"],"outbound":"direct"}]},"vesk_client":{"smart_only_tags":["geosite-cn"]}})";
// Against the base, logging is off, the old inbound gives way to one on port 2080, and the sealed
// proxy leads the outbounds. The missing geoip-cn is gone from the sets and from the rule that
// named both. The service's bypass rule comes first and the user's domain follows hijack-dns. With
// IPv6 off the strategy becomes ipv4_only. vesk_client is not passed on to the core, yet
// geosite-cn stays: the merge itself does not act on smart_only_tags.
constexpr char kExampleExpected[] =
    R"({"log":{"disabled":true},"dns":{"servers":[{"tag":"dns-remote","type":"https","server":"1.1.1.1","detour":"proxy"},{"tag":"local-doh","type":"https","server":"223.5.5.5"}],"rules":[{"domain_suffix":["example.com"],"action":"route","server":"local-doh"},{"rule_set":"geosite-cn","server":"local-doh"}],"final":"dns-remote","strategy":"ipv4_only"},"inbounds":[{"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":2080}],"outbounds":[{"type":"sealed","tag":"proxy","node_id":9,"v":2,"e":"E","c":"C"},{"type":"direct","tag":"direct"},{"type":"block","tag":"block"}],"route":{"rule_set":[{"tag":"geosite-cn","type":"local","format":"binary","path":"geosite-cn.srs"}],"rules":[{"outbound":"direct","ip_cidr":["203.0.113.7/32"],"domain":["relay.example","edge1.example"]},{"action":"sniff"},{"protocol":"dns","action":"hijack-dns"},{"domain_suffix":["example.com"],"action":"route","outbound":"direct"},{"rule_set":["geosite-cn"],"outbound":"direct"}],"final":"proxy","auto_detect_interface":true}})";

ConnectRequest exampleRequest() {
    ConnectRequest request;
    request.baseConfig = kExampleBase;
    request.tunnelMode = TunnelMode::systemProxy;
    request.mixedPort = 2080;
    request.ipv6 = false;
    request.nodeId = 9;
    request.sealedPayload = WireJson::parse(R"({"v":2,"e":"E","c":"C"})");
    request.directIps = {"203.0.113.7"};
    request.directDomains = {"relay.example", "edge1.example"};
    request.userDirectDomains = {"example.com"};
    return request;
}

// Parsing the result keeps these comparisons free of spacing. Without a directory the merge leaves
// the rule sets as they are.
WireJson merged(const ConnectRequest& request, const std::optional<QString>& dir = std::nullopt) {
    return parseWire(mergeCoreConfig(request, dir).toUtf8());
}

// Leaves the other members at their defaults: no sealed payload, no bypass targets, and IPv6 off,
// as the expected addresses show.
ConnectRequest withBase(const char* base, TunnelMode mode = TunnelMode::tun) {
    ConnectRequest request;
    request.baseConfig = base;
    request.tunnelMode = mode;
    request.nodeId = 3;
    return request;
}

class CoreConfigTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The three bytes are no real rule set. What counts for the merge in these tests is that the
    // file is there.
    void touch(const QString& name) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("srs");
    }
    // Must stay above log, which is built from the fake time and is destroyed before it.
    ScopedFakeTime time;
    LogCapture log{*time};
    QTemporaryDir dir;
};

class FakeEndpoints final : public EndpointServiceInterface {
public:
    // Hands out whatever view holds at the moment of the call, so a test can change the view
    // between two calls.
    EndpointSelectorView currentSelector() const override { return view; }
    EndpointSelectorView view;
};

}  // namespace

TEST_F(CoreConfigTest, TheWorkedExampleGivesExactlyTheExpectedTextAndThreeLogLines) {
    // Only one of the two files is created; the missing geoip-cn.srs causes the first of the three
    // log lines.
    touch("geosite-cn.srs");
    const QString text = mergeCoreConfig(exampleRequest(), dir.path());
    EXPECT_EQ(text, QString(kExampleExpected));
    // The order of the lines is part of the check. The expected text is plain ASCII, so its length
    // in characters equals the byte count that is logged.
    EXPECT_EQ(log.lines(), (QStringList{
                               "[W] rule_set: geoip-cn missing at " + dir.path() + "/geoip-cn.srs, dropping",
                               "[I] direct domains: injected 1 suffixes via local-doh",
                               "[I] merged config ready (" + QString::number(text.size()) + " bytes, mode=systemProxy)",
                           }));
}

TEST_F(CoreConfigTest, TunModeWithoutIpv6AndWithoutTunSettingsGivesTheCoresDefaults) {
    // Both inbounds of the base are discarded and a single tun one takes their place. No mtu
    // appears, because it is written only when the request's settings carry one.
    ConnectRequest request = withBase(R"({"inbounds":[{"type":"tun"},{"type":"mixed"}]})");
    const WireJson off = merged(request);
    EXPECT_EQ(off["inbounds"], WireJson::parse(R"([{"type":"tun","tag":"tun-in","auto_route":true,
        "endpoint_independent_nat":true,"address":["172.19.0.1/30"],"stack":"mixed","strict_route":false}])"));
    EXPECT_EQ(off["dns"], defaultCoreDns()) << "no DNS block in the base";
    EXPECT_EQ(off["dns"]["servers"][0]["detour"], "proxy");
    EXPECT_TRUE(log.lines().last().endsWith("mode=tun)"));

    request.ipv6 = true;
    request.tunSettings = TunSettings{QString("gvisor"), true, 1380};
    // This base has a DNS block of its own, so the default block is not used and its prefer_ipv6
    // can be seen to survive.
    request.baseConfig = R"({"dns":{"servers":[{"tag":"x"}],"strategy":"prefer_ipv6"}})";
    const WireJson on = merged(request);
    EXPECT_EQ(on["inbounds"][0]["address"], WireJson::parse(R"(["172.19.0.1/30","fdfe:dcba:9876::1/126"])"));
    EXPECT_EQ(on["inbounds"][0]["stack"], "gvisor");
    EXPECT_EQ(on["inbounds"][0]["strict_route"], true);
    EXPECT_EQ(on["inbounds"][0]["mtu"], 1380);
    EXPECT_EQ(on["dns"]["strategy"], "prefer_ipv6") << "with IPv6 the base strategy stays";
}

TEST_F(CoreConfigTest, ABaseOfOnlyOutboundsGetsEveryOtherMemberAppended) {
    const QString text = mergeCoreConfig(withBase(R"({"outbounds":[{"type":"direct","tag":"direct"}]})"), std::nullopt);
    const QString dns = QString::fromUtf8(toWireBytes(defaultCoreDns()));
    // outbounds keeps its place at the front because the base had it; log, dns, inbounds and route
    // follow in the order in which they are added. Without a sealed payload the proxy entry gets v
    // 1 and empty e and c.
    EXPECT_EQ(text,
              R"({"outbounds":[{"type":"sealed","tag":"proxy","node_id":3,"v":1,"e":"","c":""},)"
              R"({"type":"direct","tag":"direct"}],"log":{"disabled":true},"dns":)" +
                  dns +
                  R"(,"inbounds":[{"type":"tun","tag":"tun-in","auto_route":true,"endpoint_independent_nat":true,)"
                  R"("address":["172.19.0.1/30"],"stack":"mixed","strict_route":false}],)"
                  R"("route":{"final":"proxy","auto_detect_interface":true}})");
}

TEST_F(CoreConfigTest, TheSealedNodeIdWinsAndMissingPayloadMembersGetTheirDefaults) {
    ConnectRequest request = withBase("{}");
    request.nodeId = 9;
    request.sealedNodeId = 17;
    // Covers three ways a payload can differ: v is missing and becomes 1, e is null and becomes an
    // empty string, and x is unknown and left out.
    request.sealedPayload = WireJson::parse(R"({"c":"C","e":null,"x":"not copied"})");
    request.addressOverride = "198.51.100.4";
    EXPECT_EQ(merged(request)["outbounds"][0], WireJson::parse(R"({"type":"sealed","tag":"proxy","node_id":17,
        "v":1,"e":"","c":"C","address_override":"198.51.100.4"})"));
    // Without a sealed id the request's own node id 9 is used, and without an override the member
    // is absent rather than empty.
    request.sealedNodeId.reset();
    request.addressOverride.reset();
    EXPECT_EQ(merged(request)["outbounds"][0]["node_id"], 9);
    EXPECT_FALSE(merged(request)["outbounds"][0].contains("address_override"));
}

TEST_F(CoreConfigTest, MissingRuleSetsTakeEveryRuleThatDependsOnlyOnThemWithThem) {
    touch("b.srs");
    // Only b.srs exists. Its path is written with spaces around it, so the lookup has to trim it
    // while the entry keeps its text. The blank tag, the bare string and the blank path are
    // entries that cannot be used at all.
    const char* base = R"({"dns":{"servers":[{"tag":"d"}],"rules":[{"rule_set":"a","server":"d"},
        {"rule_set":["a","b"],"server":"d"}]},"route":{"rule_set":[
        {"tag":"a","type":"local","path":"a.srs"},{"tag":"b","type":"local","path":" b.srs "},
        {"tag":"r","type":"remote","url":"https://x"},{"tag":" ","type":"local","path":"b.srs"},"junk",
        {"tag":"nopath","type":"local","path":"  "}],
        "rules":[{"rule_set":"a","outbound":"direct"},{"rule_set":["a","b"],"outbound":"direct"},
        {"type":"logical","mode":"and","rules":[{"rule_set":"a"},{"rule_set":["a"]},"junk"]},
        {"type":"logical","mode":"or","rules":[{"rule_set":"a"},{"port":53}]},{"rule_set":"nopath"},
        {"rule_set":"r","outbound":"direct"}]}})";
    const WireJson config = merged(withBase(base), dir.path());
    // Set a goes for its missing file, and the three unusable entries go with it. The remote set r
    // stays, as it has no local file to look for.
    EXPECT_EQ(config["route"]["rule_set"], WireJson::parse(R"([{"tag":"b","type":"local","path":" b.srs "},
        {"tag":"r","type":"remote","url":"https://x"}])"));
    // A rule on a alone disappears, and one on a and b keeps b. The "or" rule loses its first
    // nested rule and stays logical with only port 53 left. The rule on nopath goes too, since its
    // set was dropped.
    EXPECT_EQ(config["route"]["rules"], WireJson::parse(R"([{"rule_set":["b"],"outbound":"direct"},
        {"type":"logical","mode":"or","rules":[{"port":53}]},{"rule_set":"r","outbound":"direct"}])"))
        << "a logical rule whose nested rules all referred to dropped sets goes as a whole";
    EXPECT_EQ(config["dns"]["rules"], WireJson::parse(R"([{"rule_set":["b"],"server":"d"}])"));
    // Only a counts here. Blank tags, blank paths and junk are dropped without this warning.
    EXPECT_EQ(log.lines().filter("[W] rule_set: ").size(), 1) << "one warning per missing file";

    // Without a working directory the rule sets are not looked at.
    EXPECT_EQ(merged(withBase(base))["route"]["rule_set"].size(), 6u);
}

TEST_F(CoreConfigTest, RuleSetPathsLeadingOutsideTheWorkingDirectoryCountAsMissing) {
    QTemporaryDir elsewhere;
    // The file outside really exists, so the absolute path and the link are refused for where they
    // lead and not because nothing is there.
    QFile outside(elsewhere.filePath("x.srs"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    // The name lies inside the working directory but its target does not, so the path has to be
    // judged after links are resolved.
    ASSERT_TRUE(QFile::link(elsewhere.filePath("x.srs"), dir.filePath("linked.srs")));
    touch("inside.srs");
    const QString base = QString(R"({"route":{"rule_set":[
        {"tag":"abs","type":"local","path":"%1"},{"tag":"up","type":"local","path":"../x.srs"},
        {"tag":"link","type":"local","path":"linked.srs"},{"tag":"drive","type":"local","path":"C:\\x.srs"},
        {"tag":"absInside","type":"local","path":"%2"}]}})")
                             .arg(elsewhere.filePath("x.srs"), dir.filePath("inside.srs"));
    // withBase takes a C string, so the base with the temporary paths filled in is set afterwards.
    ConnectRequest request = withBase("{}");
    request.baseConfig = base;
    const WireJson config = merged(request, dir.path());
    ASSERT_EQ(config["route"]["rule_set"].size(), 1u);
    // An absolute path is not wrong in itself: this one leads into the working directory and is
    // kept. The other four entries give one warning each.
    EXPECT_EQ(config["route"]["rule_set"][0]["tag"], "absInside");
    EXPECT_EQ(log.lines().filter("[W] rule_set: ").size(), 4);
}

TEST_F(CoreConfigTest, AFileTestThatFailsAtTheSystemLevelFailsTheMerge) {
    // A link to itself: the system cannot resolve the path at all.
    ASSERT_TRUE(QFile::link("loop", dir.filePath("loop")));
    // The path runs through the looping link. Unlike a missing file, which costs a warning and the
    // rule set, an error of the file system must stop the merge.
    ConnectRequest request = withBase(R"({"route":{"rule_set":[{"tag":"a","type":"local","path":"loop/a.srs"}]}})");
    EXPECT_THROW(mergeCoreConfig(request, dir.path()), FileSystemError);
    // Valid JSON that is not an object is an argument error; text that does not parse throws as
    // well.
    EXPECT_THROW(mergeCoreConfig(withBase("[1]"), std::nullopt), ArgumentError);
    EXPECT_THROW(mergeCoreConfig(withBase("{"), std::nullopt), std::exception);
}

TEST_F(CoreConfigTest, TheUserDomainsGoAfterTheLastSniffOrHijackRuleAndTheirDnsServerIsPickedInOrder) {
    struct Case {
        const char* servers;
        const char* picked;
        bool appended;
    };
    // local-udp is preferred to local-doh wherever they stand in the list; without either, the
    // first usable server is taken. The fourth case shows what is not usable: a blank tag, no tag,
    // a fakeip server even if it is called local-udp, and a bare string. If nothing is left, as in
    // the last case, a local server is added for the purpose.
    const Case cases[] = {
        {R"([{"tag":"dns-remote","type":"udp"},{"tag":"local-doh"}])", "local-doh", false},
        {R"([{"tag":"local-doh"},{"tag":"dns-remote"},{"tag":"local-udp"}])", "local-udp", false},
        {R"([{"tag":"dns-remote","type":"udp"},{"tag":"other"}])", "dns-remote", false},
        {R"([{"tag":"  "},{"type":"udp"},{"tag":"local-udp","type":"fakeip"},"junk",{"tag":"later"}])", "later", false},
        {R"([{"tag":"fake","type":"fakeip"}])", "vesk-direct-dns", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.servers);
        ConnectRequest request = withBase("{}");
        request.baseConfig = QString(R"({"dns":{"servers":%1},"route":{"rules":[{"action":"sniff"},"junk",
            {"action":"hijack-dns"},{"outbound":"x"}]}})")
                                 .arg(c.servers);
        request.userDirectDomains = {"example.com", "example.org"};
        request.directIps = {"203.0.113.7"};
        const WireJson config = merged(request);
        // Both user domains share one rule, and it leads the DNS rules so that later ones cannot
        // claim these names first.
        EXPECT_EQ(config["dns"]["rules"][0], WireJson::parse(QString(R"({"domain_suffix":["example.com","example.org"],
            "action":"route","server":"%1"})")
                                                                 .arg(c.picked)
                                                                 .toStdString()));
        EXPECT_EQ(config["dns"]["servers"].back() == WireJson::parse(R"({"tag":"vesk-direct-dns","type":"local"})"),
                  c.appended);
        const WireJson& rules = config["route"]["rules"];
        // Four rules of the base plus two: the bypass rule at 0, sniff at 1, the bare string at 2,
        // hijack-dns at 3, the user's rule at 4 and the old last rule at 5.
        ASSERT_EQ(rules.size(), 6u);
        EXPECT_EQ(rules[0]["ip_cidr"], WireJson::parse(R"(["203.0.113.7/32"])"));
        // No direct domains were given, so the member is left out instead of being written as an
        // empty list.
        EXPECT_FALSE(rules[0].contains("domain"));
        EXPECT_EQ(rules[1]["action"], "sniff");
        EXPECT_EQ(rules[3]["action"], "hijack-dns");
        EXPECT_EQ(rules[4]["outbound"], "direct");
        EXPECT_EQ(rules[5]["outbound"], "x");
    }
    // Without sniff or hijack-dns the user rule leads.
    ConnectRequest plain = withBase(R"({"route":{"rules":[{"outbound":"x"}]}})");
    plain.userDirectDomains = {"example.com"};
    EXPECT_EQ(merged(plain)["route"]["rules"][0]["domain_suffix"], WireJson::parse(R"(["example.com"])"));
}

TEST_F(CoreConfigTest, StrippingSmartOnlySetsRemovesThemAndTheirRulesButKeepsTheClientMember) {
    // The bare strings stand for entries of an unexpected type. Stripping leaves them alone,
    // whereas the merge drops them from the rule sets.
    const QString base = R"({"dns":{"rules":[{"rule_set":"cn"},"keep",{"rule_set":["cn","x"]}]},
        "route":{"rule_set":[{"tag":"cn"},"keep",{"tag":"x"}],"rules":[{"rule_set":"cn"},"keep",
        {"rules":[{"rule_set":"cn"}]}]},"vesk_client":{"smart_only_tags":["cn"]}})";
    // The rule on cn and x keeps x, while the rule whose only nested rule named cn goes as a
    // whole.
    EXPECT_EQ(stripSmartOnlyRuleSets(base),
              R"({"dns":{"rules":["keep",{"rule_set":["x"]}]},"route":{"rule_set":["keep",{"tag":"x"}],)"
              R"("rules":["keep"]},"vesk_client":{"smart_only_tags":["cn"]}})");
    // In these cases the input comes back character for character, as the odd spacing of the first
    // text shows. The reasons are a missing client member, an empty tag list, a tag that is not a
    // string, no route, and text that is not JSON.
    for (const QString& same : {QString(R"({ "route" : {"rule_set":[{"tag":"cn"}]} })"),
                                QString(R"({"vesk_client":{"smart_only_tags":[]},"route":{}})"),
                                QString(R"({"vesk_client":{"smart_only_tags":["cn",1]},"route":{}})"),
                                QString(R"({"vesk_client":{"smart_only_tags":["cn"]}})"), QString("not json")})
        EXPECT_EQ(stripSmartOnlyRuleSets(same), same);
    // When the last set goes, the rule_set member goes too and leaves an empty route.
    EXPECT_EQ(
        stripSmartOnlyRuleSets(R"({"route":{"rule_set":[{"tag":"cn"}]},"vesk_client":{"smart_only_tags":["cn"]}})"),
        R"({"route":{},"vesk_client":{"smart_only_tags":["cn"]}})");
}

TEST_F(CoreConfigTest, PruningRuleSetsByTagClearsRouteAndDns) {
    WireJson config = WireJson::parse(R"({"route":{"rule_set":[{"tag":" a "},"x",{"tag":"b"}],
        "rules":[{"rule_set":"a"},{"rule_set":["a","b"]},"x"]},"dns":{"rules":[{"rule_set":["a"]},{"rule_set":"c"}]}})");
    const WireJson before = config;
    // With no tags to prune nothing is touched, not even the entries of unexpected type.
    pruneRuleSets(config, {});
    EXPECT_EQ(config, before);
    pruneRuleSets(config, {"a"});
    // The tag " a " matches after trimming. A bare string survives among the sets but not among
    // the rules, and the DNS rule on c stays because only a is pruned.
    EXPECT_EQ(config, WireJson::parse(R"({"route":{"rule_set":["x",{"tag":"b"}],"rules":[{"rule_set":["b"]}]},
        "dns":{"rules":[{"rule_set":"c"}]}})"));
    // None of these rules names z. The first two go because their lists are empty, so pruning also
    // clears rules that have nothing left to match.
    WireJson rules = WireJson::parse(R"([{"rules":[]},{"rule_set":[]},{"port":1}])");
    pruneRulesReferencing(rules, {"z"});
    EXPECT_EQ(rules, WireJson::parse(R"([{"port":1}])"));
}

TEST_F(CoreConfigTest, TheServicesEndpointsBypassTheTunnel) {
    EndpointOverrides overrides = EndpointOverrides::builtIn();
    overrides.ipEchoUrls = {"https://echo-one.example/ip", "https://echo-two.example"};
    EndpointOverrides::install(overrides);
    // No endpoint service is registered yet, so only the hosts of the two echo URLs are found,
    // without scheme and path.
    const ServiceBypassTargets bare = serviceBypassTargets();
    EXPECT_TRUE(bare.directIps.isEmpty());
    EXPECT_EQ(bare.directDomains, (QStringList{"echo-one.example", "echo-two.example"}));

    // The base URL is an IP address with a port, and only the address is expected in directIps.
    // edge1.example appears twice in the view but must be listed once.
    auto endpoints = std::make_shared<FakeEndpoints>();
    endpoints->view = {
        QString("https://203.0.113.10:8443"), {"relay.example"}, {"edge1.example", "edge2.example"}, "edge1.example"};
    ServiceRegistry::instance().put<EndpointServiceInterface>(endpoints);
    ServiceBypassTargets targets = serviceBypassTargets();
    EXPECT_EQ(targets.directIps, QStringList{"203.0.113.10"});
    EXPECT_EQ(targets.directDomains,
              (QStringList{"relay.example", "edge1.example", "edge2.example", "echo-one.example", "echo-two.example"}));
    // A host name gives no direct IP, and neither does 1234.5.6.7 below: it has four numeric
    // parts, but 1234 exceeds 255.
    endpoints->view.baseUrl = "https://edge1.example";
    EXPECT_TRUE(serviceBypassTargets().directIps.isEmpty());
    endpoints->view.baseUrl = "https://1234.5.6.7";
    EXPECT_TRUE(serviceBypassTargets().directIps.isEmpty());
    // The registry and the installed overrides are shared by the whole process, so both are put
    // back for the tests that follow.
    ServiceRegistry::instance().remove<EndpointServiceInterface>();
    EndpointOverrides::resetForTesting();
}
