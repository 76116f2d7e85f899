/*
 * Tests the JSON helpers: parsing and writing back, lenient reading of integers and flags,
 * unwrapping of a response's data, and the quick reader that parseWire tries first. Most tests
 * walk a table of short texts and print the text on failure, so a new case is usually one more
 * row. The quick reader is measured against the full parser on the same input, both for the values
 * it builds and for the texts it must decline.
 */
#include "core/wire_json.h"
#include "core/errors.h"
#include "core/wire_json_reader.h"
#include "support/same_wire_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(WireJsonTest, KeepsMemberOrderAndEncodesCompactly) {
    const QByteArray received = R"({"zeta":1,"alpha":{"b":2,"a":[1,"x"]},"url":"https://a.b/c","name":"节点 ü"})";
    WireJson parsed = parseWire(received);
    // Equal bytes mean that members stay in the order received, with zeta before alpha, and that
    // slashes and non-ASCII letters are written without escapes.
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
    // The same kind of broken text gives an empty optional from tryParseWire and an exception from
    // parseWire.
    EXPECT_FALSE(tryParseWire("{\"a\":").has_value());
    EXPECT_THROW(parseWire("[1,"), nlohmann::json::parse_error);
    EXPECT_TRUE(tryParseWire("{}").has_value());
}

