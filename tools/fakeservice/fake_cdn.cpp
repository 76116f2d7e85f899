/*
 * Answers the two CDN paths by path alone, whatever the method, and makes a provider list on
 * loopback; a report gets an empty object without its body being looked at.
 */
#include "fake_cdn.h"

std::optional<FakeAnswer> FakeCdn::answer(const FakeRequest& request) const {
    if (request.path == QLatin1StringView(kIpRangesPath)) return FakeAnswer::ok({{"providers", providers}});
    if (request.path == QLatin1StringView(kReportPath)) return FakeAnswer::ok(FakeJson::object());
    return std::nullopt;
}

FakeJson FakeCdn::loopbackProviders(quint16 tlsPort, quint16 plainPort) {
    const std::string tls = std::to_string(tlsPort);
    const std::string plain = std::to_string(plainPort);
    return FakeJson::array({
        {{"key", "cloudflare"},
         {"cidrs", {"127.0.1.0/26", "::ffff:7f00:100/122"}},
         {"blocked_ips", {"127.0.1.7", "127.0.1.13"}},
         {"speed_test_url", "https://speed.cloudflare.veskvpn.test:" + tls + "/__down?bytes=20971520"}},
        {{"key", "gcore"},
         {"cidrs", {"127.0.2.0/26"}},
         {"blocked_ips", {"127.0.2.5", "127.0.2.40"}},
         {"speed_test_url", "http://speed.gcore.veskvpn.test:" + plain + "/speedtest/20mb.bin"}},
    });
}

// Must name the same hosts as the URLs above.
QStringList FakeCdn::speedTestHosts() {
    return {QStringLiteral("speed.cloudflare.veskvpn.test"), QStringLiteral("speed.gcore.veskvpn.test")};
}
