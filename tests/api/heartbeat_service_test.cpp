#include "api/heartbeat_service.h"
#include "envelope_stack.h"
#include "support/fake_app_lifecycle.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class HeartbeatServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_region->country = "DE";
        m_heartbeat.onInit();
    }
    void TearDown() override { m_heartbeat.onClose(); }

    void registerDevice() { m_stack.drive(m_stack.identity->ensureRegistered()); }
    qsizetype beats() const { return m_stack.requestsTo(kHeartbeatPath).size(); }
    // Lets a beat that has started run to its end.
    void settle() {
        m_stack.pumpUntil([this] { return !m_heartbeat.isBeating(); });
    }

    EnvelopeStack m_stack;
    Registered<AppLifecycle, FakeAppLifecycle> m_lifecycle;
    Registered<RegionServiceInterface, RecordingRegion> m_region;
    Registered<EventPollerInterface, RecordingPoller> m_poller;
    Registered<DiagnosticsControllerInterface, RecordingDiagnostics> m_diagnostics;
    HeartbeatService m_heartbeat{*m_stack.identity};
};

TEST_F(HeartbeatServiceTest, WithoutADeviceThereIsNoHeartbeatAndNoPoll) {
    m_lifecycle->moveTo(AppLifecycleState::hidden);
    m_lifecycle->moveTo(AppLifecycleState::resumed);
    settle();
    m_stack.time->advance(31min);
    settle();
    EXPECT_EQ(beats(), 0);
    EXPECT_EQ(m_poller->polls, 0);
    EXPECT_TRUE(m_stack.requestsTo(kRegisterPath).isEmpty());
}

TEST_F(HeartbeatServiceTest, AResumeBeatsOnceAndASecondResumeDuringTheBeatDoesNot) {
    registerDevice();
    m_lifecycle->moveTo(AppLifecycleState::hidden);
    EXPECT_FALSE(m_heartbeat.isTimerRunning());
    m_lifecycle->moveTo(AppLifecycleState::resumed);
    EXPECT_TRUE(m_heartbeat.isBeating());
    m_lifecycle->moveTo(AppLifecycleState::inactive);
    m_lifecycle->moveTo(AppLifecycleState::hidden);
    m_lifecycle->moveTo(AppLifecycleState::resumed);
    settle();
    EXPECT_EQ(beats(), 1);
    EXPECT_EQ(m_poller->polls, 1);
    EXPECT_EQ(m_diagnostics->checks, 1);
    EXPECT_TRUE(m_heartbeat.isTimerRunning());

    const FakeRequest beat = m_stack.requestsTo(kHeartbeatPath).first();
    EXPECT_TRUE(beat.sealed);
    EXPECT_TRUE(beat.signatureVerified);
    EXPECT_EQ(beat.opened["country"], "DE");
    EXPECT_EQ(beat.opened["app_version"], "1.4.2");
    EXPECT_EQ(beat.opened["os_version"], "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(beat.opened["timezone"], "Europe/Berlin");
    EXPECT_EQ(beat.opened["app_channel"], "macos_developer_id");

    // A resume after the beat has ended beats again, without any time check.
    m_lifecycle->moveTo(AppLifecycleState::hidden);
    m_lifecycle->moveTo(AppLifecycleState::resumed);
    settle();
    EXPECT_EQ(beats(), 2);
}

TEST_F(HeartbeatServiceTest, TimerTicksSkipWhenASignedRequestWentOutRecentlyAndStopInTheBackground) {
    registerDevice();
    m_stack.time->advance(20min);
    m_stack.drive(m_stack.post(kSitePath));  // signed through the envelope
    m_stack.time->advance(10min);            // the first tick, 10 minutes after that request
    settle();
    EXPECT_EQ(beats(), 0);

    m_stack.time->advance(30min);  // 40 minutes after it
    settle();
    EXPECT_EQ(beats(), 1);
    EXPECT_EQ(m_poller->polls, 1);

    m_lifecycle->moveTo(AppLifecycleState::paused);
    EXPECT_FALSE(m_heartbeat.isTimerRunning());
    m_stack.time->advance(90min);
    settle();
    EXPECT_EQ(beats(), 1);

    m_lifecycle->moveTo(AppLifecycleState::resumed);
    settle();
    EXPECT_EQ(beats(), 2);
    m_lifecycle->moveTo(AppLifecycleState::detached);
    EXPECT_FALSE(m_heartbeat.isTimerRunning());
}

TEST_F(HeartbeatServiceTest, TheCountryOverrideMemberDecidesWhatTheRegionHears) {
    registerDevice();
    struct Case {
        const char* name;
        const char* answer;
        bool applied;
        std::optional<QString> code;
    };
    const Case cases[] = {
        {"absent", R"({"ok":true})", false, std::nullopt},
        {"null", R"({"country_override":null})", true, std::nullopt},
        {"blank", R"({"country_override":"  "})", true, std::nullopt},
        {"number", R"({"country_override":7})", true, std::nullopt},
        {"jp", R"({"country_override":"jp"})", true, "jp"},
    };
    for (const Case& vector : cases) {
        SCOPED_TRACE(vector.name);
        m_region->overrides.clear();
        m_stack.service.envelope().setHeartbeatAnswer(FakeJson::parse(vector.answer));
        m_stack.drive(m_heartbeat.beat());
        ASSERT_EQ(m_region->overrides.size(), vector.applied ? 1 : 0);
        if (vector.applied) {
            EXPECT_EQ(m_region->overrides[0], vector.code);
        }
    }
    // An answer that does not open leaves the region alone.
    m_region->overrides.clear();
    m_stack.endpoint->setForcedAnswer(FakeAnswer::raw(200, R"({"country_override":"cn"})", "application/json"));
    m_stack.drive(m_heartbeat.beat());
    EXPECT_TRUE(m_region->overrides.isEmpty());
}

TEST_F(HeartbeatServiceTest, FailuresNeverEscapeABeat) {
    registerDevice();
    // A refused heartbeat gives no result; the poll still follows.
    m_stack.service.envelope().forceCode("APP_DEV_RATE_LIMITED", 1, kHeartbeatPath);
    m_stack.drive(m_heartbeat.beat());
    EXPECT_EQ(m_poller->polls, 1);

    // An unknown session: one new handshake and one more attempt.
    const int handshakes = m_stack.service.envelope().handshakeCount();
    m_stack.service.envelope().forceCode("APP_ENC_UNKNOWN_SID", 1, kHeartbeatPath);
    m_stack.drive(m_heartbeat.beat());
    EXPECT_EQ(m_stack.service.envelope().handshakeCount(), handshakes + 1);
    EXPECT_EQ(beats(), 3);

    // A failure that is not the transport's is logged and ends the beat.
    m_stack.sessions->invalidate();
    m_stack.service.envelope().setHandshakeMode(FakeEnvelope::HandshakeMode::limit);
    m_stack.drive(m_heartbeat.beat());
    EXPECT_FALSE(m_heartbeat.isBeating());
    EXPECT_EQ(m_poller->polls, 2);
    EXPECT_EQ(m_stack.log.lines().filter("[W] heartbeat failed: ").size(), 1);
}

}  // namespace
