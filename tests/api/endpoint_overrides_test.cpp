/*
 * Checks how an endpoint override document is parsed, how it is installed from the command line,
 * and what the built-in settings hold. The parsing tests take a valid document from a fake
 * service, break one member at a time and expect an error that names that member. The installing
 * tests write such a document to a file through a small fixture and pass argument lists to the
 * installer. An installed override is process-wide state, so whatever installs one has to reset it
 * before the next check or test reads the current settings.
 */
#include "api/endpoint_overrides.h"

#include "api/endpoint_selector.h"
#include "api/ip_address.h"
#include "core/app_config.h"
#include "core/errors.h"
#include "fake_service.h"
#include "support/scoped_support_dir.h"
#include "test_certificates.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

namespace {
// Builds a valid override document that points at two listeners of the given service. The service
// must outlive the use of its endpoints. The document is dumped to text and parsed again, so the
// tests get it as WireJson, as if it had been read from a file.
WireJson fakeDocument(FakeService& service) {
    FakeEndpoint* https = service.addEndpoint(FakeEndpoint::Kind::https, QHostAddress("127.0.0.6"));
    FakeEndpoint* http = service.addEndpoint(FakeEndpoint::Kind::http, QHostAddress("127.0.0.2"));
    // A listener that could not be opened comes back as null. Throwing here ends the test before
    // the pointers are dereferenced below.
    if (!https || !http) throw std::runtime_error("cannot listen");
    return WireJson::parse(service.overrideDocument(*https, *http).dump());
}

// `count` texts of `pattern` with %1 from 1 on.
WireJson hostList(const char* pattern, qsizetype count) {
    WireJson list = WireJson::array();
    // Every text differs from the others: "edge%1.example" with a count of 3 gives edge1, edge2
    // and edge3. A list that is too long is therefore wrong in its length alone.
    for (qsizetype i = 1; i <= count; ++i) list.push_back(QString::fromLatin1(pattern).arg(i));
    return list;
}

// Gives `count` distinct ports from 9000 on, so a count of 3 yields 9000, 9001 and 9002. None is
// zero, which leaves the length as the only reason to reject the list.
WireJson portList(qsizetype count) {
    WireJson list = WireJson::array();
    for (qsizetype i = 0; i < count; ++i) list.push_back(9000 + i);
    return list;
}

// The literal check matters: a name such as 127.example.org also starts with "127." but could
// resolve to any machine.
bool isLocal(const QString& host) {
    return host == u"localhost" || (isIpv4Literal(host) && host.startsWith(u"127."));
}

// Returns the parser's error text, or an empty string when the document is accepted. Only
// ArgumentError is caught, so an exception of another type escapes and fails the test.
QString rejection(const WireJson& document) {
    try {
        EndpointOverrides::fromJson(document);
    } catch (const ArgumentError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

TEST(EndpointOverridesTest, TheBuiltInSettingsHaveEveryKindOfAddress) {
    const EndpointOverrides builtIn = EndpointOverrides::builtIn();
    EXPECT_EQ(builtIn.edgeHosts.size(), 2);
    EXPECT_FALSE(builtIn.relayDomain.isEmpty());
    EXPECT_EQ(builtIn.relayIps.size(), 9);
    EXPECT_EQ(builtIn.httpsPorts, QList<quint16>({443, 8443, 19527}));
    EXPECT_EQ(builtIn.httpPorts, QList<quint16>({8080, 2095}));
    EXPECT_EQ(builtIn.dohUrls.size(), 11);
    EXPECT_EQ(builtIn.dnsServers.size(), 5);
    EXPECT_EQ(builtIn.dnsPort, 53);
    EXPECT_EQ(builtIn.timeServers.size(), 5);
    EXPECT_EQ(builtIn.timePort, 123);
    ASSERT_EQ(builtIn.rescueUrls.size(), 3);
    // The first two rescue URLs differ in kind: one names its host by IPv4 address and so needs no
    // DNS, the other by name. The third is the https one. The order is part of what is checked.
    EXPECT_TRUE(builtIn.rescueUrls[0].startsWith("http://") && isIpv4Literal(QUrl(builtIn.rescueUrls[0]).host()));
    EXPECT_TRUE(builtIn.rescueUrls[1].startsWith("http://") && !isIpv4Literal(QUrl(builtIn.rescueUrls[1]).host()));
    EXPECT_TRUE(builtIn.rescueUrls[2].startsWith("https://"));
    ASSERT_EQ(builtIn.handshakeSigningKeys.size(), 1);
    EXPECT_EQ(builtIn.handshakeSigningKeys[0].first, "sig_s1");
    EXPECT_EQ(builtIn.handshakeSigningKeys[0].second.size(), 32);
    EXPECT_EQ(builtIn.ipEchoUrls.size(), 2);
    EXPECT_TRUE(builtIn.faviconServiceUrl.startsWith("https://") && builtIn.faviconServiceUrl.endsWith("?domain="));
    EXPECT_TRUE(builtIn.extraCaCertificates.isEmpty());
    // Holds only while no earlier test in the process has left an override installed.
    EXPECT_FALSE(EndpointOverrides::isOverridden());

    // The base URL derived from the endpoint settings and the one in the app configuration must
    // agree for the production flavor. The configuration is global too, hence the reset right
    // after the comparison.
    AppConfig::init(AppFlavor::prod);
    EXPECT_EQ(builtIn.defaultBaseUrl(), AppConfig::baseUrl());
    AppConfig::resetForTesting();
}

TEST(EndpointOverridesTest, TheFakeServicesFilePointsEverythingAtThisMachine) {
    FakeService service;
    const EndpointOverrides local = EndpointOverrides::fromJson(fakeDocument(service));
    // One address that is not local would let tests running on this document reach a real server,
    // so all host lists are joined and checked together, and the URL lists likewise below.
    for (const QString& host : local.edgeHosts + local.relayIps + local.dnsServers + local.timeServers)
        EXPECT_TRUE(isLocal(host)) << host.toStdString();
    EXPECT_TRUE(isLocal(local.relayDomain));
    for (const QString& url :
         local.dohUrls + local.rescueUrls + local.ipEchoUrls + QStringList{local.speedTestUrl, local.faviconServiceUrl})
        EXPECT_TRUE(isLocal(QUrl(url).host())) << url.toStdString();
    // The default base URL is made of the edge host and the first https port, and the port is
    // written out here because the fake listener is not on 443.
    EXPECT_EQ(local.defaultBaseUrl(), "https://127.0.0.6:" + QString::number(local.httpsPorts.first()));
    // value(0) yields an empty pair when the list is empty, so a missing key shows up as a failed
    // comparison and not as an access out of range.
    EXPECT_EQ(local.handshakeSigningKeys.value(0).second, service.handshakeSigningPublicKey());
    EXPECT_EQ(local.rescuePublicKey, service.rescueSigningPublicKey());
    EXPECT_EQ(local.rescueKey, service.rescueKey());
    ASSERT_EQ(local.extraCaCertificates.size(), 1);
    EXPECT_EQ(local.extraCaCertificates[0], service.certificates().caCertificate());
}

TEST(EndpointOverridesTest, EveryMemberMustBeThereAndBeSound) {
    FakeService service;
    const WireJson document = fakeDocument(service);
    // The unchanged document has to be accepted first. Otherwise the rejections below could come
    // from some other defect in it.
    ASSERT_TRUE(rejection(document).isEmpty());

    for (auto it = document.begin(); it != document.end(); ++it) {
        // Each round starts from a fresh copy, so exactly one member is absent and the error has
        // to name that one. Iterating over the document itself covers members added to it later
        // without a change here.
        WireJson missing = document;
        missing.erase(it.key());
        EXPECT_TRUE(rejection(missing).contains(QString::fromStdString("\"" + it.key() + "\" is missing"))) << it.key();
    }

    // One way to spoil the document: the member to replace and the unacceptable value it gets.
    struct Broken {
        const char* member;
        WireJson value;
    };
    // The cases cover wrong form, empty lists, values out of range and lists one entry too long.
    // Port 0 and port 70000 lie on either side of the valid 1 to 65535. The favicon address must
    // end in a real domain parameter: "?nodomain=" also ends in "domain=", so a check of that
    // suffix alone would let it through.
    const Broken broken[] = {
        {"relay_ips", {"relay.example"}},
        {"https_ports", {0}},
        {"http_ports", WireJson::array()},
        {"dns_port", 70000},
        {"doh_urls", {"ftp://127.0.0.1/dns"}},
        {"rescue_key", "c2hvcnQ="},
        {"handshake_signing_keys", WireJson::object()},
        {"handshake_signing_keys", {{"sig_s1", "not base64!"}}},
        {"edge_hosts", WireJson::array()},
        {"edge_hosts", {"host/with/path"}},
        {"extra_ca_certificates", {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"}},
        {"favicon_service_url", "https://icons.example/favicon"},
        {"favicon_service_url", "https://icons.example/favicon?nodomain="},
        {"favicon_service_url", "file:///tmp/icons?domain="},
        // More than the client can use: every list is raced or tried, so each has a bound.
        {"edge_hosts", hostList("edge%1.example", EndpointSelector::kMaxHosts + 1)},
        {"relay_ips", hostList("203.0.113.%1", EndpointSelector::kMaxHosts + 1)},
        {"https_ports", portList(EndpointSelector::kMaxPorts + 1)},
        {"http_ports", portList(EndpointSelector::kMaxPorts + 1)},
        {"doh_urls", hostList("https://127.0.0.%1/dns-query", EndpointOverrides::kMaxListEntries + 1)},
        {"dns_servers", hostList("127.0.0.%1", EndpointOverrides::kMaxListEntries + 1)},
        {"time_servers", hostList("time%1.example", EndpointOverrides::kMaxListEntries + 1)},
        {"rescue_urls", hostList("https://127.0.0.%1/rescue.txt", EndpointOverrides::kMaxListEntries + 1)},
        {"ip_echo_urls", hostList("https://127.0.0.%1/ip", EndpointOverrides::kMaxListEntries + 1)},
        {"stack_probe_v4", hostList("127.0.0.%1", EndpointOverrides::kMaxListEntries + 1)},
        {"stack_probe_v6", hostList("::%1", EndpointOverrides::kMaxListEntries + 1)},
    };
    for (const Broken& b : broken) {
        WireJson changed = document;
        changed[b.member] = b.value;
        // The quoted member name has to appear in the message, so an error raised for another
        // member does not count as a pass.
        EXPECT_TRUE(rejection(changed).contains(QString("\"") + b.member + "\"")) << b.member << " " << b.value.dump();
    }
    // A text may hold several certificates: the bound counts certificates,
    // so what a loaded file holds can always be written back one a text.
    WireJson certificates = document;
    QString pems;
    // The loop includes its upper bound and so joins one certificate more than allowed: 17 copies
    // against a limit of 16. They form a single array entry, which a count of entries would
    // accept.
    for (int i = 0; i <= EndpointOverrides::kMaxListEntries; ++i)
        pems += document["extra_ca_certificates"][0].get<QString>();
    certificates["extra_ca_certificates"] = WireJson::array({pems});
    EXPECT_TRUE(rejection(certificates).contains("\"extra_ca_certificates\" must hold at most 16 certificates"))
        << rejection(certificates).toStdString();
    // Exactly as many as the client uses are fine.
    for (const char* member : {"edge_hosts", "relay_ips"}) {
        WireJson full = document;
        // Relay IPs must be address literals, while edge hosts may be names, so each member needs
        // its own pattern to be valid at full length.
        full[member] = hostList(std::string(member) == "edge_hosts" ? "edge%1.example" : "203.0.113.%1",
                                EndpointSelector::kMaxHosts);
        EXPECT_TRUE(rejection(full).isEmpty()) << member << ": " << rejection(full).toStdString();
    }

    WireJson extra = document;
    // An unknown member is an error, so a misspelled name cannot pass unnoticed.
    extra["base_url"] = "https://elsewhere.example";
    EXPECT_TRUE(rejection(extra).contains("\"base_url\" is not a known member"));
    // A document that is not an object at all must also end in an ArgumentError.
    EXPECT_FALSE(rejection(WireJson::array()).isEmpty());
}

// Writes an override file of the fake service's endpoints.
class OverrideFile {
public:
    // The members are initialized before this body runs, so the service, the directory and the
    // path are ready when the file is written.
    OverrideFile() {
        FakeEndpoint* secure = service.addEndpoint(FakeEndpoint::Kind::https, QHostAddress("127.0.0.6"));
        FakeEndpoint* plain = service.addEndpoint(FakeEndpoint::Kind::http, QHostAddress("127.0.0.2"));
        https = secure;
        written = service.writeOverrideFile(path, *secure, *plain);
    }
    // Runs even when a failed ASSERT leaves the test early, so no installed override leaks into
    // the next test.
    ~OverrideFile() { EndpointOverrides::resetForTesting(); }

    FakeService service;
    FakeEndpoint* https = nullptr;
    ScopedSupportDir dir;
    // Built from `dir`, so it has to stay declared after it.
    QString path = dir.filePath("override.json");
    // Tests assert this first, since a constructor cannot use ASSERT itself.
    bool written = false;
};

TEST(EndpointOverridesTest, TheCommandLineOptionInstallsTheFile) {
    OverrideFile file;
    ASSERT_TRUE(file.written);
    const QString& path = file.path;

    // The result tells whether an override was installed: false without the option, which is not
    // an error, and true once the file is in force.
    EXPECT_FALSE(EndpointOverrides::installFromArguments({"veskvpn", "--minimized"}, true));
    EXPECT_FALSE(EndpointOverrides::isOverridden());
    EXPECT_TRUE(EndpointOverrides::installFromArguments({"veskvpn", "--override", path}, true));
    EXPECT_EQ(EndpointOverrides::current().defaultBaseUrl(), file.https->url());
    // Without this reset, the check after the "--override=path" form would pass on the override
    // left by the previous call.
    EndpointOverrides::resetForTesting();
    EXPECT_TRUE(EndpointOverrides::installFromArguments({"veskvpn", "--override=" + path}, true));
    EXPECT_TRUE(EndpointOverrides::isOverridden());
    EndpointOverrides::resetForTesting();

    // Three ways to fail: no path after the option, a file that does not exist, and a file that is
    // not JSON. All surface as ArgumentError.
    EXPECT_THROW(EndpointOverrides::installFromArguments({"veskvpn", "--override"}, true), ArgumentError);
    EXPECT_THROW(
        EndpointOverrides::installFromArguments({"veskvpn", "--override", file.dir.filePath("absent.json")}, true),
        ArgumentError);
    ASSERT_TRUE(file.dir.writeFile("broken.json", "{not json"));
    EXPECT_THROW(
        EndpointOverrides::installFromArguments({"veskvpn", "--override", file.dir.filePath("broken.json")}, true),
        ArgumentError);
    // The failed attempts must leave nothing behind; the current settings are still the built-in
    // ones.
    EXPECT_FALSE(EndpointOverrides::isOverridden());
    EXPECT_EQ(EndpointOverrides::current().edgeHosts, EndpointOverrides::builtIn().edgeHosts);
}

TEST(EndpointOverridesTest, AFileWithMoreEdgeHostsThanTheClientUsesFailsTheStartWithTheMembersName) {
    OverrideFile file;
    ASSERT_TRUE(file.written);
    QFile written(file.path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Starts from the file just written, so the oversized list is the only thing wrong with the
    // new one.
    WireJson document = parseWire(written.readAll());
    written.close();
    document["edge_hosts"] = hostList("edge%1.example", 200'000);
    ASSERT_TRUE(file.dir.writeFile("many.json", toWireBytes(document)));
    try {
        EndpointOverrides::installFromArguments({"veskvpn", "--override", file.dir.filePath("many.json")}, true);
        ADD_FAILURE() << "an override of 200000 edge hosts was installed";
    } catch (const ArgumentError& error) {
        // The whole message is compared, including the prefix a user sees at startup and the limit
        // itself, not the number of entries found.
        EXPECT_EQ(
            QString::fromUtf8(error.what()),
            QString("endpoint override: \"edge_hosts\" must hold at most %1 entries").arg(EndpointSelector::kMaxHosts));
    }
    ASSERT_FALSE(EndpointOverrides::isOverridden());
    EXPECT_EQ(EndpointOverrides::current().edgeHosts, EndpointOverrides::builtIn().edgeHosts);
}

TEST(EndpointOverridesTest, ABuildWithoutTheSettingRefusesTheOptionWithAClearError) {
    OverrideFile file;
    ASSERT_TRUE(file.written);
    // The second argument stands for the build setting. With false, only the use of the option is
    // refused, not the start.
    EXPECT_FALSE(EndpointOverrides::installFromArguments({"veskvpn", "--minimized"}, false))
        << "a start without the option goes on";
    // Both spellings of the option must be refused, although the file they name is valid. Falling
    // back to the built-in settings without a word would hide that the option had no effect.
    for (const QStringList& arguments :
         {QStringList{"veskvpn", "--override", file.path}, QStringList{"veskvpn", "--override=" + file.path}}) {
        try {
            EndpointOverrides::installFromArguments(arguments, false);
            ADD_FAILURE() << "accepted " << arguments.join(' ').toStdString();
        } catch (const ArgumentError& error) {
            EXPECT_STREQ(error.what(),
                         "endpoint override: --override is not accepted by this build "
                         "(only builds made with VESK_ENDPOINT_OVERRIDE=ON accept it)");
        }
        EXPECT_FALSE(EndpointOverrides::isOverridden());
        EXPECT_EQ(EndpointOverrides::current().edgeHosts, EndpointOverrides::builtIn().edgeHosts);
    }
}

TEST(EndpointOverridesTest, TheClientFollowsTheBuildSettingItWasConfiguredWith) {
    OverrideFile file;
    ASSERT_TRUE(file.written);
    // The build passes its setting to this test as a macro, which gives an independent value to
    // hold the client's own answer against.
    const bool configured = VESK_ENDPOINT_OVERRIDE_CONFIGURED;
    EXPECT_EQ(EndpointOverrides::isOptionBuilt(), configured);
    const QStringList arguments{"veskvpn", "--override", file.path};
    if (configured) {
        // Called without the second argument, so the setting compiled into the client decides.
        EXPECT_TRUE(EndpointOverrides::installFromArguments(arguments));
        EXPECT_TRUE(EndpointOverrides::isOverridden());
    } else {
        EXPECT_THROW(EndpointOverrides::installFromArguments(arguments), ArgumentError);
        EXPECT_FALSE(EndpointOverrides::isOverridden());
    }
}
}  // namespace
