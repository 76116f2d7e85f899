/*
 * Plays the configuration side of the service: site settings, bundles, core configurations, rule
 * sets and the country of an address. The constructor fills the members and three rule sets with
 * defaults; answer() picks a handler by path, and the handlers read the members afresh for each
 * request. A rule set is announced by bundle and manifest and delivered by two downloads, and its
 * overrides let the announced digest and the delivered bytes differ. The setters of these
 * overrides need a set that exists already.
 */
#include "fake_config.h"

#include <QCryptographicHash>
#include <QUrl>

namespace {

const QString kBundlePath = QStringLiteral("/api/v1/app/config/bundle");
const QString kBundleFullPath = QStringLiteral("/api/v1/app/config/bundleFull");
const QString kSitePath = QStringLiteral("/api/v1/app/config/site");
const QString kCoreConfigPath = QStringLiteral("/api/v1/app/core-config/fetch");
const QString kManifestPath = QStringLiteral("/api/v1/app/rule-set/manifest");
const QString kDownloadPath = QStringLiteral("/api/v1/app/rule-set/download");
const QString kGeoResolvePath = QStringLiteral("/api/v1/app/geo/resolve");
const QString kRuleSetsItem = QStringLiteral("app.rule_sets");
const QString kQuickLinksItem = QStringLiteral("app.connection.quick_links");
// A constant, so a set replaced through setRuleSet() gets a new digest in the manifest but keeps
// its time.
constexpr qint64 kRuleSetsUpdatedAt = 1741262400;

// The payout methods the site offers, in its order.
struct WithdrawMethod {
    const char* value;
    const char* chinese;
    const char* english;
};
constexpr WithdrawMethod kWithdrawMethods[] = {
    {"alipay", "支付宝", "Alipay"},
    {"usdt", "USDT（TRC20 链）", "USDT (TRC20)"},
};

FakeJson withdrawMethods() {
    FakeJson list = FakeJson::array();
    for (const WithdrawMethod& method : kWithdrawMethods)
        list.push_back({{"value", method.value}, {"label", fakeDemoText(method.chinese, method.english)}});
    return list;
}

// The value types are mixed: switches are the numbers 1 and 0, while the limit is the text "100",
// so a reader has to take each in its own form.
FakeJson siteConfig() {
    return {
        {"is_email_verify", 1},
        {"is_invite_force", 0},
        {"is_anonymous_register", 1},
        {"currency", "CNY"},
        {"currency_symbol", "¥"},
        {"website_url", "https://veskvpn.example"},
        {"plan_change_enable", 1},
        {"surplus_enable", 0},
        {"is_giftcard_enable", 1},
        {"withdraw_close", 0},
        {"withdraw_limit_yuan", "100"},
        {"withdraw_methods", withdrawMethods()},
        {"client_ip_region", "DE"},
        {"app_default_region", "global"},
        {"email_whitelist_suffix", {"gmail.com", "outlook.com", "qq.com", "163.com"}},
        {"urgent_notice", {{"title", ""}, {"content", ""}}},
    };
}

FakeJson bundleItems() {
    // The four feature flags are all on, in four forms: the boolean, the number 1, the text "true"
    // and the text "1".
    return {
        {"app.feature.enable_cdn_optimize", true},
        {"app.feature.enable_auto_select", 1},
        {"app.feature.enable_node_export", "true"},
        {"app.feature.show_discount_label", "1"},
        {"app.brand.privacy_url", "https://veskvpn.example/privacy"},
        {"app.brand.tos_url", "https://veskvpn.example/terms"},
        {"app.brand.website_urls", {{"cn", "https://cn.veskvpn.example"}, {"global", "https://veskvpn.example"}}},
        {"app.connection.speedtest_url", "https://speed.veskvpn.example/25mb.bin"},
    };
}

// Laid over the plain items by bundle() for a full request; a key present in both takes this
// value.
FakeJson fullBundleItems() {
    return {
        {"app.account.referral_banner", "https://veskvpn.example/invite"},
        {"app.account.support_chat_enabled", 1},
    };
}

FakeJson ruleSetEntry(const char* tag) {
    return {{"tag", tag}, {"type", "local"}, {"format", "binary"}, {"path", std::string(tag) + ".srs"}};
}

// A base configuration as the service prepares them for one region and stack.
FakeJson coreDocument(bool cn, const std::string& stack) {
    // Only "v6" and "v4" are tested by name; any other stack, such as "dual", ends with
    // "prefer_ipv4".
    const bool v6 = stack == "v6";
    const std::string remote = v6 ? "2606:4700:4700::1001" : "1.0.0.1";
    const std::string local = cn ? (v6 ? "2400:3200:baba::1" : "223.6.6.6") : (v6 ? "2001:4860:4860::8844" : "8.8.4.4");
    FakeJson dnsRules = FakeJson::array({{{"rule_set", "geosite-ads"}, {"action", "reject"}}});
    FakeJson routeRules = FakeJson::array({{{"action", "sniff"}},
                                           {{"protocol", "dns"}, {"action", "hijack-dns"}},
                                           {{"ip_is_private", true}, {"outbound", "direct"}},
                                           {{"rule_set", "geosite-ads"}, {"outbound", "block"}}});
    FakeJson ruleSets = FakeJson::array({ruleSetEntry("geosite-ads")});
    if (cn) {
        // Appended after the ads rules, so in a list read from the top the ads come first:
        // pos.baidu.com is in geosite-ads and also falls under baidu.com of geosite-cn, which
        // would catch it if the order were reversed.
        dnsRules.push_back({{"rule_set", "geosite-cn"}, {"action", "route"}, {"server", "local-udp"}});
        routeRules.push_back({{"rule_set", {"geosite-cn", "geoip-cn"}}, {"outbound", "direct"}});
        ruleSets = FakeJson::array({ruleSetEntry("geosite-cn"), ruleSetEntry("geoip-cn"), ruleSetEntry("geosite-ads")});
    }
    // In nlohmann's brace lists, pairs that all begin with a string become an object and other
    // lists an array, so a brace level more or less can change the shape and still compile.
    FakeJson document = {
        {"log", {{"level", "warn"}, {"timestamp", true}}},
        {"dns",
         {{"servers",
           {{{"tag", "dns-remote"}, {"type", "udp"}, {"server", remote}, {"detour", "proxy"}},
            {{"tag", "local-udp"}, {"type", "udp"}, {"server", local}}}},
          {"rules", dnsRules},
          {"final", "dns-remote"},
          {"strategy", v6              ? "prefer_ipv6"
                       : stack == "v4" ? "ipv4_only"
                                       : "prefer_ipv4"}}},
        {"outbounds", {{{"type", "direct"}, {"tag", "direct"}}, {{"type", "block"}, {"tag", "block"}}}},
        {"route", {{"rule_set", ruleSets}, {"rules", routeRules}}},
    };
    if (cn) document["vesk_client"] = {{"smart_only_tags", {"geosite-cn", "geoip-cn"}}};
    return document;
}

// The service sends some documents as objects and some as their text.
FakeJson coreConfigs() {
    FakeJson configs = FakeJson::object();
    for (const std::string stack : {"dual", "v4", "v6"}) {
        // cn goes out as JSON objects, global as strings holding dumped JSON, which a reader has
        // to parse a second time. Assigning through a missing key creates it, so "cn" and "global"
        // need no setup.
        configs["cn"][stack] = coreDocument(true, stack);
        configs["global"][stack] = coreDocument(false, stack).dump();
    }
    return configs;
}

FakeAnswer validationError(FakeText message) {
    return FakeAnswer::error(422, QStringLiteral("APP_VALIDATION_FAILED"), std::move(message));
}

}  // namespace

