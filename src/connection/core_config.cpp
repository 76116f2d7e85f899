/*
 * Turns a base configuration and a connect request into the JSON text for the core, and removes
 * rule sets from configurations. mergeCoreConfig edits one parsed tree step by step: it settles
 * DNS, replaces the inbounds, puts the proxy outbound in front, then moves the route block out,
 * drops local rule sets without a file, adds the bypass rules and puts the block back. The ways to
 * drop rule sets share pruneList, which handles nested rules together with prunesAway. The tags
 * "proxy" and "direct" tie rules and DNS to their outbounds. serviceBypassTargets separately
 * gathers the service's own hosts.
 */
#include "connection/core_config.h"

#include "api/endpoint_overrides.h"
#include "api/endpoint_service_interface.h"
#include "connection/connect_request.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/service_registry.h"

#include <QRegularExpression>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Reached through the proxy, so any public resolver serves.
constexpr char kDefaultDnsServer[] = "1.1.1.1";
// Names the server that pickDirectDnsServer appends when the list offers no usable one; the
// injected DNS rule refers to it by this tag.
constexpr char kDirectDnsTag[] = "vesk-direct-dns";

// Any value that is not text gives an empty string, so callers can compare members without testing
// their type first.
QString jsonText(const WireJson& value) {
    return value.is_string() ? QString::fromStdString(value.get_ref<const std::string&>()) : QString();
}

// The member's text, trimmed; empty when it is missing or no text.
QString trimmedMember(const WireJson& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? QString() : jsonText(*it).trimmed();
}

bool isTagIn(const WireJson& value, const QSet<QString>& tags) {
    return value.is_string() && tags.contains(jsonText(value));
}

WireJson textArray(const QStringList& texts) {
    WireJson array = WireJson::array();
    for (const QString& text : texts) array.push_back(text.toStdString());
    return array;
}

// Declared ahead because it and prunesAway call each other, one level deeper for each nested
// "rules" list.
void pruneList(WireJson& rules, const QSet<QString>& tags, bool keepNonObjects);

// Whether the entry goes: it is no object (unless those are kept), it names
// only dropped rule sets, or all its nested rules went.
bool prunesAway(WireJson& entry, const QSet<QString>& tags, bool keepNonObjects) {
    if (!entry.is_object()) return !keepNonObjects;
    const auto ruleSet = entry.find("rule_set");
    // A rule with a textual or listed "rule_set" is decided by that member alone; its nested rules
    // are not looked at.
    if (ruleSet != entry.end() && ruleSet->is_string()) return isTagIn(*ruleSet, tags);
    // With tag a dropped, ["a","b"] shrinks to ["b"] and the rule stays, while ["a"] shrinks to
    // nothing and the rule goes. A list that was empty from the start also counts as gone.
    if (ruleSet != entry.end() && ruleSet->is_array()) {
        WireJson kept = WireJson::array();
        for (WireJson& item : *ruleSet)
            if (!isTagIn(item, tags)) kept.push_back(std::move(item));
        *ruleSet = std::move(kept);
        return ruleSet->empty();
    }
    const auto nested = entry.find("rules");
    // A plain rule that names no rule set does not depend on the dropped tags, so it stays.
    if (nested == entry.end() || !nested->is_array()) return false;
    pruneList(*nested, tags, keepNonObjects);
    return nested->empty();
}

void pruneList(WireJson& rules, const QSet<QString>& tags, bool keepNonObjects) {
    if (!rules.is_array()) return;
    // The survivors are moved into a new array, which keeps their order and avoids erasing
    // elements from the array being walked.
    WireJson kept = WireJson::array();
    for (WireJson& entry : rules)
        if (!prunesAway(entry, tags, keepNonObjects)) kept.push_back(std::move(entry));
    rules = std::move(kept);
}

void pruneMemberRules(WireJson& object, const QSet<QString>& tags, bool keepNonObjects) {
    if (!object.is_object()) return;
    const auto rules = object.find("rules");
    if (rules != object.end()) pruneList(*rules, tags, keepNonObjects);
}

[[noreturn]] void throwFileError(const QString& action, const QString& path, const std::error_code& error) {
    throw FileSystemError(action + " " + path + ": " + QString::fromStdString(error.message()), path, error.value());
}

