/*
 * Tests the reading and writing of DNS messages at byte level, without a network. Replies are put
 * together from a header, the question for relay.example and records, each record preceded by its
 * owner name; the parser must return the IPv4 addresses in order and survive damaged input. The
 * question bytes serve twice: as part of the replies and as the expected form of a built query.
 */
#include "api/dns_message.h"
#include "core/errors.h"

#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int value : values) out.append(static_cast<char>(value));
    return out;
}

// Header of a reply to ID 0x1234 with the given counts.
QByteArray header(int questions, int answers) {
    // The flag bytes 0x81 0x80 carry the answer bit at the top of the first one. Each count fills
    // only the low byte of its 16-bit field, so it must stay below 256.
    return bytes({0x12, 0x34, 0x81, 0x80, 0, questions, 0, answers, 0, 0, 0, 0});
}

// The name as length-prefixed labels, 5 for "relay" and 7 for "example", ended by a zero byte;
// then type 1 (A) and class 1 (IN).
const QByteArray kQuestion = bytes({5, 'r', 'e', 'l', 'a', 'y', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0, 0, 1, 0, 1});

// type, class IN, TTL 300, then the data length and the data.
QByteArray record(int type, const QByteArray& data) {
    // The owner name is not included, so callers put kPointer or a spelled-out name in front. The
    // length has one byte here, which limits the data to 255 bytes.
    return bytes({0, type, 0, 1, 0, 0, 1, 0x2c, 0, static_cast<int>(data.size())}) + data;
}

// The two top bits mark a compression pointer and the rest is an offset: 0x00c = 12, the first
// byte after the header, where the question's name begins.
const QByteArray kPointer = bytes({0xc0, 0x0c});

struct ParseCase {
    const char* name;
    QByteArray reply;
    QStringList addresses;
};

class ParseDnsAnswersTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDnsAnswersTest, ReadsTheARecords) {
    EXPECT_EQ(parseDnsAnswers(GetParam().reply, 0x1234), GetParam().addresses);
}

// Damage ends the walk but keeps what was read before it: with 9 answers counted and one sent,
// that one address is returned. A record that claims 4 data bytes and has 2 gives nothing. The
// alias case spells its owner as the label "edge" plus a pointer to offset 12, so the parser must
// step over a name that mixes both forms.
INSTANTIATE_TEST_SUITE_P(
    Replies, ParseDnsAnswersTest,
    ::testing::Values(
        ParseCase{"OneRecordUnderACompressionPointer",
                  header(1, 1) + kQuestion + kPointer + record(1, bytes({203, 0, 113, 7})),
                  {"203.0.113.7"}},
        ParseCase{"TwoRecordsInOrder",
                  header(1, 2) + kQuestion + kPointer + record(1, bytes({203, 0, 113, 7})) + kPointer +
                      record(1, bytes({198, 51, 100, 9})),
                  {"203.0.113.7", "198.51.100.9"}},
        ParseCase{"ACnameThenTheARecordUnderTheAliasFullName",
                  header(1, 2) + kQuestion + kPointer + record(5, bytes({4, 'e', 'd', 'g', 'e', 0xc0, 0x0c})) +
                      bytes({4, 'e', 'd', 'g', 'e', 0xc0, 0x0c}) + record(1, bytes({203, 0, 113, 8})),
                  {"203.0.113.8"}},
        ParseCase{"ARecordOfSixteenDataBytesIsSkipped",
                  header(1, 2) + kQuestion + kPointer + record(1, QByteArray(16, '\x01')) + kPointer +
                      record(1, bytes({203, 0, 113, 9})),
                  {"203.0.113.9"}},
        ParseCase{
            "AnAaaaRecordIsSkipped", header(1, 1) + kQuestion + kPointer + record(28, QByteArray(16, '\x20')), {}},
        ParseCase{"TheClassIsNotTested",
                  header(1, 1) + kQuestion + kPointer + bytes({0, 1, 0, 3, 0, 0, 0, 1, 0, 4, 203, 0, 113, 10}),
                  {"203.0.113.10"}},
        ParseCase{"ShorterThanTheHeader", header(1, 1).left(11), {}},
        ParseCase{"AnotherId",
                  bytes({0x12, 0x35, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0}) + kQuestion + kPointer +
                      record(1, bytes({203, 0, 113, 7})),
                  {}},
        ParseCase{"NoAnswers", header(1, 0) + kQuestion, {}},
        ParseCase{"ATruncatedRecordStopsTheWalk",
                  header(1, 2) + kQuestion + kPointer + record(1, bytes({203, 0, 113, 7})) + kPointer +
                      bytes({0, 1, 0, 1, 0, 0}),
                  {"203.0.113.7"}},
        ParseCase{"DataCutShortIsNotRead",
                  header(1, 1) + kQuestion + kPointer + bytes({0, 1, 0, 1, 0, 0, 1, 0x2c, 0, 4, 203, 0}),
                  {}},
        ParseCase{"ALabelRunningPastTheEndReadsNothing", header(1, 1) + bytes({60, 'a', 'b'}), {}},
        ParseCase{"MoreAnswersCountedThanSent",
                  header(1, 9) + kQuestion + kPointer + record(1, bytes({203, 0, 113, 7})),
                  {"203.0.113.7"}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(DnsQueryTest, IsOneRecursiveAQuestionInWireForm) {
    const QByteArray query = buildDnsQuery(0xbeef, "relay.example");
    // Flags 0x01 0x00 ask for recursion and leave the answer bit clear; one question is counted
    // and no records.
    EXPECT_EQ(query, bytes({0xbe, 0xef, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0}) + kQuestion);
    EXPECT_EQ(buildDnsQuery(0xbeef, "relay.example."), query) << "a final point names the same host";
}

TEST(DnsQueryTest, NamesDnsCannotCarryAreRefused) {
    EXPECT_THROW(buildDnsQuery(1, ""), ArgumentError);
    // An empty label would be written as a zero length byte, which ends the name right after
    // "relay".
    EXPECT_THROW(buildDnsQuery(1, "relay..example"), ArgumentError);
    // A label holds at most 63 bytes because the two top bits of its length byte are taken by the
    // pointer mark; 64 is the first length refused.
    EXPECT_THROW(buildDnsQuery(1, QString(64, u'a') + ".example"), ArgumentError);
    EXPECT_NO_THROW(buildDnsQuery(1, QString(63, u'a') + ".example"));
}

TEST(DnsQueryTest, AReplyNeedsTheIdAndTheAnswerBit) {
    EXPECT_TRUE(isDnsReplyTo(header(1, 0), 0x1234));
    EXPECT_FALSE(isDnsReplyTo(header(1, 0), 0x1235));
    // The same ID with 0x01 in place of 0x81: a query, not a reply.
    EXPECT_FALSE(isDnsReplyTo(bytes({0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0}), 0x1234));
    EXPECT_FALSE(isDnsReplyTo(header(1, 0).left(11), 0x1234));
}

}  // namespace
