/*
 * Exercises the address sampler: parsing CIDR text into ranges, drawing random addresses from
 * them, drawing addresses near known good ones, and combining these per provider into a candidate
 * list. Helpers build a provider and its history, then reduce results to sets or texts, since the
 * order of random draws is mostly irrelevant. All draws come from one shared generator,
 * CdnRandom::instance(), whose state carries over from call to call. The fixture therefore reseeds
 * it before each sampling test, while the parsing and JSON tests need no seed.
 */
#include "nodes/cdn_sampling.h"
#include "api/ip_address.h"
#include "core/errors.h"
#include "nodes/cdn_provider.h"
#include "nodes/cdn_random.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

QSet<QString> setOf(const QStringList& list) {
    return QSet<QString>(list.begin(), list.end());
}

// The text must be a valid IPv4 literal, because the parse result is dereferenced unchecked.
quint32 v4(const char* text) {
    return *parseV4(QString::fromLatin1(text));
}

// Both ends are inclusive. An address that does not parse counts as outside, so malformed sampler
// output fails the expectation instead of being dereferenced.
bool inV4Span(const QString& address, const char* low, const char* high) {
    const std::optional<quint32> value = parseV4(address);
    return value && *value >= v4(low) && *value <= v4(high);
}

// The fixed key "edge" has to match the part before the bar in the history keys "edge|v4" and
// "edge|v6" used below; with another key the seeds would not be found.
CdnProvider provider(QStringList cidrs, QStringList blocked = {}) {
    CdnProvider p;
    p.key = QStringLiteral("edge");
    p.cidrs = std::move(cidrs);
    p.blockedIps = std::move(blocked);
    return p;
}

CdnGoodIps history(const QString& key, QStringList addresses) {
    CdnGoodIps goodIps;
    goodIps.set(key, std::move(addresses));
    return goodIps;
}

// Keeps the candidates' order, which some tests rely on when they index into the result.
QStringList texts(const QList<CdnCandidate>& candidates) {
    QStringList list;
    for (const CdnCandidate& candidate : candidates) list.append(candidate.ip);
    return list;
}

// Seeding in SetUp makes each test's draws repeatable whatever ran before it, so the statistical
// bounds below cannot pass on one run and fail on the next.
class CdnSamplingTest : public ::testing::Test {
protected:
    void SetUp() override { CdnRandom::instance().seed(20250307); }
};

}  // namespace