// The second case arises when a part in the middle of the path is a file instead of a directory;
// nothing can exist below it, so that is a plain "not there" and no system failure.
bool isMissing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// Whether the rule-set file exists inside the working directory. A path that
// leads outside it (through "..", a link or an absolute path) counts as
// missing, so a base configuration can never make the core read elsewhere.
bool ruleSetFileExists(const QString& tested, const QString& workingDir) {
    // Comes first, so a path that leads outside is answered as missing and its status is never
    // asked for.
    if (!resolvesInside(tested, workingDir)) return false;
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(tested.toStdString()), error);
    if (error) {
        if (isMissing(error)) return false;
        throwFileError(QStringLiteral("cannot test"), tested, error);
    }
    // Links are followed and only existence is tested, so a directory at that path passes too.
    return fs::exists(status);
}

// Drops local rule sets whose files are missing and the rules on them.
void checkLocalRuleSets(WireJson& config, WireJson& route, const QString& workingDir) {
    // The caller has moved the route block out of the configuration, which is why it arrives as
    // its own argument and only the DNS rules are reached through `config`.
    const auto ruleSets = route.find("rule_set");
    if (ruleSets == route.end() || !ruleSets->is_array() || ruleSets->empty()) return;
    WireJson kept = WireJson::array();
    QSet<QString> dropped;
    for (WireJson& entry : *ruleSets) {
        if (!entry.is_object()) continue;
        const QString tag = trimmedMember(entry, "tag");
        // An entry without a tag is left out of the rebuilt list but not added to `dropped`,
        // because no rule can refer to it.
        if (tag.isEmpty()) continue;
        // Only local sets have a file to look for; other types are kept untested.
        if (jsonText(entry.value("type", WireJson())) != u"local") {
            kept.push_back(std::move(entry));
            continue;
        }
        const QString path = trimmedMember(entry, "path");
        if (path.isEmpty()) {
            dropped.insert(tag);
            continue;
        }
        // A relative path counts from the working directory: rules/a.srs under /var/core is tested
        // as /var/core/rules/a.srs. An absolute path is tested as it stands and still has to lie
        // inside.
        const QString tested = isAbsolutePath(path) ? path : workingDir + "/" + path;
        if (ruleSetFileExists(tested, workingDir)) {
            kept.push_back(std::move(entry));
        } else {
            dropped.insert(tag);
            AppLog::warn("rule_set: " + tag + " missing at " + tested + ", dropping");
        }
    }
    if (kept.empty())
        route.erase("rule_set");
    else
        *ruleSets = std::move(kept);
    // The list is already rewritten here; the rules need a pass only when a tag really went.
    if (dropped.isEmpty()) return;
    pruneMemberRules(route, dropped, false);
    const auto dns = config.find("dns");
    if (dns != config.end()) pruneMemberRules(*dns, dropped, false);
}

WireJson inboundFor(const ConnectRequest& request) {
    // The proxy listens on loopback only, so other machines cannot reach it. The tun settings and
    // the IPv6 switch have no effect on this inbound.
    if (request.tunnelMode == TunnelMode::systemProxy)
        return WireJson{
            {"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", request.mixedPort}};
    // The /30 and the /126 each span four addresses. The IPv6 one is added only on request, in
    // step with mergeCoreConfig, which forces IPv4-only DNS answers when IPv6 is off.
    WireJson address = WireJson::array({"172.19.0.1/30"});
    if (request.ipv6) address.push_back("fdfe:dcba:9876::1/126");
    WireJson inbound{{"type", "tun"}, {"tag", "tun-in"}, {"auto_route", true}, {"endpoint_independent_nat", true}};
    inbound["address"] = std::move(address);
    inbound["stack"] = request.tunSettings.stack.value_or(QStringLiteral("mixed")).toStdString();
    inbound["strict_route"] = request.tunSettings.strictRoute.value_or(false);
    // Unlike the stack and strict routing, which get a fallback value, an unset MTU is not written
    // at all.
    if (request.tunSettings.mtu) inbound["mtu"] = *request.tunSettings.mtu;
    return inbound;
}

// A member of the sealed payload, copied as it is; `fallback` when absent or null.
WireJson payloadMember(const WireJson& payload, const char* key, WireJson fallback) {
    if (!payload.is_object()) return fallback;
    const auto it = payload.find(key);
    return it == payload.end() || it->is_null() ? fallback : *it;
}

WireJson proxyOutbound(const ConnectRequest& request) {
    // This tag is what the route's "final" and the detour of defaultCoreDns point to; renaming it
    // here means renaming it there as well.
    WireJson outbound{{"type", "sealed"}, {"tag", "proxy"}};
    // The sealed node id takes precedence; the plain one stands in when it is absent.
    outbound["node_id"] = request.sealedNodeId.value_or(request.nodeId);
    outbound["v"] = payloadMember(request.sealedPayload, "v", 1);
    outbound["e"] = payloadMember(request.sealedPayload, "e", "");
    outbound["c"] = payloadMember(request.sealedPayload, "c", "");
    if (request.addressOverride) outbound["address_override"] = request.addressOverride->toStdString();
    return outbound;
}

