// The tamper check's readers of what the network configuration tool prints:
// the service list, the "IP address:" line of "-getinfo" and the web proxy
// of "-getwebproxy" and "-getsecurewebproxy". Invariants: they never fail;
// a listed service is a trimmed, non-empty name that does not begin with
// "*", taken from a line after the first, and the names written one a line
// under the tool's note read back the same; an output shows the local proxy
// only with "Enabled:" saying Yes, "Server:" 127.0.0.1 and the port asked
// for; and outputs written in the tool's form read back what they say.

#include "connection/networksetup_output.h"
#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

void checkServices(const QString& listing) {
    QStringList names;
    readsOrFailsWith<NothingThrown>("networkServiceNames", [&] { names = networkServiceNames(listing); });
    for (const QString& name : names)
        FUZZ_CHECK(!name.isEmpty() && name == name.trimmed() && !name.startsWith(u'*') && !name.contains(u'\n'),
                   "a listed service the check must leave out");
    FUZZ_CHECK(names.size() <= listing.count(u'\n'), "more services than lines after the first");
    const QString written = "An asterisk (*) denotes that a network service is disabled.\n" + names.join(u'\n');
    FUZZ_CHECK(networkServiceNames(written) == names, "the written service list reads back differently");
}

void checkInfo(const QString& info) {
    bool shows = false;
    readsOrFailsWith<NothingThrown>("infoShowsIpAddress", [&] { shows = infoShowsIpAddress(info); });
    FUZZ_CHECK(!shows || info.contains(u"IP address:"), "an address without its line");
    const QString address = info.section(u'\n', 0, 0).trimmed();
    const bool hasAddress = !address.isEmpty() && address != u"none";
    FUZZ_CHECK(
        infoShowsIpAddress("Manual Configuration\nIP address: " + address + "\nSubnet mask: 255.0.0.0\n") == hasAddress,
        "a written address line reads differently");
}

void checkProxy(const QString& output, int port) {
    bool local = false;
    readsOrFailsWith<NothingThrown>("proxyOutputIsLocal", [&] { local = proxyOutputIsLocal(output, port); });
    if (local)
        FUZZ_CHECK(output.contains(u"Enabled:") && output.contains(u"Yes") && output.contains(u"127.0.0.1") &&
                       output.contains(u"Port:"),
                   "the local proxy without its three lines");
    const QString written =
        "Enabled: Yes\nServer: 127.0.0.1\nPort: " + QString::number(port) + "\nAuthenticated Proxy Enabled: 0\n";
    FUZZ_CHECK(proxyOutputIsLocal(written, port), "the written local proxy does not read as local");
    FUZZ_CHECK(!proxyOutputIsLocal(written, port + 1), "the local proxy read for another port");
    FUZZ_CHECK(!proxyOutputIsLocal(QString(written).replace("Yes", "No"), port), "a proxy that is off read as on");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int port = input.ConsumeIntegralInRange(1, 65534);
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const QString output = QString::fromUtf8(QByteArray(bytes.data(), qsizetype(bytes.size())));
    checkServices(output);
    checkInfo(output);
    checkProxy(output, port);
    return 0;
}
