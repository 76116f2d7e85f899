/*
 * Checks how a node and a node list are read from JSON, which malformed values fall back to
 * defaults and which ones fail the whole parse. Small JSON texts go through ServerNode::fromJson
 * or NodeListResponse::fromData, and the resulting fields are compared. Flag reading and the
 * country lookup are also tested directly, with tables of cases.
 */
#include "nodes/node_errors.h"
#include "nodes/server_node.h"

#include <gtest/gtest.h>

namespace {

ServerNode parse(const char* json) {
    return ServerNode::fromJson(WireJson::parse(json));
}

// Builds a node without the parser, so the country keeps the case it was given and the lookup has
// to cope with lower case itself.
ServerNode named(QString name, QString country) {
    ServerNode node;
    node.name = std::move(name);
    node.country = std::move(country);
    return node;
}

}  // namespace

TEST(ServerNodeTest, ReadsAMinimalNodeLeniently) {
    // The id is text and the rate a number, the reverse of the types they end up with: 12 as a
    // number and "1.5" as text. Members left out take their defaults, which are on for IPv4 and
    // off for IPv6.
    const ServerNode node = parse(R"({"id": "12", "rate": 1.5, "country": "jp"})");
    EXPECT_EQ(node.id, 12);
    EXPECT_EQ(node.rate, "1.5");
    EXPECT_EQ(node.country, "JP");
    EXPECT_EQ(node.name, "");
    EXPECT_TRUE(node.tags.isEmpty());
    EXPECT_TRUE(node.ingressV4);
    EXPECT_FALSE(node.ingressV6);
    EXPECT_TRUE(node.ipv4);
    EXPECT_FALSE(node.ipv6);
    EXPECT_FALSE(hasSealedPayload(node));
    EXPECT_FALSE(node.cdnProvider);
    EXPECT_FALSE(node.sourceNodeId);
    EXPECT_FALSE(node.addressOverride);
}

TEST(ServerNodeTest, ReadsEveryMemberOfAFullNode) {
    // Mixes number, text and boolean forms on purpose. Tags that are not text are kept as text, so
    // 3 becomes "3" and true becomes "true". The IPv4 flags are turned off and the IPv6 ones on,
    // the opposite of their defaults.
    const ServerNode node = parse(R"({"id": 7, "name": "日本 东京 01", "rate": 2, "country": "JP",
        "tags": ["netflix", 3, true], "is_online": "1", "last_check_at": "1741350000", "ingress_v4": 0,
        "ingress_v6": "YES", "ipv4": "no", "ipv6": 1, "sealed": {"v": 1, "e": "k", "c": "abc"},
        "cdn_provider": "cloudflare"})");
    EXPECT_EQ(node.id, 7);
    EXPECT_EQ(node.name, "日本 东京 01");
    EXPECT_EQ(node.rate, "2");
    EXPECT_EQ(node.tags, (QStringList{"netflix", "3", "true"}));
    EXPECT_EQ(node.isOnline, 1);
    EXPECT_EQ(node.lastCheckAt, 1741350000);
    EXPECT_FALSE(node.ingressV4);
    EXPECT_TRUE(node.ingressV6);
    EXPECT_FALSE(node.ipv4);
    EXPECT_TRUE(node.ipv6);
    ASSERT_TRUE(hasSealedPayload(node));
    EXPECT_EQ(*node.sealed, WireJson::parse(R"({"v": 1, "e": "k", "c": "abc"})"));
    EXPECT_EQ(node.cdnProvider, "cloudflare");
}

TEST(ServerNodeTest, FallsBackOnMalformedMembers) {
    // These values are tolerated: an unreadable id becomes 0, a null rate becomes "1", and tags
    // given as one text are not split but give an empty list.
    const ServerNode node = parse(R"({"id": "x1", "name": null, "tags": "a,b", "sealed": "abc",
        "last_check_at": "soon", "rate": null})");
    EXPECT_EQ(node.id, 0);
    EXPECT_EQ(node.name, "");
    EXPECT_EQ(node.rate, "1");
    EXPECT_TRUE(node.tags.isEmpty());
    EXPECT_FALSE(node.lastCheckAt);
    EXPECT_FALSE(hasSealedPayload(node)) << "a sealed payload that is not an object is none";
}

TEST(ServerNodeTest, TextMembersOfAnotherTypeFailTheParse) {
    // A null name reads as empty, but a name of another type throws, and so does a node that is
    // not an object.
    for (const char* json : {R"({"id": 1, "name": 5})", R"({"id": 1, "country": ["JP"]})",
                             R"({"id": 1, "cdn_provider": {"k": 1}})", R"([1, 2])"})
        EXPECT_THROW(parse(json), NodeTypeError) << json;
}