// The comparison is by content, as `value` is a std::string. A value without an entry comes back
// unchanged instead of failing.
FakeJson fakeWithdrawMethodLabel(const std::string& value) {
    for (const WithdrawMethod& method : kWithdrawMethods)
        if (value == method.value) return fakeDemoText(method.chinese, method.english);
    return value;
}

FakeConfig::FakeConfig()
    : site(siteConfig()),
      bundleItems(::bundleItems()),
      fullBundleItems(::fullBundleItems()),
      coreConfigs(::coreConfigs()),
      countriesByAddress({{"1.0.1.7", "CN"}, {"36.110.10.4", "CN"}, {"203.0.113.9", "JP"}, {"198.51.100.20", "DE"}}) {
    // The order of these calls is the order in which bundle and manifest list the sets.
    setRuleSet(QStringLiteral("geosite-cn"),
               ruleSetFile(QStringLiteral("geosite-cn"), QStringLiteral("domain_suffix"),
                           {"cn",         "com.cn",     "net.cn",          "org.cn",      "gov.cn",
                            "edu.cn",     "baidu.com",  "qq.com",          "taobao.com",  "tmall.com",
                            "jd.com",     "weibo.com",  "bilibili.com",    "163.com",     "aliyun.com",
                            "alipay.com", "douyin.com", "xiaohongshu.com", "meituan.com", "zhihu.com"}));
    setRuleSet(QStringLiteral("geoip-cn"),
               ruleSetFile(QStringLiteral("geoip-cn"), QStringLiteral("ip_cidr"),
                           {"1.0.1.0/24", "1.0.2.0/23", "1.0.8.0/21", "36.96.0.0/11", "39.128.0.0/10", "42.80.0.0/15",
                            "101.4.0.0/14", "112.0.0.0/10", "117.128.0.0/10", "180.76.0.0/16", "223.0.0.0/15",
                            "240e::/20", "2408:8000::/20", "2409:8000::/20"}));
    setRuleSet(QStringLiteral("geosite-ads"),
               ruleSetFile(QStringLiteral("geosite-ads"), QStringLiteral("domain_suffix"),
                           {"doubleclick.net", "googlesyndication.com", "googleadservices.com", "adservice.google.com",
                            "ads.yahoo.com", "pos.baidu.com", "cpro.baidu.com", "adnxs.com", "criteo.com"}));
}

