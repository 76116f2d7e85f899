/*
 * Checks that the core configurations shipped as assets fit together with the shipped rule sets.
 * The test first collects the tags that the rule-set files name in their own headers, then parses
 * each region and variant document and compares the names inside it: DNS servers, outbounds,
 * declared rule sets and the tags its rules refer to. The helpers reduce JSON lists to tags, which
 * are compared as sets, so order does not matter. An ASSERT that fails ends the whole test and
 * leaves later documents unchecked.
 */
#include "api/core_config_service.h"
#include "api/rule_set_service.h"
#include "core/app_assets.h"
#include "core/wire_json.h"

#include <QHostAddress>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The tags a rule's "rule_set" names, one text or a list of texts.
QStringList referencedTags(const WireJson& rule) {
    QStringList tags;
    // A rule whose "rule_set" is neither a text nor a list gives an empty list, so it adds nothing
    // to the sets built from it.
    const WireJson& sets = jsonMember(rule, "rule_set");
    if (sets.is_string()) tags.append(sets.get<QString>());
    if (sets.is_array())
        for (const WireJson& tag : sets) tags.append(tag.get<QString>());
    return tags;
}

QSet<QString> tagsOf(const WireJson& list) {
    QSet<QString> tags;
    for (const WireJson& item : list) tags.insert(jsonString(item, "tag"));
    return tags;
}

// The tag a shipped rule-set file names in its header.
QString headerTag(const QByteArray& file) {
    const QList<QByteArray> lines = file.split('\n');
    // The first line must match in full, so a carriage return at its end would already give no
    // tag. The five characters of "tag: " are then cut off: "tag: geosite-cn" gives "geosite-cn".
    if (lines.size() < 2 || lines[0] != "VESK-SRS 1" || !lines[1].startsWith("tag: ")) return {};
    return QString::fromUtf8(lines[1].mid(5));
}

// The built-in base configurations are what the configuration assembly
// expects: a log block, DNS servers and rules, the direct and block
// outbounds, local rule sets that the shipped files provide and the rules
// over them; only public resolvers; the cn documents send mainland traffic direct.
TEST(CoreConfigAssetsTest, EveryBuiltInDocumentIsACompleteBaseConfiguration) {
    QSet<QString> shippedTags;
    for (const QString& name : RuleSetService::shippedRuleSetNames()) {
        const QString tag = headerTag(*AppAssets::read("assets/rule_sets/" + name));
        // A file without a proper header has an empty tag, which makes ".srs" here and fails
        // against the file's name.
        EXPECT_EQ(tag + ".srs", name);
        shippedTags.insert(tag);
    }
    for (const QString& region : CoreConfigService::builtInRegions()) {
        for (const QString& variant : CoreConfigService::builtInVariants()) {
            const QString key = "assets/core_config/" + region + u'/' + variant + ".json";
            SCOPED_TRACE(key.toStdString());
            const std::optional<QByteArray> text = AppAssets::read(key);
            ASSERT_TRUE(text);
            const WireJson document = WireJson::parse(text->toStdString());
            ASSERT_TRUE(document.is_object());
            EXPECT_TRUE(document["log"].is_object());

            const WireJson& dns = document["dns"];
            ASSERT_TRUE(dns["servers"].is_array());
            ASSERT_FALSE(dns["servers"].empty());
            const QSet<QString> servers = tagsOf(dns["servers"]);
            for (const WireJson& server : dns["servers"]) {
                const QHostAddress address(jsonString(server, "server"));
                // A host name in place of a literal address parses to a null QHostAddress, which
                // is not global, so it fails here.
                EXPECT_TRUE(address.isGlobal()) << server.dump();
                // Both directions count: v6 documents list only IPv6 servers, and the other
                // variants, dual included, list none.
                EXPECT_EQ(address.protocol() == QAbstractSocket::IPv6Protocol, variant == u"v6") << server.dump();
            }
            EXPECT_TRUE(servers.contains(jsonString(dns, "final")));
            for (const WireJson& rule : dns["rules"]) {
                if (rule.contains("server")) {
                    EXPECT_TRUE(servers.contains(jsonString(rule, "server")));
                }
            }

            const QSet<QString> outbounds = tagsOf(document["outbounds"]);
            EXPECT_TRUE(outbounds.contains("direct") && outbounds.contains("block"));
            EXPECT_FALSE(outbounds.contains("proxy")) << "the assembly adds the node's outbound";

            const WireJson& route = document["route"];
            QSet<QString> declared;
            for (const WireJson& set : route["rule_set"]) {
                const QString tag = jsonString(set, "tag");
                EXPECT_EQ(jsonString(set, "type"), "local");
                EXPECT_EQ(jsonString(set, "path"), tag + ".srs");
                EXPECT_TRUE(shippedTags.contains(tag)) << tag.toStdString();
                declared.insert(tag);
            }
            QSet<QString> used;
            for (const WireJson* rules : {&route["rules"], &dns["rules"]})
                for (const WireJson& rule : *rules)
                    for (const QString& tag : referencedTags(rule)) used.insert(tag);
            // Equality catches both mistakes: a rule that refers to an undeclared set, and a
            // declared set that no route or DNS rule uses.
            EXPECT_EQ(used, declared);
            for (const WireJson& rule : route["rules"]) {
                if (rule.contains("outbound")) {
                    EXPECT_TRUE(outbounds.contains(jsonString(rule, "outbound")));
                }
            }

            const QSet<QString> mainland{"geosite-cn", "geoip-cn"};
            QSet<QString> direct;
            for (const WireJson& rule : route["rules"])
                if (jsonString(rule, "outbound") == u"direct")
                    for (const QString& tag : referencedTags(rule)) direct.insert(tag);
            // For cn the direct rules must name exactly the two mainland sets, and smart_only_tags
            // must list the same two, so a tag changed in one place has to change in the other.
            if (region == u"cn") {
                EXPECT_EQ(direct, mainland);
                QSet<QString> smartOnly;
                for (const WireJson& tag : document["vesk_client"]["smart_only_tags"])
                    smartOnly.insert(tag.get<QString>());
                EXPECT_EQ(smartOnly, mainland);
            } else {
                // Other regions may not even declare the mainland sets, which rules them out for
                // DNS rules as well.
                EXPECT_TRUE(direct.isEmpty());
                EXPECT_FALSE(declared.intersects(mainland));
            }
        }
    }
}

}  // namespace