TEST(CdnRangeTest, ParsesIpv4RangesAndRefusesMalformedOnes) {
    struct Case {
        const char* text;
        // An empty start marks text that must be refused; the size of such a row is not looked at.
        std::optional<const char*> start;
        quint64 size;
    };
    const Case cases[] = {
        {"10.1.2.3/24", "10.1.2.0", 256},    {"10.0.0.0/30", "10.0.0.0", 4},
        {"10.0.0.5/32", "10.0.0.5", 1},      {"0.0.0.0/0", "0.0.0.0", quint64(1) << 32},
        {"192.0.2.256/24", std::nullopt, 0}, {"192.0.2/24", std::nullopt, 0},
        {"192.0.2.4/33", std::nullopt, 0},   {"192.0.2.4", std::nullopt, 0},
        {"192.0.2.4/24/8", std::nullopt, 0}, {"192.0.2.4/-1", std::nullopt, 0},
        {"192.0.2.4/ 8", std::nullopt, 0},   {"192.0.2.-4/24", std::nullopt, 0},
        {"192.0.2.4.1/24", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::optional<CdnIpv4Range> range = parseV4Cidr(QString::fromLatin1(c.text));
        ASSERT_EQ(range.has_value(), c.start.has_value()) << c.text;
        if (!range) continue;
        EXPECT_EQ(formatV4(range->start), QString::fromLatin1(*c.start)) << c.text;
        EXPECT_EQ(range->size, c.size) << c.text;
    }
}

// An IPv6 range carries its count of host bits instead of a size, as 2^128 for ::/0 would not fit
// in 128 bits. A /32 leaves 128 - 32 = 96 host bits. A /127 leaves one, and clearing it turns ::7
// into ::6.
TEST(CdnRangeTest, ParsesIpv6RangesAndRefusesAPrefixWithoutHostBits) {
    const std::optional<CdnIpv6Range> wide = parseV6Cidr(QStringLiteral("2001:db8:1:2::5/32"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(formatV6(wide->start), "2001:db8::");
    EXPECT_EQ(wide->hostBits, 96);
    const std::optional<CdnIpv6Range> one = parseV6Cidr(QStringLiteral("2001:db8::7/127"));
    ASSERT_TRUE(one);
    EXPECT_EQ(formatV6(one->start), "2001:db8::6");
    EXPECT_EQ(one->hostBits, 1);
    EXPECT_EQ(parseV6Cidr(QStringLiteral("::/0"))->hostBits, 128);
    for (const char* refused :
         {"2001:db8::/128", "2001:db8::/129", "2001:db8::", "2001:db8::/x", "2001:db8:::1/64", "2001:db8::/64/1"})
        EXPECT_FALSE(parseV6Cidr(QString::fromLatin1(refused))) << refused;
}

// A /30 has four addresses, and dropping .0 and .3 leaves two, so asking for ten returns just
// those two without repeats. A /31 or /32 has nothing left between its ends and gives an empty
// list.
TEST_F(CdnSamplingTest, RandomIpv4AddressesNeverTakeARangesFirstOrLastAddress) {
    EXPECT_EQ(setOf(sampleV4({QStringLiteral("10.0.0.0/30")}, 10, {})),
              (QSet<QString>{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")}));
    EXPECT_TRUE(sampleV4({QStringLiteral("10.0.0.0/31"), QStringLiteral("10.0.0.5/32")}, 10, {}).isEmpty());
    EXPECT_TRUE(sampleV4({QStringLiteral("10.0.0.0/24")}, 0, {}).isEmpty());
    // IPv6 texts are not IPv4 ranges; a blocked address is never drawn.
    EXPECT_EQ(
        sampleV4({QStringLiteral("2001:db8::/64"), QStringLiteral("10.0.0.0/30")}, 10, {QStringLiteral("10.0.0.2")}),
        QStringList{QStringLiteral("10.0.0.1")});
}

// The range is picked first, then an address inside it. Picking by size would give the /24 almost
// nothing, as it has 256 addresses against about 16.7 million in the /8. With equal odds about 50
// of 100 draws fall in it, and 30 to 70 leaves room for chance.
TEST_F(CdnSamplingTest, RangesAreEquallyLikelyWhateverTheirSize) {
    const QStringList ranges{QStringLiteral("10.0.0.0/8"), QStringLiteral("192.0.2.0/24")};
    const QStringList drawn = sampleV4(ranges, 100, {});
    ASSERT_EQ(drawn.size(), 100);
    const qsizetype small = std::count_if(drawn.begin(), drawn.end(), [](const QString& address) {
        return inV4Span(address, "192.0.2.1", "192.0.2.254");
    });
    EXPECT_GT(small, 30);
    EXPECT_LT(small, 70);
    // The small range holds 254 usable addresses, so asking for more than
    // 508 still leaves the rest to the large one.
    const QStringList many = sampleV4(ranges, 600, {});
    const qsizetype fromSmall = std::count_if(many.begin(), many.end(), [](const QString& address) {
        return address.startsWith(QStringLiteral("192.0.2."));
    });
    EXPECT_LE(fromSmall, 254);
    EXPECT_EQ(setOf(many).size(), many.size());
}

// Unlike IPv4, the first and last addresses of an IPv6 range may be drawn. The /126 holds ::0 to
// ::3; blocking ::1 and ::2 leaves the two ends. The blocked texts are zero-padded, so comparing
// them as raw strings with the drawn addresses would miss them.
TEST_F(CdnSamplingTest, RandomIpv6AddressesStayInTheirRangeAndSkipBlockedOnesWrittenAnyWay) {
    const QStringList drawn =
        sampleV6({QStringLiteral("2001:db8::/126")}, 10,
                 {QStringLiteral("2001:0db8:0000:0000:0000:0000:0000:0001"), QStringLiteral("2001:db8::0002")});
    EXPECT_EQ(setOf(drawn), (QSet<QString>{QStringLiteral("2001:db8::"), QStringLiteral("2001:db8::3")}));
    EXPECT_TRUE(sampleV6({QStringLiteral("2001:db8::/128"), QStringLiteral("10.0.0.0/8")}, 10, {}).isEmpty());
}

TEST_F(CdnSamplingTest, NearIpv4AddressesStayInTheSeedsSlash24AndInsideTheRange) {
    for (int run = 0; run < 50; ++run) {
        const QStringList near =
            nearV4({QStringLiteral("10.1.0.0/16")}, {QStringLiteral("10.1.3.4")}, 40, {QStringLiteral("10.1.3.5")});
        ASSERT_FALSE(near.isEmpty());
        for (const QString& address : near) {
            EXPECT_TRUE(inV4Span(address, "10.1.3.1", "10.1.3.255")) << address.toStdString();
            EXPECT_NE(address, "10.1.3.4");
            EXPECT_NE(address, "10.1.3.5");
        }
    }
    // The first address of a range never comes near its seed.
    const QStringList wholeSlash24 =
        nearV4({QStringLiteral("198.51.100.0/24")}, {QStringLiteral("198.51.100.9")}, 400, {});
    EXPECT_EQ(wholeSlash24.size(), 254);
    EXPECT_FALSE(wholeSlash24.contains(QStringLiteral("198.51.100.0")));
    // A range smaller than the /24 bounds the near addresses.
    EXPECT_EQ(setOf(nearV4({QStringLiteral("203.0.113.64/30")}, {QStringLiteral("203.0.113.65")}, 10, {})),
              (QSet<QString>{QStringLiteral("203.0.113.66"), QStringLiteral("203.0.113.67")}));
    // A seed that no range holds, or that does not parse, gives nothing.
    EXPECT_TRUE(nearV4({QStringLiteral("10.1.0.0/16")}, {QStringLiteral("10.2.0.1"), QStringLiteral("10.1.3")}, 5, {})
                    .isEmpty());
}

// The prefix kept is the longer of 48 bits and the range's own prefix. Under a /32 the third group
// stays 1 while the fourth may change; under a /64 the fourth stays as well.
TEST_F(CdnSamplingTest, NearIpv6AddressesShareTheSeedsFirst48BitsOrTheWholeRangePrefix) {
    const QStringList wide = nearV6({QStringLiteral("2001:db8::/32")}, {QStringLiteral("2001:db8:1:2::5")}, 30, {});
    ASSERT_EQ(wide.size(), 30);
    const std::optional<CdnIpv6Range> seedBlock = parseV6Cidr(QStringLiteral("2001:db8:1::/48"));
    const std::optional<CdnIpv6Range> narrow = parseV6Cidr(QStringLiteral("2001:db8:1:2::/64"));
    bool leftTheSlash64 = false;
    for (const QString& address : wide) {
        const Ipv6Value value = *parseIpv6(address);
        // Shifting a 128-bit value right by 80 leaves its first 48 bits.
        EXPECT_EQ(value >> 80, seedBlock->start >> 80) << address.toStdString();
        // One address with a different fourth group is enough to show that the draw varies more
        // than the last 64 bits.
        leftTheSlash64 = leftTheSlash64 || (value >> 64) != (narrow->start >> 64);
        EXPECT_EQ(address, canonicalIp(address));
    }
    EXPECT_TRUE(leftTheSlash64);
    // The seed is written in upper case with an extra zero group, yet equals 2001:db8:1:2::5, so
    // it must be recognised by value to stay out of the result.
    for (const QString& address :
         nearV6({QStringLiteral("2001:db8:1:2::/64")}, {QStringLiteral("2001:DB8:1:2:0::5")}, 30, {})) {
        EXPECT_EQ(*parseIpv6(address) >> 64, narrow->start >> 64) << address.toStdString();
        EXPECT_NE(address, "2001:db8:1:2::5");
    }
}

// Candidates come in a fixed order: the random ones at 0 to 4, the remaining seed at 5, then its
// two near addresses at 6 and 7, which makes eight.
TEST_F(CdnSamplingTest, OneSeedBringsTwoNearAddressesApartFromTheSeedTheRandomAndTheBlockedOnes) {
    QStringList blocked{QStringLiteral("10.1.9.9")};
    for (int host = 1; host <= 40; ++host) blocked << QStringLiteral("10.1.3.%1").arg(host * 6);
    for (int run = 0; run < 30; ++run) {
        QList<CdnCandidate> candidates;
        sampleProvider(provider({QStringLiteral("10.1.0.0/16")}, blocked), false, 5,
                       history(QStringLiteral("edge|v4"), {QStringLiteral("10.1.9.9"), QStringLiteral("10.1.3.4")}),
                       candidates);
        // The blocked seed is dropped; the other one stays and brings two near it.
        const QStringList all = texts(candidates);
        // Has to stop the test on a mismatch, since the fixed indexes below would otherwise read
        // past a shorter list.
        ASSERT_EQ(all.size(), 8) << all.join(u' ').toStdString();
        EXPECT_EQ(all[5], "10.1.3.4");
        const QStringList random = all.mid(0, 5);
        for (const QString& near : all.mid(6)) {
            EXPECT_TRUE(inV4Span(near, "10.1.3.1", "10.1.3.255")) << near.toStdString();
            EXPECT_NE(near, "10.1.3.4");
            EXPECT_FALSE(random.contains(near));
            EXPECT_FALSE(blocked.contains(near)) << near.toStdString();
        }
        EXPECT_EQ(setOf(all).size(), all.size());
        for (const CdnCandidate& candidate : std::as_const(candidates)) {
            EXPECT_EQ(candidate.providerKey, "edge");
            EXPECT_FALSE(candidate.isV6);
        }
    }
}

TEST_F(CdnSamplingTest, NearAddressesLeaveOutTheExcludedOnesAndTheSeeds) {
    // Of 10.1.3.1 … 10.1.3.7 only .5 to .7 are neither excluded nor the seed.
    const QSet<QString> excluded{QStringLiteral("10.1.3.1"), QStringLiteral("10.1.3.2"), QStringLiteral("10.1.3.3")};
    for (int run = 0; run < 20; ++run) {
        const QStringList near = nearV4({QStringLiteral("10.1.3.0/29")}, {QStringLiteral("10.1.3.4")}, 6, excluded);
        EXPECT_EQ(setOf(near),
                  (QSet<QString>{QStringLiteral("10.1.3.5"), QStringLiteral("10.1.3.6"), QStringLiteral("10.1.3.7")}));
    }
    const QStringList near6 = nearV6({QStringLiteral("2001:db8::/126")}, {QStringLiteral("2001:db8::1")}, 6,
                                     {QStringLiteral("2001:0db8::0002")});
    EXPECT_EQ(setOf(near6), (QSet<QString>{QStringLiteral("2001:db8::"), QStringLiteral("2001:db8::3")}));
}

// Seeds count towards the total, so the near count is min(3 * seeds, 24) - seeds, and not below
// zero. One seed gives 3 - 1 = 2, eight give 24 - 8 = 16, twelve give 24 - 12 = 12, and from 24
// seeds on nothing is left.
TEST_F(CdnSamplingTest, TheNearCountIsThreePerSeedInAllAndAtMost24) {
    struct Case {
        int seeds;
        int maxNear;
    };
    for (const Case& c : {Case{1, 2}, Case{8, 16}, Case{12, 12}, Case{24, 0}, Case{30, 0}}) {
        QStringList seeds;
        // Each seed sits in a /24 of its own, so the near addresses of different seeds do not
        // compete for the same space.
        for (int i = 0; i < c.seeds; ++i) seeds << QStringLiteral("10.9.%1.7").arg(i);
        QList<CdnCandidate> candidates;
        sampleProvider(provider({QStringLiteral("10.9.0.0/16")}), false, 1, history(QStringLiteral("edge|v4"), seeds),
                       candidates);
        // Takes away the one random address and the seeds. That random address comes from the same
        // /16 and can coincide with a seed, so the lower bound below allows one candidate less.
        const qsizetype near = candidates.size() - 1 - c.seeds;
        EXPECT_LE(near, c.maxNear) << c.seeds;
        EXPECT_GE(near, c.maxNear - 1) << c.seeds;
    }
}

// The history holds a usable seed, which shows that a budget of zero or less switches off seeds
// and near addresses too, not just random draws. Both calls share one list, so a candidate from
// either would show.
TEST_F(CdnSamplingTest, AFamilyWithoutBudgetGetsNoRandomSeedOrNearCandidate) {
    QList<CdnCandidate> candidates;
    const CdnGoodIps goodIps = history(QStringLiteral("edge|v6"), {QStringLiteral("2001:db8::9")});
    sampleProvider(provider({QStringLiteral("2001:db8::/64")}), true, 0, goodIps, candidates);
    sampleProvider(provider({QStringLiteral("2001:db8::/64")}), true, -3, goodIps, candidates);
    EXPECT_TRUE(candidates.isEmpty());
}

TEST_F(CdnSamplingTest, Ipv6SeedsComeFromTheirOwnHistoryKeyAndPassTheCanonicalBlockedFilter) {
    CdnGoodIps goodIps;
    goodIps.set(QStringLiteral("edge|v4"), {QStringLiteral("10.0.0.1")});
    goodIps.set(QStringLiteral("edge|v6"), {QStringLiteral("2001:db8::9"), QStringLiteral("2001:db8::a")});
    QList<CdnCandidate> candidates;
    // Blocked in a zero-padded, uncompressed form.
    sampleProvider(provider({QStringLiteral("2001:db8::/120")}, {QStringLiteral("2001:0db8:0:0:0:0:0:0009")}), true, 2,
                   goodIps, candidates);
    const QStringList all = texts(candidates);
    EXPECT_FALSE(all.contains(QStringLiteral("2001:db8::9")));
    EXPECT_FALSE(all.contains(QStringLiteral("10.0.0.1")));
    EXPECT_TRUE(all.contains(QStringLiteral("2001:db8::a")));
    // Two random addresses, the one seed left after blocking ::9, and two near it.
    EXPECT_EQ(all.size(), 2 + 1 + 2);
    for (const CdnCandidate& candidate : std::as_const(candidates)) EXPECT_TRUE(candidate.isV6);
}

// The bound is exclusive: below(1) can only give 0, and kMaxBound itself is still accepted. This
// test runs without the fixture, so it seeds the generator itself before each of the two draws it
// compares.
TEST(CdnRandomTest, BoundsOutsideOneTo2Pow32AreRefusedAndASeedRepeatsTheDraws) {
    CdnRandom& random = CdnRandom::instance();
    EXPECT_THROW(random.below(0), ArgumentError);
    EXPECT_THROW(random.below(CdnRandom::kMaxBound + 1), ArgumentError);
    EXPECT_EQ(random.below(1), 0u);
    EXPECT_LT(random.below(CdnRandom::kMaxBound), CdnRandom::kMaxBound);
    random.seed(7);
    const QStringList first = sampleV6({QStringLiteral("2001:db8::/32")}, 5, {});
    random.seed(7);
    EXPECT_EQ(sampleV6({QStringLiteral("2001:db8::/32")}, 5, {}), first);
    // The limit is built from Ipv6Value because shifting a plain int by 37 would be undefined.
    for (int i = 0; i < 200; ++i) EXPECT_LT(random.bits(37), Ipv6Value(1) << 37);
    EXPECT_EQ(random.bits(0), Ipv6Value(0));
}

// Wrong types are handled differently by place. A number inside the cidrs array is turned into
// text, so 5 becomes "5", while a number as key gives an empty string. A plain string for cidrs is
// not wrapped into a one-entry list but gives an empty one, and null or absent members end up
// empty without an error.
TEST(CdnProviderTest, ReadsEveryMemberAndFallsBackOnWrongTypes) {
    const CdnProvider full = CdnProvider::fromJson(WireJson::parse(
        R"({"key": "cloudflare", "cidrs": ["104.16.0.0/13", 5], "blocked_ips": ["104.16.0.1"],
            "speed_test_url": "https://speed.example/20mb"})"));
    EXPECT_EQ(full.key, "cloudflare");
    EXPECT_EQ(full.cidrs, (QStringList{QStringLiteral("104.16.0.0/13"), QStringLiteral("5")}));
    EXPECT_EQ(full.blockedIps, QStringList{QStringLiteral("104.16.0.1")});
    EXPECT_EQ(full.speedTestUrl, "https://speed.example/20mb");
    const CdnProvider wrong =
        CdnProvider::fromJson(WireJson::parse(R"({"key": 3, "cidrs": "10.0.0.0/8", "speed_test_url": null})"));
    EXPECT_EQ(wrong.key, "");
    EXPECT_TRUE(wrong.cidrs.isEmpty());
    EXPECT_TRUE(wrong.blockedIps.isEmpty());
    EXPECT_EQ(wrong.speedTestUrl, "");
}