// The file is text: a version line, tag, match and note, then one entry per line, each ended by a
// newline. The digest covers all of it, so even a changed note gives a new one.
QByteArray FakeConfig::ruleSetFile(const QString& tag, const QString& match, const QStringList& entries) {
    QByteArray file = "VESK-SRS 1\ntag: " + tag.toUtf8() + "\nmatch: " + match.toUtf8() +
                      "\nnote: stand-in rule set of the client project, not the proxy core's compiled format\n";
    for (const QString& entry : entries) file += entry.toUtf8() + '\n';
    return file;
}

QString FakeConfig::sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Replaces only the bytes of a known tag: its listed digest, served bytes, served content and
// cut-off stay, so after setServedBytes() the downloads still send the override. A new tag goes to
// the end without overrides.
void FakeConfig::setRuleSet(const QString& tag, QByteArray bytes) {
    if (RuleSet* set = find(tag)) {
        set->bytes = std::move(bytes);
        return;
    }
    m_ruleSets.append(RuleSet{tag, std::move(bytes), {}, {}, false, {}});
}

void FakeConfig::removeRuleSet(const QString& tag) {
    m_ruleSets.removeIf([&tag](const RuleSet& set) { return set.tag == tag; });
}

QStringList FakeConfig::ruleSetTags() const {
    QStringList tags;
    for (const RuleSet& set : m_ruleSets) tags.append(set.tag);
    return tags;
}

QByteArray FakeConfig::ruleSetBytes(const QString& tag) const {
    const RuleSet* set = find(tag);
    return set ? set->bytes : QByteArray();
}

// Changes what bundle, manifest and API download announce, not the bytes, so a client that checks
// the digest sees a mismatch. Unknown tags are ignored, here and in the three setters below.
void FakeConfig::setListedDigest(const QString& tag, QString digest) {
    if (RuleSet* set = find(tag)) set->listedDigest = std::move(digest);
}