// The tag of the DNS server that resolves the user's direct domains; none
// without a server list. May append a local server to the list.
std::optional<QString> pickDirectDnsServer(WireJson& config) {
    const auto dns = config.find("dns");
    if (dns == config.end() || !dns->is_object()) return std::nullopt;
    const auto servers = dns->find("servers");
    if (servers == dns->end() || !servers->is_array()) return std::nullopt;
    // "local-udp" wins at once wherever it stands, then the first "local-doh", then the first
    // tagged server of another kind. For the tags dns-remote, local-doh the result is local-doh;
    // for dns-remote alone it is dns-remote.
    std::optional<QString> localDoh;
    std::optional<QString> first;
    for (const WireJson& server : *servers) {
        if (!server.is_object()) continue;
        const QString tag = trimmedMember(server, "tag");
        // A fakeip server hands out placeholder addresses, which are no use for a connection that
        // bypasses the tunnel.
        if (tag.isEmpty() || jsonText(server.value("type", WireJson())) == u"fakeip") continue;
        if (tag == u"local-udp") return tag;
        if (tag == u"local-doh" && !localDoh) localDoh = tag;
        if (!first) first = tag;
    }
    if (localDoh) return localDoh;
    if (first) return first;
    servers->push_back(WireJson{{"tag", kDirectDnsTag}, {"type", "local"}});
    return QString::fromLatin1(kDirectDnsTag);
}

// Creates the member when it is missing and replaces anything that is no array, so callers can
// insert straight away. Use the reference before adding other members to the object.
WireJson& rulesOf(WireJson& object) {
    WireJson& rules = object["rules"];
    if (!rules.is_array()) rules = WireJson::array();
    return rules;
}

void injectUserDirectDomains(WireJson& config, WireJson& route, const QStringList& domains) {
    const std::optional<QString> server = pickDirectDnsServer(config);
    if (!server) {
        AppLog::warn("direct domains: no usable DNS server, skipping " + QString::number(domains.size()) + " entries");
        return;
    }
    // A direct domain needs two rules: this one has its name resolved by the chosen server, and
    // the route rule below sends its traffic to the direct outbound. Both match the domain and its
    // subdomains.
    WireJson dnsRule{{"domain_suffix", textArray(domains)}, {"action", "route"}};
    dnsRule["server"] = server->toStdString();
    WireJson& dnsRules = rulesOf(config["dns"]);
    dnsRules.insert(dnsRules.begin(), std::move(dnsRule));

    WireJson routeRule{{"domain_suffix", textArray(domains)}, {"action", "route"}, {"outbound", "direct"}};
    WireJson& routeRules = rulesOf(route);
    // The rule goes right behind the last sniff or hijack-dns entry, so those steps still run
    // before it. For bypass, sniff, hijack-dns, other, `at` ends at 3 and the rule lands before
    // other; with neither action present it stays 0 and the rule goes to the very front, ahead of
    // the service bypass.
    std::size_t at = 0;
    for (std::size_t i = 0; i < routeRules.size(); ++i) {
        const WireJson& rule = routeRules[i];
        // Reading a member with a default throws on a value that is no object, so such entries are
        // passed over; they still count in the index.
        if (!rule.is_object()) continue;
        const QString action = jsonText(rule.value("action", WireJson()));
        if (action == u"sniff" || action == u"hijack-dns") at = i + 1;
    }
    routeRules.insert(routeRules.begin() + std::ptrdiff_t(at), std::move(routeRule));
    AppLog::info("direct domains: injected " + QString::number(domains.size()) + " suffixes via " + *server);
}

QStringList ipEchoHosts() {
    QStringList hosts;
    for (const QString& url : EndpointOverrides::current().ipEchoUrls) {
        const QString host = QUrl(url).host();
        if (!host.isEmpty() && !hosts.contains(host)) hosts.append(host);
    }
    return hosts;
}

}  // namespace

