// The helper's readers of what the network configuration tool prints: the
// service list of "-listallnetworkservices" and the proxy of
// "-getsecurewebproxy". Invariants: they never fail; a service is a trimmed,
// non-empty name that does not begin with "*", taken from a line after the
// first, and the services written one a line under the tool's note read back
// the same; a reading is (host, port) with a trimmed host and
// a port above 0, or (none, 0); and a reading written in the tool's form
// reads back equal.

#include "fuzz_support.h"
#include "proxy_monitor.h"

namespace {

bool trimmed(const QString& text) {
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    return !text.isEmpty() && !blank(text.front()) && !blank(text.back());
}

void checkServices(const QString& output) {
    QStringList services;
    readsOrFailsWith<NothingThrown>("ProxyMonitor::parseServiceList",
                                    [&] { services = ProxyMonitor::parseServiceList(output); });
    for (const QString& name : services)
        FUZZ_CHECK(trimmed(name) && !name.startsWith(u'*') && !name.contains(u'\n'),
                   "a service name the list must leave out");
    FUZZ_CHECK(services.size() <= output.count(u'\n'), "more services than lines after the first");
    const QString written = "An asterisk (*) denotes that a network service is disabled.\n" + services.join(u'\n');
    FUZZ_CHECK(ProxyMonitor::parseServiceList(written) == services, "the written service list reads back differently");
}

void checkReading(const QString& output) {
    SecureWebProxyReading reading;
    readsOrFailsWith<NothingThrown>("ProxyMonitor::parseSecureWebProxy",
                                    [&] { reading = ProxyMonitor::parseSecureWebProxy(output); });
    if (!reading.host) {
        FUZZ_CHECK(reading.port == 0, "no host but a port");
        return;
    }
    FUZZ_CHECK(trimmed(*reading.host) && !reading.host->contains(u'\n') && reading.port > 0,
               "a reading with an untrimmed host or no port");
    // A host that holds the label again after the label was removed reads differently by design.
    if (reading.host->contains(u"Server:")) return;
    const QString written = "Enabled: Yes\nServer: " + *reading.host + "\nPort: " + QString::number(reading.port) +
                            "\nAuthenticated Proxy Enabled: 0\n";
    FUZZ_CHECK(ProxyMonitor::parseSecureWebProxy(written) == reading, "a written reading reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString output = QString::fromUtf8(fuzzBytes(data, size));
    checkServices(output);
    checkReading(output);
    return 0;
}