// Both downloads send these bytes, while the manifest's size and, unless setListedDigest()
// replaced it, the digest still describe the set's own.
void FakeConfig::setServedBytes(const QString& tag, QByteArray bytes) {
    if (RuleSet* set = find(tag)) set->served = std::move(bytes);
}

// Sent in place of the Base64 text in the API download, without encoding, so it may be no valid
// Base64 at all; it wins over setServedBytes(). The file download ignores it.
void FakeConfig::setServedContent(const QString& tag, QString content) {
    if (RuleSet* set = find(tag)) set->servedContent = std::move(content);
}

void FakeConfig::setCutOff(const QString& tag, bool cutOff) {
    if (RuleSet* set = find(tag)) set->cutOff = cutOff;
}

// The pointer leads into m_ruleSets and holds only until a set is added or removed.
const FakeConfig::RuleSet* FakeConfig::find(const QString& tag) const {
    for (const RuleSet& set : m_ruleSets)
        if (set.tag == tag) return &set;
    return nullptr;
}

FakeConfig::RuleSet* FakeConfig::find(const QString& tag) {
    for (RuleSet& set : m_ruleSets)
        if (set.tag == tag) return &set;
    return nullptr;
}

QString FakeConfig::listedDigest(const RuleSet& set) const {
    // Hashed anew on each call, so it follows setRuleSet() without a stored digest to update.
    return set.listedDigest.value_or(sha256Hex(set.bytes));
}

std::optional<FakeAnswer> FakeConfig::answer(const FakeRequest& request) const {
    const QString& path = request.path;
    if (path == kSitePath) return FakeAnswer::ok(site);
    if (path == kBundlePath) return bundle(request, false);
    if (path == kBundleFullPath) return bundle(request, true);
    if (path == kCoreConfigPath) return coreConfig(request);
    if (path == kManifestPath) return manifest();
    if (path == kDownloadPath) return apiDownload(request);
    if (path == kGeoResolvePath) return geoResolve(request);
    // Of these branches only this one checks the method; a POST to a rule-set file falls through
    // to quickLinks, which has the last word on unmatched paths.
    if (path.startsWith(QLatin1String(kRuleSetFilePrefix)) && request.method == u"GET") return fileDownload(request);
    return quickLinks.answer(request);
}

FakeJson FakeConfig::bundleRuleSets(const FakeRequest& request) const {
    FakeJson list = FakeJson::array();
    for (const RuleSet& set : m_ruleSets) {
        // The tag is percent-encoded for the URL and fileDownload() undoes it: "a b" becomes
        // "a%20b.srs".
        const QString file = QString::fromUtf8(QUrl::toPercentEncoding(set.tag)) + QStringLiteral(".srs");
        list.push_back({{"tag", set.tag.toStdString()},
                        {"url", (request.endpoint + QLatin1String(kRuleSetFilePrefix) + file).toStdString()},
                        {"sha256", listedDigest(set).toStdString()}});
    }
    return list;
}

FakeAnswer FakeConfig::bundle(const FakeRequest& request, bool full) const {
    // Only the presence of the header counts here; its value is not compared with an account.
    if (full && request.header("Authorization").isEmpty())
        return FakeAnswer::error(401, QStringLiteral("APP_AUTH_MISSING_TOKEN"),
                                 FakeText("缺少登录凭证", "缺少登入憑證", "missing token", "ログイン情報がありません",
                                          "로그인 정보가 없습니다"));
    // A copy, so the items added for this request do not stay in the member. An item already in
    // bundleItems is kept; the generated one fills in only when its key is absent.
    FakeJson items = bundleItems;
    if (!items.contains(kRuleSetsItem.toStdString())) items[kRuleSetsItem.toStdString()] = bundleRuleSets(request);
    if (!items.contains(kQuickLinksItem.toStdString()))
        items[kQuickLinksItem.toStdString()] = quickLinks.links(request.endpoint);
    if (full)
        for (const auto& [key, value] : fullBundleItems.items()) items[key] = value;
    return FakeAnswer::ok({{"items", items}, {"version", 42}});
}