bool resolvesInside(const QString& path, const QString& directory) {
    // A drive-letter or backslash path names nothing on this system.
    if (!path.startsWith(u'/') && isAbsolutePath(path)) return false;
    std::error_code error;
    // Both paths are made absolute before links are resolved, because weakly_canonical can leave a
    // relative path relative when its first part does not exist, and the comparison below needs
    // two absolute paths.
    const fs::path rootPath = fs::absolute(fs::path(directory.toStdString()), error);
    if (error) throwFileError(QStringLiteral("cannot resolve"), directory, error);
    const fs::path root = fs::weakly_canonical(rootPath, error);
    if (error) throwFileError(QStringLiteral("cannot resolve"), directory, error);
    const fs::path targetPath = fs::absolute(fs::path(path.toStdString()), error);
    if (error) throwFileError(QStringLiteral("cannot resolve"), path, error);
    // Resolves links in the part that exists and tidies the rest by text, so a file that is not
    // there yet still gets a definite place.
    const fs::path target = fs::weakly_canonical(targetPath, error);
    if (error) {
        if (isMissing(error)) return false;
        throwFileError(QStringLiteral("cannot resolve"), path, error);
    }
    // Compares whole path parts, not characters. Against /var/core, the target
    // /var/core/rules/a.srs gives rules/a.srs and is inside; /var/core2/a.srs gives ../core2/a.srs
    // and is outside, though the text begins alike. The directory itself gives "." and is refused.
    const fs::path inside = target.lexically_relative(root);
    return !inside.empty() && inside != "." && *inside.begin() != "..";
}

bool isAbsolutePath(const QString& path) {
    if (path.startsWith(u'/') || path.startsWith(u'\\')) return true;
    // The separator is required: C:/x passes, while C:x is relative to a drive's current directory
    // and does not.
    return path.size() >= 3 && path.at(1) == u':' && (path.at(2) == u'/' || path.at(2) == u'\\');
}

WireJson defaultCoreDns() {
    // Queries leave through the proxy outbound, so this block only works in a configuration that
    // has an outbound with that tag.
    WireJson server{{"tag", "dns-remote"}, {"type", "udp"}, {"server", kDefaultDnsServer}, {"detour", "proxy"}};
    WireJson dns = WireJson::object();
    dns["servers"] = WireJson::array({std::move(server)});
    dns["final"] = "dns-remote";
    dns["strategy"] = "ipv4_only";
    return dns;
}

QString mergeCoreConfig(const ConnectRequest& request, const std::optional<QString>& coreWorkingDir) {
    WireJson config = parseWire(request.baseConfig.toUtf8());
    if (!config.is_object()) throw ArgumentError("base config is not a JSON object");
    // stripSmartOnlyRuleSets reads its tag list from this member, so stripping has to happen on
    // the base text before the merge.
    config.erase("vesk_client");
    config["log"] = WireJson{{"disabled", true}};

    const auto dns = config.find("dns");
    // Usable means an object with a non-empty server array; the servers themselves are not
    // examined.
    bool dnsUsable = false;
    if (dns != config.end() && dns->is_object()) {
        const auto servers = dns->find("servers");
        dnsUsable = servers != dns->end() && servers->is_array() && !servers->empty();
    }
    if (!dnsUsable) config["dns"] = defaultCoreDns();
    // By now "dns" is certainly an object, so the member can be set directly. With IPv6 on, the
    // base's own strategy stays, or ipv4_only if the default block was put in.
    if (!request.ipv6) config["dns"]["strategy"] = "ipv4_only";

    config["inbounds"] = WireJson::array({inboundFor(request)});

    WireJson outbounds = WireJson::array({proxyOutbound(request)});
    if (const auto base = config.find("outbounds"); base != config.end() && base->is_array())
        for (WireJson& outbound : *base) outbounds.push_back(std::move(outbound));
    config["outbounds"] = std::move(outbounds);

    // From here until it is put back near the end, the route block lives in this local and
    // `config` holds only a moved-from value, so route changes must go through `route`.
    WireJson route = WireJson::object();
    if (const auto base = config.find("route"); base != config.end() && base->is_object()) route = std::move(*base);
    route["final"] = "proxy";
    route["auto_detect_interface"] = true;

    // Runs before the bypass rules are added, so pruning only touches rules of the base. Without a
    // working directory, local rule sets are passed on untested.
    if (coreWorkingDir) checkLocalRuleSets(config, route, *coreWorkingDir);

    if (!request.directIps.isEmpty() || !request.directDomains.isEmpty()) {
        // The merge adds no outbound tagged "direct" itself; the base has to bring it.
        WireJson bypass{{"outbound", "direct"}};
        if (!request.directIps.isEmpty()) {
            QStringList cidrs;
            // A /32 covers exactly one IPv4 address, so the list must hold bare IPv4 addresses,
            // the only form serviceBypassTargets puts there.
            for (const QString& ip : request.directIps) cidrs.append(ip + "/32");
            bypass["ip_cidr"] = textArray(cidrs);
        }
        if (!request.directDomains.isEmpty()) bypass["domain"] = textArray(request.directDomains);
        WireJson& rules = rulesOf(route);
        rules.insert(rules.begin(), std::move(bypass));
    }

    // Must follow the bypass insertion, since the position of the user's rule is worked out from
    // the rules present at that moment.
    if (!request.userDirectDomains.isEmpty()) injectUserDirectDomains(config, route, request.userDirectDomains);

    config["route"] = std::move(route);
    const QString text = toWireText(config);
    AppLog::info("merged config ready (" + QString::number(text.size()) +
                 " bytes, mode=" + enumValueName(request.tunnelMode) + ")");
    return text;
}