TEST(WireJsonTest, LenientIntegers) {
    // asInt is 0 whenever there is no usable number; orNull tells that case from a real 0.
    struct Case {
        const char* json;
        qint64 asInt;
        std::optional<qint64> orNull;
    };
    // Reals are cut towards zero, so -3.9 gives -3 and not -4. Text must hold a whole number, with
    // spaces around it or a sign allowed: "1.5" as text gives nothing, though the bare number 3.9
    // gives 3. 18446744073709551615 shows why values are clamped: a cast to qint64 would turn it
    // into -1.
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
        {"-99999999999999999999", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()},
        // So are whole numbers written as text.
        {"\"99999999999999999999\"", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
        {"\" -99999999999999999999 \"", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()},
        {"\"+12\"", 12, 12},
        {"\"99999999999999999999x\"", 0, std::nullopt},
        {"\"--9\"", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const WireJson value = parseWire(c.json);
        EXPECT_EQ(jsonInt(value), c.asInt) << c.json;
        EXPECT_EQ(jsonIntOrNull(value), c.orNull) << c.json;
    }
    const WireJson object = parseWire(R"({"count":"8"})");
    EXPECT_EQ(jsonInt(object, "count"), 8);
    // A missing member reads like a null one: 0 or no value, without an exception.
    EXPECT_EQ(jsonInt(object, "missing"), 0);
    EXPECT_EQ(jsonIntOrNull(object, "missing"), std::nullopt);
}

TEST(WireJsonTest, LenientFlags) {
    // Any number but zero is true. Text is true only as "1" or as "true" in either case, so "yes"
    // is false, as are null and an object.
    const std::pair<const char*, bool> cases[] = {
        {"true", true},   {"false", false}, {"1", true},        {"0", false},       {"2", true},
        {"0.0", false},   {"\"1\"", true},  {"\"true\"", true}, {"\"TRUE\"", true}, {"\"yes\"", false},
        {"\"0\"", false}, {"\"\"", false},  {"null", false},    {"{}", false},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(jsonBool(parseWire(json)), expected) << json;
    EXPECT_FALSE(jsonBool(parseWire("{}"), "absent"));
}

TEST(WireJsonTest, UnwrapDataNeedsAnObject) {
    // Only the data member comes back, with b still before a.
    EXPECT_EQ(toWireBytes(unwrapData(parseWire(R"({"code":0,"data":{"b":1,"a":2}})"))), R"({"b":1,"a":2})");
    // In turn: data that is an array, data that is null, no data at all, and a body that is not an
    // object.
    const char* bad[] = {R"({"data":[1]})", R"({"data":null})", R"({"msg":"x"})", R"("plain")"};
    for (const char* body : bad) {
        try {
            unwrapData(parseWire(body));
            // Unlike FAIL(), this does not leave the test, so the remaining bodies are still
            // tried.
            ADD_FAILURE() << body;
        } catch (const StateError& e) {
            EXPECT_TRUE(QString(e.what()).startsWith("Invalid response: ")) << e.what();
        }
    }
    // The loop has already shown that this body throws; here the exact message matters, with the
    // text put in without its quotes.
    try {
        unwrapData(parseWire(R"("plain")"));
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Invalid response: plain");
    }
}

// The quick reader behind parseWire: what it takes it builds exactly as the
// full parser does, and it leaves the rest to that parser.
TEST(WireJsonQuickReaderTest, BuildsWhatTheFullParserBuildsAndLeavesTheRestToIt) {
    // 64 nested arrays are the deepest the quick reader takes; one more is left to the full
    // parser.
    const std::string deep = std::string(64, '[') + std::string(64, ']');
    const std::string tooDeep = std::string(65, '[') + std::string(65, ']');
    // The long integers have 18 digits on purpose: one with 19 is left to the full parser even
    // where it would fit into 64 bits, as the list further down shows.
    const std::string taken[] = {
        R"({"sid":"s1","n":"AAECAwQ=","c":"c2VhbGVk","t":"dGFn","ts":1741356309})",
        R"({"data":{"plans":[{"id":1,"price":-300,"rate":1.5,"tags":["a","b"],"on":true,"off":false,"none":null}]}})",
        " \r\n\t{ \"a\" : [ 1 , 2 ] , \"b\" : { } , \"c\" : [ ] } \n",
        // A repeated member keeps its first place and takes the last value.
        R"({"a":1,"b":2,"a":{"x":[3]}})",
        R"(["\"\\\/\b\f\n\r\t","\u00e9\u8282\ud83d\ude00","\u0000","x\u0041y"])",
        "{\"name\":\"节点 ü 😀\",\"del\":\"\x7f\"}",
        "[0,-0,0.0,-0.0,1e5,1E-5,2.5e+3,123456789012345678,-123456789012345678,5e-324,0.1]",
        "\"just text\"", "42", "-1", "true", "null", "[]", "{}",
        deep,
    };
    for (const std::string& text : taken) {
        const std::optional<WireJson> quick = readWireQuickly(QByteArrayView(text.data(), qsizetype(text.size())));
        ASSERT_TRUE(quick) << text;
        // The full parser is called directly here; parseWire would try the quick reader first and
        // compare it with itself.
        EXPECT_TRUE(sameWireJson(*quick, WireJson::parse(text))) << text << " read as " << quick->dump();
    }
    // The library's == holds 7 and 7.0 equal, so the number kinds are checked one by one: 7 is
    // unsigned, -7 signed, 7.0 a real. -0.0 equals 0.0 as well, so only the sign bit shows that
    // the minus was kept.
    const WireJson numbers = *readWireQuickly("[7,-7,7.0,-0.0]");
    EXPECT_TRUE(numbers[0].is_number_unsigned());
    EXPECT_TRUE(numbers[1].is_number_integer() && !numbers[1].is_number_unsigned());
    EXPECT_TRUE(numbers[2].is_number_float());
    EXPECT_TRUE(std::signbit(numbers[3].get<double>()));
    EXPECT_EQ(toWireBytes(*readWireQuickly(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");

    // Left to the full parser, which reads the first four and refuses the rest.
    const std::string left[] = {
        "\xef\xbb\xbf{\"a\":1}", "1234567890123456789", "[18446744073709551616]", tooDeep, "1e400",
        "", " ", "{\"a\":01}", "[1.]", "[.5]", "[+1]", "[1,]", "{\"a\":1,}", "{a:1}", "[\"\\x\"]",
        "[\"\\ud800\"]", "[\"\\udc00\"]", "[\"\\ud800\\u0041\"]", "[\"\\u12\"]", "\"tab\there\"", "\"\xed\xa0\x80\"",
        "\"\xc0\xaf\"", "\"\xf4\x90\x80\x80\"", "\"\xe8\x8a\"", "[1] x", "[tru]", "nul", "\"open",
        std::string("[\"a\0b\"]", 7),
    };
    // An empty result does not say whether the text is wrong or merely not handled; the two loops
    // after this settle that through tryParseWire.
    for (const std::string& text : left)
        EXPECT_FALSE(readWireQuickly(QByteArrayView(text.data(), qsizetype(text.size())))) << text;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(tryParseWire(QByteArrayView(left[i].data(), qsizetype(left[i].size())))) << left[i];
    for (int i = 4; i < int(std::size(left)); ++i)
        EXPECT_FALSE(tryParseWire(QByteArrayView(left[i].data(), qsizetype(left[i].size())))) << left[i];
    // A text the quick reader declines must still end in the full parser's own exception.
    EXPECT_THROW(parseWire("{\"a\":01}"), nlohmann::json::parse_error);
}
