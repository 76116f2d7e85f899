/*
 * Times mergeCoreConfig, which turns a ConnectRequest and a working directory into the text of the
 * final core configuration. The base configuration is built as JSON and serialised once before the
 * timed loop, so each iteration starts from the same text and request. The working directory holds
 * files for only part of the rule sets the base names, so file names here and paths there must
 * stay in step. Two counters report the text's size before and after the merge.
 */
#include "bench_app.h"
#include "connection/connect_request.h"
#include "connection/core_config.h"
#include "core/app_log.h"

#include <benchmark/benchmark.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A base configuration as the service ships them for region cn: DNS servers
// and rules, two inbounds, a dozen outbounds, 24 local rule sets (two of
// them missing from the working directory) and 200 route rules of the
// usual kinds (sniff, hijack-dns, rule sets, domain suffixes, IP ranges,
// ports, logical rules).
WireJson realisticBase() {
    WireJson config = WireJson::object();
    config["log"] = {{"level", "info"}, {"timestamp", true}};
    WireJson servers = WireJson::array();
    servers.push_back({{"tag", "dns-remote"}, {"type", "https"}, {"server", "1.1.1.1"}, {"detour", "proxy"}});
    servers.push_back({{"tag", "local-doh"}, {"type", "https"}, {"server", "223.5.5.5"}});
    servers.push_back({{"tag", "local-udp"}, {"type", "udp"}, {"server", "119.29.29.29"}});
    servers.push_back({{"tag", "fake"}, {"type", "fakeip"}, {"inet4_range", "198.18.0.0/15"}});
    WireJson dnsRules = WireJson::array();
    // Each of the 24 sets gets one DNS rule, with the servers alternating: set-0 goes to
    // dns-remote, set-1 to local-doh.
    for (int i = 0; i < 24; ++i)
        dnsRules.push_back({{"rule_set", "set-" + std::to_string(i)}, {"server", i % 2 ? "local-doh" : "dns-remote"}});
    config["dns"] = {{"servers", servers}, {"rules", dnsRules}, {"final", "dns-remote"}, {"strategy", "prefer_ipv4"}};
    config["inbounds"] = WireJson::array({{{"type", "mixed"}, {"tag", "a"}}, {{"type", "tun"}, {"tag", "b"}}});
    WireJson outbounds = WireJson::array();
    outbounds.push_back({{"type", "direct"}, {"tag", "direct"}});
    outbounds.push_back({{"type", "block"}, {"tag", "block"}});
    for (int i = 0; i < 10; ++i)
        outbounds.push_back({{"type", "selector"},
                             {"tag", "group-" + std::to_string(i)},
                             {"outbounds", WireJson::array({"proxy", "direct"})}});
    config["outbounds"] = outbounds;
    WireJson ruleSets = WireJson::array();
    // The paths are bare file names, matching those the benchmark creates in its working
    // directory. Tags run from set-0 to set-23, and the rules here pick their sets modulo 24, so a
    // change to this count must be carried over to them.
    for (int i = 0; i < 24; ++i)
        ruleSets.push_back({{"tag", "set-" + std::to_string(i)},
                            {"type", "local"},
                            {"format", "binary"},
                            {"path", "set-" + std::to_string(i) + ".srs"}});
    WireJson rules = WireJson::array();
    rules.push_back({{"action", "sniff"}});
    rules.push_back({{"protocol", "dns"}, {"action", "hijack-dns"}});
    // Every pass adds exactly one rule, so after the two fixed ones i runs from 0 to 197 and the
    // array ends at 200. That gives 40 rules each for cases 0 to 2 and 39 each for cases 3 and 4.
    for (int i = 0; rules.size() < 200; ++i) {
        switch (i % 5) {
            case 0:
                // The offset of 7 keeps the two sets different. Some pairs mix a set that has a
                // file with one that has none: i = 15 names set-15 and set-22.
                rules.push_back({{"rule_set", WireJson::array({"set-" + std::to_string(i % 24),
                                                               "set-" + std::to_string((i + 7) % 24)})},
                                 {"outbound", "direct"}});
                break;
            case 1:
                rules.push_back({{"domain_suffix", WireJson::array({"site" + std::to_string(i) + ".example",
                                                                    "cdn" + std::to_string(i) + ".example"})},
                                 {"outbound", "proxy"}});
                break;
            case 2:
                // The modulo keeps the second octet valid if the rule count grows; with i at most
                // 197 it changes nothing, and each rule has a range of its own.
                rules.push_back({{"ip_cidr", WireJson::array({"10." + std::to_string(i % 250) + ".0.0/16"})},
                                 {"outbound", "direct"}});
                break;
            case 3:
                rules.push_back({{"port", WireJson::array({443, 8443})}, {"network", "udp"}, {"outbound", "block"}});
                break;
            case 4:
                // The set is named one level down, inside the nested rules, and here too it may
                // lack a file: i = 94 gives set-22.
                rules.push_back(
                    {{"type", "logical"},
                     {"mode", "and"},
                     {"rules", WireJson::array({{{"rule_set", "set-" + std::to_string(i % 24)}}, {{"port", 80}}})},
                     {"outbound", "direct"}});
                break;
        }
    }
    config["route"] = {{"rule_set", ruleSets}, {"rules", rules}};
    config["vesk_client"] = {{"smart_only_tags", WireJson::array({"set-0", "set-1"})}};
    return config;
}

void BM_MergeCoreConfig(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    QTemporaryDir dir;
    // Creates set-0 to set-21 as empty files, which leaves set-22 and set-23 without one. After a
    // SkipWithError the timed loop below runs no iterations, so no early return is needed.
    for (int i = 0; i < 22; ++i) {
        QFile file(QDir(dir.path()).filePath(QString("set-%1.srs").arg(i)));
        if (!file.open(QIODevice::WriteOnly)) state.SkipWithError("cannot write the rule sets");
    }
    ConnectRequest request;
    // Serialised here so that building and writing out the base stays outside the timed part.
    request.baseConfig = toWireText(realisticBase());
    request.tunnelMode = TunnelMode::tun;
    request.nodeId = 9;
    request.sealedPayload = WireJson{{"v", 2}, {"e", std::string(344, 'E')}, {"c", std::string(512, 'C')}};
    request.directIps = {"203.0.113.10"};
    request.directDomains = {"relay.example", "edge1.example", "edge2.example", "api.ipify.org", "ifconfig.me"};
    request.userDirectDomains = {"example.com", "example.org", "video.example"};
    const std::optional<QString> workingDir = dir.path();
    state.counters["base_bytes"] = double(request.baseConfig.size());
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QString text = mergeCoreConfig(request, workingDir);
        // QString counts UTF-16 units, which equal UTF-8 bytes only while the text is ASCII, as
        // the base configuration is. The value kept is that of the last iteration.
        bytes = std::size_t(text.size());
        // Keeps the otherwise little-used result from being optimised away. The text is freed at
        // the end of each iteration, so its release is part of the time.
        benchmark::DoNotOptimize(text);
    }
    state.counters["merged_bytes"] = double(bytes);
}
BENCHMARK(BM_MergeCoreConfig)->Unit(benchmark::kMicrosecond);

}  // namespace
