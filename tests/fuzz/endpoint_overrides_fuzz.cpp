// The endpoint override reader: the file named by "--override" that
// replaces every outside address and key. Invariants: it loads or fails with
// ArgumentError; what it loads holds only what the checks allow (host names,
// IPv4 and IPv6 literals, http(s) URLs, ports 1-65535, 32-byte keys) and no
// list longer than the client uses; and the document written from what it
// loaded loads back equal.

#include "api/endpoint_overrides.h"
#include "api/endpoint_selector.h"
#include "api/ip_address.h"
#include "fuzz_app.h"

#include <QDir>
#include <QUrl>

namespace {

// An empty list is written as an empty array, not as null, because the array type is set before
// the loop. A list that loaded empty therefore stays a list in the written document.
WireJson texts(const QStringList& list) {
    WireJson array = WireJson::array();
    for (const QString& item : list) array.push_back(item);
    return array;
}

WireJson ports(const QList<quint16>& list) {
    WireJson array = WireJson::array();
    for (const quint16 port : list) array.push_back(port);
    return array;
}

// Writes the padded form, so a 32-byte key becomes 44 characters.
QString base64(const QByteArray& key) {
    return QString::fromLatin1(key.toBase64());
}

// Turns a loaded override back into the JSON that fromJson reads. Each field that same() compares
// has to be written here under the reader's member name; if one is left out, the second load can't
// get its value from the document and the comparison no longer tests that field's reading.
WireJson documentOf(const EndpointOverrides& overrides) {
    WireJson document = WireJson::object();
    document["edge_hosts"] = texts(overrides.edgeHosts);
    document["relay_domain"] = overrides.relayDomain;
    document["relay_ips"] = texts(overrides.relayIps);
    document["https_ports"] = ports(overrides.httpsPorts);
    document["http_ports"] = ports(overrides.httpPorts);
    document["doh_urls"] = texts(overrides.dohUrls);
    document["dns_servers"] = texts(overrides.dnsServers);
    document["dns_port"] = overrides.dnsPort;
    document["time_servers"] = texts(overrides.timeServers);
    document["time_port"] = overrides.timePort;
    document["rescue_urls"] = texts(overrides.rescueUrls);
    // The signing keys are written as an object from id to Base64 text, not as a list, since each
    // key has to return under its own id for the maps to compare equal.
    WireJson signing = WireJson::object();
    for (const auto& [id, key] : overrides.handshakeSigningKeys) signing[id.toStdString()] = base64(key);
    document["handshake_signing_keys"] = signing;
    document["rescue_public_key"] = base64(overrides.rescuePublicKey);
    document["rescue_key"] = base64(overrides.rescueKey);
    document["ip_echo_urls"] = texts(overrides.ipEchoUrls);
    document["speed_test_url"] = overrides.speedTestUrl;
    document["favicon_service_url"] = overrides.faviconServiceUrl;
    document["stack_probe_v4"] = texts(overrides.stackProbeV4);
    document["stack_probe_v6"] = texts(overrides.stackProbeV6);
    document["stack_probe_port"] = overrides.stackProbePort;
    // Each certificate is encoded anew as PEM text. That text may differ from the one in the input
    // file, which does no harm: same() compares the certificates, not their PEM.
    QStringList pems;
    for (const QSslCertificate& certificate : overrides.extraCaCertificates)
        pems.append(QString::fromLatin1(certificate.toPem()));
    document["extra_ca_certificates"] = texts(pems);
    return document;
}

// Compares field by field, so a field added to EndpointOverrides is covered only once it is listed
// both here and in documentOf().
bool same(const EndpointOverrides& a, const EndpointOverrides& b) {
    return a.edgeHosts == b.edgeHosts && a.relayDomain == b.relayDomain && a.relayIps == b.relayIps &&
           a.httpsPorts == b.httpsPorts && a.httpPorts == b.httpPorts && a.dohUrls == b.dohUrls &&
           a.dnsServers == b.dnsServers && a.dnsPort == b.dnsPort && a.timeServers == b.timeServers &&
           a.timePort == b.timePort && a.rescueUrls == b.rescueUrls &&
           a.handshakeSigningKeys == b.handshakeSigningKeys && a.rescuePublicKey == b.rescuePublicKey &&
           a.rescueKey == b.rescueKey && a.ipEchoUrls == b.ipEchoUrls && a.speedTestUrl == b.speedTestUrl &&
           a.faviconServiceUrl == b.faviconServiceUrl && a.stackProbeV4 == b.stackProbeV4 &&
           a.stackProbeV6 == b.stackProbeV6 && a.stackProbePort == b.stackProbePort &&
           a.extraCaCertificates == b.extraCaCertificates;
}

void checkLoaded(const EndpointOverrides& loaded) {
    // Takes a plain function pointer, so isUrl below can be passed only as long as it captures
    // nothing. An empty list passes, which is why the lists that must have entries are tested for
    // that on their own.
    const auto allOf = [](const QStringList& list, bool (*valid)(const QString&)) {
        return std::all_of(list.begin(), list.end(), valid);
    };
    // Validity alone is not enough: a text may parse with another scheme, such as "ftp", or
    // without a host, and both are refused here. QUrl lowers the scheme's case, so "HTTPS" passes
    // as "https".
    const auto isUrl = [](const QString& text) {
        const QUrl url(text, QUrl::StrictMode);
        return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
    };
    FUZZ_CHECK(!loaded.edgeHosts.isEmpty() && !loaded.httpsPorts.isEmpty() && !loaded.httpPorts.isEmpty(),
               "no edge host or ports");
    FUZZ_CHECK(allOf(loaded.relayIps, isIpv4Literal) && allOf(loaded.dnsServers, isIpv4Literal) &&
                   allOf(loaded.stackProbeV4, isIpv4Literal),
               "an IPv4 list holds something else");
    // The favicon address must also end in an open parameter: a text ending in "domain=" passes,
    // one ending in "domain=a" does not.
    FUZZ_CHECK(allOf(loaded.dohUrls, isUrl) && allOf(loaded.rescueUrls, isUrl) && allOf(loaded.ipEchoUrls, isUrl) &&
                   isUrl(loaded.speedTestUrl) && isUrl(loaded.faviconServiceUrl) &&
                   loaded.faviconServiceUrl.endsWith(u"domain="),
               "a URL list holds something else");
    for (const QString& address : loaded.stackProbeV6) FUZZ_CHECK(parseIpv6(address), "an IPv6 list item");
    // Only 0 needs a test, as a quint16 can't exceed 65535.
    for (const quint16 port : loaded.httpsPorts + loaded.httpPorts) FUZZ_CHECK(port != 0, "port 0");
    FUZZ_CHECK(loaded.dnsPort != 0 && loaded.timePort != 0 && loaded.stackProbePort != 0, "port 0");
    FUZZ_CHECK(!loaded.handshakeSigningKeys.isEmpty(), "no handshake signing key");
    // The keys are held decoded here, so 32 counts bytes, not Base64 characters.
    for (const auto& [id, key] : loaded.handshakeSigningKeys) FUZZ_CHECK(!id.isEmpty() && key.size() == 32, "a key");
    FUZZ_CHECK(loaded.rescuePublicKey.size() == 32 && loaded.rescueKey.size() == 32, "a rescue key");
    constexpr qsizetype kMost = EndpointOverrides::kMaxListEntries;
    // Hosts, relay addresses and the two port lists are bound by the selector's own limits, the
    // other lists by kMaxListEntries.
    FUZZ_CHECK(loaded.edgeHosts.size() <= EndpointSelector::kMaxHosts &&
                   loaded.relayIps.size() <= EndpointSelector::kMaxHosts &&
                   loaded.httpsPorts.size() <= EndpointSelector::kMaxPorts &&
                   loaded.httpPorts.size() <= EndpointSelector::kMaxPorts && loaded.dohUrls.size() <= kMost &&
                   loaded.dnsServers.size() <= kMost && loaded.timeServers.size() <= kMost &&
                   loaded.rescueUrls.size() <= kMost && loaded.ipEchoUrls.size() <= kMost &&
                   loaded.stackProbeV4.size() <= kMost && loaded.stackProbeV6.size() <= kMost &&
                   loaded.extraCaCertificates.size() <= kMost,
               "a list longer than the client uses");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = QDir(freshScratchDir("endpoint_overrides")).filePath("override.json");
    writeScratchFile(path, fuzzBytes(data, size));
    EndpointOverrides loaded;
    // A refused input ends the run with 0, not -1, so libFuzzer may still keep it in its corpus
    // when it reaches new code.
    if (!readsOrFailsWith<ArgumentError>("EndpointOverrides::fromFile",
                                         [&] { loaded = EndpointOverrides::fromFile(path); }))
        return 0;
    checkLoaded(loaded);
    EndpointOverrides again;
    // Here a refusal is a failure, unlike in the first load: the document holds only values the
    // reader has already accepted. This load starts from JSON, without the file.
    FUZZ_CHECK(readsOrFailsWith<ArgumentError>("EndpointOverrides::fromJson",
                                               [&] { again = EndpointOverrides::fromJson(documentOf(loaded)); }),
               "the document written from a loaded override does not load");
    FUZZ_CHECK(same(again, loaded), "the written override loads back differently");
    return 0;
}