TEST(ServerNodeTest, TheSealedPayloadIsACopyOfTheAnswer) {
    WireJson answer = WireJson::parse(R"({"id": 3, "sealed": {"v": 1, "c": "abc"}})");
    const ServerNode node = ServerNode::fromJson(answer);
    // Changing the answer after the parse must not reach the node, which therefore has to hold its
    // own copy of the payload.
    answer["sealed"]["c"] = "changed";
    EXPECT_EQ((*node.sealed)["c"], "abc");
}

// One input for jsonBoolOr, with the default passed in and the result it must give.
struct BoolCase {
    const char* json;
    bool defaultValue;
    bool expected;
};

TEST(ServerNodeTest, JsonBoolOrReadsFlagsNumbersAndTexts) {
    // Where the value itself decides, the default is the opposite of the expected result, so
    // returning the default would fail the row. Where both are equal (null, "maybe", " true" with
    // its leading blank, and the array) the value is not understood and the default comes back.
    const BoolCase cases[] = {
        {"null", true, true},      {"null", false, false},    {"true", false, true},    {"false", true, false},
        {"0", true, false},        {"2.5", false, true},      {"\"YES\"", false, true}, {"\"1\"", false, true},
        {"\"True\"", false, true}, {"\"\"", true, false},     {"\"no\"", true, false},  {"\"0\"", true, false},
        {"\"maybe\"", true, true}, {"\" true\"", false, false}, {"[1]", true, true},
    };
    for (const BoolCase& c : cases)
        EXPECT_EQ(jsonBoolOr(WireJson::parse(c.json), c.defaultValue), c.expected)
            << c.json << " default " << c.defaultValue;
}

TEST(ServerNodeTest, TheIpFamilyFlagsHaveTheirDefaults) {
    EXPECT_TRUE(parse(R"({"ingress_v6": "YES"})").ingressV6);
    // Empty text is a definite false, unlike "maybe" below, which falls back to the default of
    // true for ingress_v4.
    EXPECT_FALSE(parse(R"({"ingress_v6": ""})").ingressV6);
    EXPECT_TRUE(parse(R"({"ingress_v4": "maybe"})").ingressV4);
    EXPECT_FALSE(parse(R"({"ingress_v4": 0})").ingressV4);
    EXPECT_TRUE(parse(R"({"ingress_v4": " true"})").ingressV4) << "no trimming: the default";
}

TEST(ServerNodeTest, CountryCodeComesFromTheCountryElseTheName) {
    struct Case {
        const char* name;
        const char* country;
        const char* code;
    };
    // A usable country beats the name, as in the SG row, and is upper-cased, as in the "us" row.
    // An empty country or XX sends the lookup to the name, and a name without a match, such as
    // "Tokyo 01", gives XX.
    const Case cases[] = {
        {"香港 01", "", "HK"},
        {"美国-日本", "XX", "JP"},  // the first row of the table wins, not the first position in the name
        {"Tokyo 01", "", "XX"},
        {"", "us", "US"},
        {"香港 01", "SG", "SG"},
        {"印尼 雅加达", "", "ID"},
        {"马来西亚 01", "XX", "MY"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nodeCountryCode(named(QString::fromUtf8(c.name), c.country)), c.code) << c.name;
    EXPECT_EQ(parse(R"({"country": "us"})").country, "US") << "upper-cased at parse";
}

TEST(ServerNodeTest, NodeListResponseReadsNodesAndTheFallbackFlag) {
    const NodeListResponse response = NodeListResponse::fromData(
        WireJson::parse(R"({"nodes": [{"id": 1}, {"id": 2}], "meta": {"stack_fallback": true}})"));
    ASSERT_EQ(response.nodes.size(), 2);
    EXPECT_EQ(response.nodes[1].id, 2);
    EXPECT_TRUE(response.stackFallback);

    // Only a JSON true sets this flag. The number 1 and the text "true" do not, though the node's
    // own flags accept numbers and texts. A meta that is no object reads as false instead of
    // failing.
    for (const char* meta : {R"({"stack_fallback": 1})", R"({"stack_fallback": "true"})", R"("x")", "null"}) {
        const WireJson data = {{"nodes", WireJson::array()}, {"meta", WireJson::parse(meta)}};
        EXPECT_FALSE(NodeListResponse::fromData(data).stackFallback) << meta;
    }
}

TEST(ServerNodeTest, NodeListResponseNeedsAListOfObjects) {
    try {
        // The object looks like a node but is not a list, so it is refused with the same error
        // type as a missing member.
        NodeListResponse::fromData(WireJson::parse(R"({"nodes": {"id": 1}})"));
        FAIL() << "nodes that are no list were accepted";
    } catch (const NodeFormatError& error) {
        EXPECT_STREQ(error.what(), "subscribe/nodes: nodes missing");
    }
    EXPECT_THROW(NodeListResponse::fromData(WireJson::parse(R"({})")), NodeFormatError);
    // One bad entry fails the whole list; the valid node before it is not returned. The error type
    // differs from the one for a missing list.
    EXPECT_THROW(NodeListResponse::fromData(WireJson::parse(R"({"nodes": [{"id": 1}, 2]})")), NodeTypeError);
}
