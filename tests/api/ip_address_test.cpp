#include "api/ip_address.h"
#include "api_test_helpers.h"

#include <gtest/gtest.h>

namespace {
struct TextCase {
    const char* input;
    const char* expected;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << '"' << c.input << '"';
}

class CanonicalIpTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(CanonicalIpTest, GivesOneTextPerAddress) {
    EXPECT_EQ(canonicalIp(GetParam().input), QString(GetParam().expected)) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CanonicalIpTest,
    ::testing::Values(TextCase{"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
                      TextCase{"[2001:0DB8:0000:0000:0000:0000:0000:0001]", "2001:db8::1"},
                      TextCase{"2001:db8::0:1", "2001:db8::1"}, TextCase{"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
                      // Two equal runs: the first one is compressed.
                      TextCase{"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"}, TextCase{"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
                      TextCase{"0:0:0:0:0:0:0:0", "::"}, TextCase{"::", "::"}, TextCase{"::1", "::1"},
                      TextCase{"1::", "1::"}, TextCase{"fe80::0001:00ab", "fe80::1:ab"},
                      TextCase{"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
                      // "::" may stand for no group at all.
                      TextCase{"1:2:3:4::5:6:7:8", "1:2:3:4:5:6:7:8"}));

INSTANTIATE_TEST_SUITE_P(
    LeftUnchanged, CanonicalIpTest,
    ::testing::Values(TextCase{"1::2::3", "1::2::3"}, TextCase{"1:2:3:4:5:6:7:12345", "1:2:3:4:5:6:7:12345"},
                      TextCase{"1:2:3:4:5:6:7:g", "1:2:3:4:5:6:7:g"}, TextCase{"1:2:3:4:5:6:7", "1:2:3:4:5:6:7"},
                      TextCase{"1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8:9"},
                      TextCase{"1:2:3:4:5:6:7:+8", "1:2:3:4:5:6:7:+8"}, TextCase{"10.0.0.1", "10.0.0.1"},
                      TextCase{"::ffff:10.0.0.1", "::ffff:10.0.0.1"}, TextCase{"", ""}));

TEST(Ipv6Test, ParsesToTheValueAndFormatsAllEightGroups) {
    const std::optional<Ipv6Value> value = parseIpv6("2001:db8::ff00:42:8329");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(static_cast<quint16>(*value >> 112), 0x2001);
    EXPECT_EQ(static_cast<quint16>(*value), 0x8329);
    EXPECT_EQ(formatIpv6Groups(*value), "2001:0db8:0000:0000:0000:ff00:0042:8329");
    EXPECT_EQ(formatIpv6Groups(*parseIpv6("::")), "0000:0000:0000:0000:0000:0000:0000:0000");
    EXPECT_FALSE(parseIpv6("[::1").has_value());
}

struct Ipv4Case {
    const char* text;
    bool literal;
    bool isPublic;
};

void PrintTo(const Ipv4Case& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class Ipv4Test : public ::testing::TestWithParam<Ipv4Case> {};

TEST_P(Ipv4Test, LiteralAndPublic) {
    EXPECT_EQ(isIpv4Literal(GetParam().text), GetParam().literal) << GetParam().text;
    EXPECT_EQ(isPublicIpv4(GetParam().text), GetParam().isPublic) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Ranges, Ipv4Test,
                         ::testing::Values(Ipv4Case{"8.8.8.8", true, true}, Ipv4Case{"172.15.0.1", true, true},
                                           Ipv4Case{"172.32.0.1", true, true}, Ipv4Case{"172.16.0.1", true, false},
                                           Ipv4Case{"172.31.255.255", true, false}, Ipv4Case{"100.63.0.1", true, true},
                                           Ipv4Case{"100.64.0.1", true, false},
                                           Ipv4Case{"100.127.255.255", true, false},
                                           Ipv4Case{"100.128.0.1", true, true}, Ipv4Case{"198.17.0.1", true, true},
                                           Ipv4Case{"198.18.0.1", true, false}, Ipv4Case{"198.19.0.1", true, false},
                                           Ipv4Case{"198.20.0.1", true, true}, Ipv4Case{"224.0.0.1", true, false},
                                           Ipv4Case{"223.255.255.255", true, true},
                                           Ipv4Case{"255.255.255.255", true, false}, Ipv4Case{"0.1.2.3", true, false},
                                           Ipv4Case{"10.9.8.7", true, false}, Ipv4Case{"127.0.0.1", true, false},
                                           Ipv4Case{"169.254.1.1", true, false}, Ipv4Case{"192.168.1.1", true, false},
                                           Ipv4Case{"192.169.1.1", true, true}));

INSTANTIATE_TEST_SUITE_P(NotLiterals, Ipv4Test,
                         ::testing::Values(Ipv4Case{"256.1.1.1", false, false}, Ipv4Case{"1.2.3", false, false},
                                           Ipv4Case{"1.2.3.4.5", false, false}, Ipv4Case{"1.2..4", false, false},
                                           Ipv4Case{"1.2.3.-4", false, false}, Ipv4Case{"1.2.3.+4", false, false},
                                           Ipv4Case{" 1.2.3.4", false, false}, Ipv4Case{"a.b.c.d", false, false},
                                           Ipv4Case{"::1", false, false}, Ipv4Case{"", false, false}));
}  // namespace