void pruneRulesReferencing(WireJson& rules, const QSet<QString>& tags) {
    pruneList(rules, tags, false);
}

void pruneRuleSets(WireJson& config, const QSet<QString>& tags) {
    if (tags.isEmpty() || !config.is_object()) return;
    if (const auto route = config.find("route"); route != config.end() && route->is_object()) {
        if (const auto ruleSets = route->find("rule_set"); ruleSets != route->end() && ruleSets->is_array()) {
            WireJson kept = WireJson::array();
            for (WireJson& entry : *ruleSets) {
                // Entries that are no object or have no tag stay here, whereas checkLocalRuleSets
                // leaves them out.
                if (entry.is_object() && tags.contains(trimmedMember(entry, "tag"))) continue;
                kept.push_back(std::move(entry));
            }
            if (kept.empty())
                route->erase("rule_set");
            else
                *ruleSets = std::move(kept);
        }
        pruneMemberRules(*route, tags, false);
    }
    if (const auto dns = config.find("dns"); dns != config.end()) pruneMemberRules(*dns, tags, false);
}

QString stripSmartOnlyRuleSets(const QString& baseConfig) {
    try {
        WireJson config = parseWire(baseConfig.toUtf8());
        if (!config.is_object()) return baseConfig;
        const auto client = config.find("vesk_client");
        if (client == config.end() || !client->is_object()) return baseConfig;
        const auto listed = client->find("smart_only_tags");
        if (listed == client->end() || !listed->is_array() || listed->empty()) return baseConfig;
        QSet<QString> tags;
        for (const WireJson& tag : *listed) {
            // All or nothing: one tag that is no text makes the whole list unusable, and the base
            // goes back unchanged.
            if (!tag.is_string()) return baseConfig;
            tags.insert(jsonText(tag));
        }
        const auto route = config.find("route");
        // Without a route block the DNS rules are not pruned either.
        if (route == config.end() || !route->is_object()) return baseConfig;
        if (const auto ruleSets = route->find("rule_set"); ruleSets != route->end() && ruleSets->is_array()) {
            WireJson kept = WireJson::array();
            for (WireJson& entry : *ruleSets) {
                if (entry.is_object() && isTagIn(entry.value("tag", WireJson()), tags)) continue;
                kept.push_back(std::move(entry));
            }
            if (kept.empty())
                route->erase("rule_set");
            else
                *ruleSets = std::move(kept);
        }
        // Entries that are no object are kept here, so this step removes nothing beyond what the
        // listed tags call for; the other callers discard them.
        pruneMemberRules(*route, tags, true);
        if (const auto dns = config.find("dns"); dns != config.end()) pruneMemberRules(*dns, tags, true);
        return toWireText(config);
    } catch (...) {
        return baseConfig;
    }
}

ServiceBypassTargets serviceBypassTargets() {
    ServiceBypassTargets targets;
    const QStringList echoHosts = ipEchoHosts();
    // Without a registered endpoint service only the IP-echo hosts are known, and no address is
    // bypassed.
    auto* endpoints = ServiceRegistry::instance().find<EndpointServiceInterface>();
    if (!endpoints) {
        targets.directDomains = echoHosts;
        return targets;
    }
    const EndpointSelectorView selector = endpoints->currentSelector();
    static const QRegularExpression dottedQuad(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    // Only a numeric host is taken from the base URL, as it belongs in the IP list; a host name
    // there adds nothing, and names come from the lists below.
    if (selector.baseUrl) {
        const QString host = QUrl(*selector.baseUrl).host();
        if (dottedQuad.match(host).hasMatch()) targets.directIps.append(host);
    }
    // Order decides which duplicate survives: relay domains, direct domains, default host, then
    // echo hosts, each name keeping its first place.
    QStringList candidates = selector.relayDomains + selector.directDomains;
    candidates.append(selector.defaultHost);
    candidates += echoHosts;
    for (const QString& domain : candidates)
        if (!domain.isEmpty() && !targets.directDomains.contains(domain)) targets.directDomains.append(domain);
    return targets;
}
