/*
 * Checks the clock comparison against time servers at two levels. The first tests feed hand-built
 * NTP packets straight into the offset calculation and inspect the bytes of a request. The rest
 * run the whole check over UDP against fake servers on loopback addresses, whose clocks follow the
 * test's fake time plus a chosen skew. Results are read from the recorded ClockEvidence and from
 * the log, so the evidence has to be cleared around each test.
 */
#include "api/clock_check.h"
#include "api/ntp_client.h"

#include "fake_reachability.h"
#include "reachability_support.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Reply = FakeNtpServer::Reply;

namespace {

// One second in NTP's 64-bit format, where the upper 32 bits count seconds and the lower 32 hold
// the fraction.
constexpr quint64 kSecond = quint64(1) << 32;

// Builds a 48-byte NTP packet with the fields under test and zeros elsewhere. The first byte packs
// two bits of leap indicator, three of version (fixed at 4) and three of mode: leap 0 and mode 4
// give 0x24.
QByteArray packet(int leap, int mode, int stratum, quint64 originate, quint64 received, quint64 transmitted) {
    QByteArray out(48, '\0');
    out[0] = static_cast<char>((leap << 6) | (4 << 3) | mode);
    out[1] = static_cast<char>(stratum);
    // Writes big-endian, as NTP requires: i = 0 shifts by 56 and so stores the top byte first.
    auto put = [&out](int offset, quint64 value) {
        for (int i = 0; i < 8; ++i) out[offset + i] = static_cast<char>(value >> (56 - 8 * i));
    };
    put(24, originate);
    put(32, received);
    put(40, transmitted);
    return out;
}

struct OffsetCase {
    const char* name;
    QByteArray reply;
    std::optional<qint64> offsetMs;
};

// T1 = 1000 s, T4 = 1000.2 s; the server received at 1061.5 s and sent at 1061.6 s.
const quint64 kT1 = 1000 * kSecond;
// The offset is the mean of T2 - T1 and T3 - T4: (61.5 s + 61.4 s) / 2 = 61.45 s. Integer division
// leaves T3 a few units short of its .6, so the exact mean lies a hair below 61450 ms and must be
// rounded, not truncated.
const quint64 kT4 = 1000 * kSecond + kSecond / 5;
const quint64 kT2 = 1061 * kSecond + kSecond / 2;
const quint64 kT3 = 1061 * kSecond + kSecond / 10 * 6;

class NtpOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

// A reply that fails validation yields nullopt, which keeps it distinct from a genuine offset of
// 0.
TEST_P(NtpOffsetTest, OnlyAValidServerReplyToTheRequestGivesAnOffset) {
    EXPECT_EQ(ntpOffsetMs(GetParam().reply, kT1, kT4), GetParam().offsetMs);
}

// Each rejected case changes one thing in the valid packet. Strata 2 and 15 pass while 0 and 16 do
// not; leap 1 passes while 3, the unsynchronised mark, does not. An originate time off by a single
// unit is refused because that field ties a reply to its request. For the local clock ahead, both
// differences are -5 s, so the unsigned timestamps must be subtracted with a signed result.
INSTANTIATE_TEST_SUITE_P(
    Replies, NtpOffsetTest,
    ::testing::Values(OffsetCase{"Valid", packet(0, 4, 2, kT1, kT2, kT3), 61'450},
                      OffsetCase{"LocalClockAhead", packet(0, 4, 2, kT1, kT1 - 5 * kSecond, kT4 - 5 * kSecond), -5'000},
                      OffsetCase{"StratumFifteenAndALeapSecondAhead", packet(1, 4, 15, kT1, kT2, kT3), 61'450},
                      OffsetCase{"Short", packet(0, 4, 2, kT1, kT2, kT3).left(47), std::nullopt},
                      OffsetCase{"ClientMode", packet(0, 3, 2, kT1, kT2, kT3), std::nullopt},
                      OffsetCase{"BroadcastMode", packet(0, 5, 2, kT1, kT2, kT3), std::nullopt},
                      OffsetCase{"KissOfDeath", packet(0, 4, 0, kT1, kT2, kT3), std::nullopt},
                      OffsetCase{"StratumSixteen", packet(0, 4, 16, kT1, kT2, kT3), std::nullopt},
                      OffsetCase{"Unsynchronised", packet(3, 4, 2, kT1, kT2, kT3), std::nullopt},
                      OffsetCase{"AnotherRequestsOriginate", packet(0, 4, 2, kT1 + 1, kT2, kT3), std::nullopt},
                      OffsetCase{"ZeroTransmit", packet(0, 4, 2, kT1, kT2, 0), std::nullopt}),
    [](const ::testing::TestParamInfo<OffsetCase>& info) { return std::string(info.param.name); });

TEST(NtpPacketTest, TheRequestIsClientModeVersionFourWithItsTransmitTime) {
    // NTP counts from 1900 and the Unix epoch from 1970, 2,208,988,800 seconds apart. For
    // 1,500,000 µs that adds one whole second, and the remaining half is bit 31 of the fraction.
    EXPECT_EQ(ntpTimestampFromEpochMicros(0), quint64(2'208'988'800) << 32);
    EXPECT_EQ(ntpTimestampFromEpochMicros(1'500'000), ((quint64(2'208'988'801)) << 32) | (quint64(1) << 31));
    const quint64 transmit = 0x0123456789abcdefULL;
    const QByteArray request = buildNtpRequest(transmit);
    ASSERT_EQ(request.size(), 48);
    // 0x23 is leap 0, version 4 and mode 3, the client mode.
    EXPECT_EQ(static_cast<quint8>(request[0]), 0x23);
    EXPECT_EQ(request.mid(1, 39), QByteArray(39, '\0'));
    EXPECT_EQ(request.mid(40).toHex(), "0123456789abcdef");
}

class ClockCheckTest : public ReachabilityTest {
protected:
    // The evidence is global state: clearing it before and after keeps a measurement from one test
    // out of the next.
    void SetUp() override { ClockEvidence::clearForTesting(); }
    void TearDown() override { ClockEvidence::clearForTesting(); }

    // Starts a server on 127.0.0.x, where x is last. The first one is given port 0 and its actual
    // port is kept; later servers reuse it, because the settings carry one port for all addresses.
    // The returned reference survives further calls, since the vector holds pointers.
    FakeNtpServer& timeServer(int last) {
        m_servers.push_back(std::make_unique<FakeNtpServer>(loopbackAddress(last), m_port));
        FakeNtpServer& server = *m_servers.back();
        if (!server.isListening()) throw std::runtime_error("the time fixture cannot listen");
        m_port = server.port();
        // The server reads the same fake time as the code under test, so the configured skew is
        // the only difference between the clocks.
        FakeTime* clock = &*time;
        server.setClock([clock] { return clock->epochMicros(); });
        return server;
    }
    // Call this after timeServer, or the port is still 0.
    ClockCheckSettings settings(const QStringList& servers) const {
        ClockCheckSettings result;
        result.servers = servers;
        result.port = m_port;
        return result;
    }

    std::vector<std::unique_ptr<FakeNtpServer>> m_servers;
    quint16 m_port = 0;
};

struct SkewCase {
    const char* name;
    std::chrono::milliseconds skew;
    QString line;
};

class ClockOffsetTest : public ClockCheckTest, public ::testing::WithParamInterface<SkewCase> {};

// A positive skew means the server is ahead, and the recorded offset keeps that sign; only the log
// line drops it.
TEST_P(ClockOffsetTest, TheOffsetIsRecordedAndJudgedAgainstSixtySeconds) {
    FakeNtpServer& server = timeServer(30);
    server.setSkew(GetParam().skew);
    drive(checkClockSkew(settings({"127.0.0.30"})));
    const std::optional<ClockEvidence> evidence = clockEvidence();
    ASSERT_TRUE(evidence);
    EXPECT_EQ(evidence->offsetMs, GetParam().skew.count());
    EXPECT_EQ(evidence->measuredAt, time->monotonic());
    EXPECT_TRUE(logged(GetParam().line)) << log.everyLine().join('\n').toStdString();
}

// The tolerance is inclusive: 60000 ms is fine and 60001 ms is not. The warning gives whole
// seconds, cut off, so 60001 ms reads as 60s and -61500 ms as 61s, whereas the ok line gives
// milliseconds.
INSTANTIATE_TEST_SUITE_P(
    Skews, ClockOffsetTest,
    ::testing::Values(SkewCase{"JustOverAMinute", 61s, "[W] time sync: skew=61s exceeds tolerance"},
                      SkewCase{"ExactlyAMinute", 60'000ms, "[D] time sync: skew=60000ms ok"},
                      SkewCase{"OneMillisecondOver", 60'001ms, "[W] time sync: skew=60s exceeds tolerance"},
                      SkewCase{"LocalClockAhead", -61'500ms, "[W] time sync: skew=61s exceeds tolerance"},
                      SkewCase{"InStep", 0ms, "[D] time sync: skew=0ms ok"}),
    [](const ::testing::TestParamInfo<SkewCase>& info) { return std::string(info.param.name); });

struct StrayCase {
    const char* name;
    QList<Reply> replies;
    // True when the replies contain one that must be accepted.
    bool measured;
};

class NtpRepliesTest : public ClockCheckTest, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(NtpRepliesTest, RepliesThatAreNoAnswerToTheRequestAreIgnored) {
    FakeNtpServer& server = timeServer(30);
    ASSERT_TRUE(server.canSendFromOtherAddress());
    server.setSkew(90s);
    server.setReplies(GetParam().replies);
    // Earlier evidence makes the unanswered cases meaningful: 1234 has to survive, so a failed
    // check neither clears nor overwrites it.
    ClockEvidence::record(1234);
    TaskProbe<void> check = start(checkClockSkew(settings({"127.0.0.30"})));
    // Wait for the request to reach the server, then give the replies time to arrive; otherwise an
    // unfinished check might only mean that nothing had been received yet.
    pumpUntil([&] { return check.isDone() || server.requestCount() > 0; });
    settle(50ms);
    EXPECT_EQ(check.isDone(), GetParam().measured);
    // Without an accepted reply the check is still waiting, and that wait runs on fake time, so it
    // has to be moved forward before finish.
    if (!check.isDone()) time->advance(5s);
    finish(check);
    EXPECT_EQ(clockEvidence()->offsetMs, GetParam().measured ? 90'000 : 1234);
    EXPECT_EQ(logged("[W] time sync: all NTP servers unreachable — cannot verify clock, proceeding (reachability "
                     "handled by endpoint resolve)"),
              !GetParam().measured);
}

// The final case sends four strays ahead of the valid reply: a bad packet must be skipped without
// closing the exchange, so the 90 s offset is still measured.
INSTANTIATE_TEST_SUITE_P(Replies, NtpRepliesTest,
                         ::testing::Values(StrayCase{"ClientMode", {Reply::clientMode}, false},
                                           StrayCase{"StratumZero", {Reply::stratumZero}, false},
                                           StrayCase{"StratumSixteen", {Reply::stratumSixteen}, false},
                                           StrayCase{"LeapAlarm", {Reply::leapAlarm}, false},
                                           StrayCase{"WrongOriginate", {Reply::wrongOriginate}, false},
                                           StrayCase{"ZeroTransmit", {Reply::zeroTransmit}, false},
                                           StrayCase{"FromAnotherPort", {Reply::fromOtherPort}, false},
                                           StrayCase{"FromAnotherAddress", {Reply::fromOtherAddress}, false},
                                           StrayCase{"Silence", {}, false},
                                           StrayCase{"StraysThenTheAnswer",
                                                     {Reply::fromOtherPort, Reply::fromOtherAddress,
                                                      Reply::wrongOriginate, Reply::stratumZero, Reply::valid},
                                                     true}),
                         [](const ::testing::TestParamInfo<StrayCase>& info) { return std::string(info.param.name); });

TEST_F(ClockCheckTest, TheOnlyAnswerCountsAfterTheOthersFailedAndLaterAnswersAreIgnored) {
    FakeNtpServer& late = timeServer(31);
    late.setSkew(-2s);
    late.setHeld(true);
    FakeNtpServer& later = timeServer(32);
    later.setSkew(70s);
    later.setHeld(true);
    // A name that is no host name fails on the spot, without a lookup on the
    // network (a send to the broadcast address would go out on a machine
    // with a default route).
    TaskProbe<void> check = start(checkClockSkew(settings({"bad..host", "127.0.0.31", "127.0.0.32"})));
    // Both held servers must have been asked before either answers, which shows that one server's
    // silence does not delay the next request. It also fixes the order of events for the steps
    // below.
    pumpUntil([&] {
        return late.requestCount() > 0 && later.requestCount() > 0 &&
               !loggedStartingWith("[D] time sync: bad..host failed: ").isEmpty();
    });
    EXPECT_EQ(loggedStartingWith("[D] time sync: bad..host failed: ").size(), 1);
    // One failed server does not end the check while others may still answer.
    EXPECT_FALSE(check.isDone());
    late.release();
    finish(check);
    // Released only after the check has finished, with time for the packet to arrive. Its 70 s
    // would overwrite the -2000 ms and log a warning if it were still heeded.
    later.release();
    settle(50ms);
    EXPECT_EQ(clockEvidence()->offsetMs, -2000);
    EXPECT_TRUE(logged("[D] time sync: skew=2000ms ok"));
    EXPECT_EQ(loggedStartingWith("[W] time sync: skew=").size(), 0) << "the later 70 s answer is ignored";
}

}  // namespace