FakeAnswer FakeConfig::coreConfig(const FakeRequest& request) const {
    // An object in request.opened takes precedence over the plain body. Each later test relies on
    // the earlier one: operator[] on a const object needs the key to exist, so contains() stands
    // before it.
    const FakeJson body = request.opened.is_object() ? request.opened : request.json();
    if (!body.is_object() || !body.contains("platform") || !body["platform"].is_string())
        return validationError(FakeText::required(QStringLiteral("platform"), "platform is required"));
    // A whole number is needed: 12 passes, "12" and 12.0 are refused. Neither field alters the
    // answer, which carries all regions and stacks.
    if (!body.contains("build") || !body["build"].is_number_integer())
        return validationError(FakeText("build 必须是整数", "build 必須是整數", "build must be an integer",
                                        "build は整数である必要があります", "build 은(는) 정수여야 합니다"));
    return FakeAnswer::ok({{"configs", coreConfigs}, {"updated_at", coreConfigsUpdatedAt}});
}

FakeAnswer FakeConfig::manifest() const {
    FakeJson list = FakeJson::array();
    for (const RuleSet& set : m_ruleSets)
        list.push_back({{"tag", set.tag.toStdString()},
                        {"sha256", listedDigest(set).toStdString()},
                        {"size", set.bytes.size()},
                        {"updated_at", kRuleSetsUpdatedAt}});
    return FakeAnswer::ok(list);
}

// Both downloads pass through here, so a cut-off set breaks off in either.
FakeAnswer FakeConfig::download(const RuleSet& set, FakeAnswer answer) const {
    answer.cutOffHalfWay = set.cutOff;
    return answer;
}

FakeAnswer FakeConfig::apiDownload(const FakeRequest& request) const {
    const FakeJson body = request.opened.is_object() ? request.opened : request.json();
    if (!body.is_object() || !body.contains("tag") || !body["tag"].is_string())
        return validationError(FakeText::required(QStringLiteral("tag"), "tag is required"));
    const RuleSet* set = find(QString::fromStdString(body["tag"].get<std::string>()));
    if (!set)
        return FakeAnswer::error(404, QStringLiteral("APP_RULE_SET_NOT_FOUND"),
                                 FakeText("规则集不存在", "規則集不存在", "no such rule set",
                                          "ルールセットが見つかりません", "규칙 세트를 찾을 수 없습니다"));
    // The order of choice is served content, then served bytes, then the set's own. The digest
    // beside them is by default that of the raw bytes, so it is compared after Base64 decoding.
    const QByteArray bytes = set->served.value_or(set->bytes);
    const QString content = set->servedContent.value_or(QString::fromLatin1(bytes.toBase64()));
    return download(*set, FakeAnswer::ok({{"tag", set->tag.toStdString()},
                                          {"sha256", listedDigest(*set).toStdString()},
                                          {"content", content.toStdString()}}));
}

FakeAnswer FakeConfig::geoResolve(const FakeRequest& request) const {
    const FakeJson body = request.opened.is_object() ? request.opened : request.json();
    if (!body.is_object() || !body.contains("ip") || !body["ip"].is_string())
        return validationError(FakeText::required(QStringLiteral("ip"), "ip is required"));
    const QString ip = QString::fromStdString(body["ip"].get<std::string>());
    const auto found = countriesByAddress.find(ip.toStdString());
    return FakeAnswer::ok({{"ip", ip.toStdString()}, {"country", found != countriesByAddress.end() ? *found : "US"}});
}

FakeAnswer FakeConfig::fileDownload(const FakeRequest& request) const {
    // What follows the prefix is the file name: "geosite-cn.srs" becomes "geosite-cn", 4 being the
    // length of ".srs", and a name without that ending is looked up as it stands.
    QString file = QUrl::fromPercentEncoding(request.path.mid(qsizetype(qstrlen(kRuleSetFilePrefix))).toUtf8());
    if (file.endsWith(u".srs")) file.chop(4);
    const RuleSet* set = find(file);
    if (!set) return FakeAnswer::raw(404, "not found");
    return download(*set, FakeAnswer::raw(200, set->served.value_or(set->bytes), "application/octet-stream"));
}
