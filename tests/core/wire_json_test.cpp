#include "core/wire_json.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <limits>

TEST(WireJsonTest, KeepsMemberOrderAndEncodesCompactly) {
    const QByteArray received = R"({"zeta":1,"alpha":{"b":2,"a":[1,"x"]},"url":"https://a.b/c","name":"节点 ü"})";
    WireJson parsed = parseWire(received);
    EXPECT_EQ(toWireBytes(parsed), received);

    WireJson built;
    built["sid"] = QString("s1");
    built["n"] = "nonce";
    built["c"] = nullptr;
    built["t"] = 3;
    built["ts"] = 1.5;
    EXPECT_EQ(toWireBytes(built), R"({"sid":"s1","n":"nonce","c":null,"t":3,"ts":1.5})");
    EXPECT_EQ(parsed["name"].get<QString>(), QString::fromUtf8("节点 ü"));
}

TEST(WireJsonTest, MalformedTextIsRejected) {
    EXPECT_FALSE(tryParseWire("{\"a\":").has_value());
    EXPECT_THROW(parseWire("[1,"), nlohmann::json::parse_error);
    EXPECT_TRUE(tryParseWire("{}").has_value());
}

TEST(WireJsonTest, LenientIntegers) {
    struct Case {
        const char* json;
        qint64 asInt;
        std::optional<qint64> orNull;
    };
    const Case cases[] = {
        {"42", 42, 42},
        {"-7", -7, -7},
        {"3.9", 3, 3},
        {"-3.9", -3, -3},
        {"\"15\"", 15, 15},
        {"\" 15 \"", 15, 15},
        {"\"-2\"", -2, -2},
        {"\"1.5\"", 0, std::nullopt},
        {"\"abc\"", 0, std::nullopt},
        {"\"\"", 0, std::nullopt},
        {"null", 0, std::nullopt},
        {"true", 0, std::nullopt},
        {"[1]", 0, std::nullopt},
        {"9223372036854775807", 9223372036854775807LL, 9223372036854775807LL},
        // Reals and integers beyond the 64-bit range are clamped, never cast.
        {"1e300", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
        {"-1e300", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()},
        {"9.3e18", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
        {"-9223372036854775808.0", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()},
        {"18446744073709551615", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
    };
    for (const Case& c : cases) {
        const WireJson value = parseWire(c.json);
        EXPECT_EQ(jsonInt(value), c.asInt) << c.json;
        EXPECT_EQ(jsonIntOrNull(value), c.orNull) << c.json;
    }
    const WireJson object = parseWire(R"({"count":"8"})");
    EXPECT_EQ(jsonInt(object, "count"), 8);
    EXPECT_EQ(jsonInt(object, "missing"), 0);
    EXPECT_EQ(jsonIntOrNull(object, "missing"), std::nullopt);
}

TEST(WireJsonTest, LenientFlags) {
    const std::pair<const char*, bool> cases[] = {
        {"true", true},   {"false", false}, {"1", true},        {"0", false},       {"2", true},
        {"0.0", false},   {"\"1\"", true},  {"\"true\"", true}, {"\"TRUE\"", true}, {"\"yes\"", false},
        {"\"0\"", false}, {"\"\"", false},  {"null", false},    {"{}", false},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(jsonBool(parseWire(json)), expected) << json;
    EXPECT_FALSE(jsonBool(parseWire("{}"), "absent"));
}

TEST(WireJsonTest, UnwrapDataNeedsAnObject) {
    EXPECT_EQ(toWireBytes(unwrapData(parseWire(R"({"code":0,"data":{"b":1,"a":2}})"))), R"({"b":1,"a":2})");
    const char* bad[] = {R"({"data":[1]})", R"({"data":null})", R"({"msg":"x"})", R"("plain")"};
    for (const char* body : bad) {
        try {
            unwrapData(parseWire(body));
            ADD_FAILURE() << body;
        } catch (const StateError& e) {
            EXPECT_TRUE(QString(e.what()).startsWith("Invalid response: ")) << e.what();
        }
    }
    try {
        unwrapData(parseWire(R"("plain")"));
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Invalid response: plain");
    }
}
