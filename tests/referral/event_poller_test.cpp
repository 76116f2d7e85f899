/*
 * Runs the event poller against the fake service and checks three things: how its cursor moves,
 * how a forced server switch is decided, and that each event type starts its reaction. A poll
 * sends the cursor as since_id, reads the whole batch, dispatches it in order, and moves, stores
 * and acknowledges the cursor only when next_id is higher. Tests either push events into the fake
 * service's queue or script a raw answer where they need control over ids, times or malformed
 * data. Acknowledgements and reactions can outlast the poll, so checks wait for them or settle
 * first.
 */
#include "event_stack.h"

#include "api/app_config_bundle_service.h"
#include "api/config_api.h"
#include "api/site_config_service.h"
#include "referral/activity_service_interface.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
const QString kCursorKey = QString::fromLatin1(EventPoller::kCursorKey);
const QString kSwitchKey = QString::fromLatin1(EventPoller::kForceSwitchKey);

FakeJson event(qint64 id, const char* type, FakeJson payload = FakeJson::object(), qint64 ts = 0) {
    return FakeJson{{"id", id}, {"type", type}, {"payload", std::move(payload)}, {"ts", ts}};
}

// Without a nextId the member is left out altogether, which is a different answer from one with a
// null or unreadable next_id.
FakeAnswer pollAnswer(FakeJson events, std::optional<FakeJson> nextId) {
    FakeJson data = FakeJson::object();
    data["events"] = std::move(events);
    if (nextId) data["next_id"] = *nextId;
    return FakeAnswer::ok(std::move(data));
}

class EventPollerTest : public ::testing::Test {
protected:
    // The default of -1 tells a cursor that was never written from a stored 0, which is what a
    // reset leaves behind.
    qint64 storedCursor() { return m_stack.storage.getInt(kCursorKey, -1); }
    QList<qint64> sinceIds() const {
        QList<qint64> ids;
        for (const FakeJson& body : m_stack.bodiesTo(kPollPath)) ids << body["since_id"].get<qint64>();
        return ids;
    }
    QList<FakeJson> acks() const { return m_stack.bodiesTo(kAckPath); }
    // Sets the cursor as a start with a stored one would.
    void startAt(qint64 cursor) {
        // The write is run to its end first, because loadCursor() takes the value from storage.
        m_stack.account.drive(m_stack.storage.write(kCursorKey, cursor));
        m_stack.poller->loadCursor();
    }

    EventStack m_stack;
};
}  // namespace

TEST_F(EventPollerTest, SignedOutThereIsNoRequest) {
    m_stack.poll();
    EXPECT_TRUE(m_stack.envelope.requestsTo(kPollPath).isEmpty());
    EXPECT_FALSE(m_stack.poller->inFlight());
}

TEST_F(EventPollerTest, AnEmptyBatchWithANextIdMovesAndStoresTheCursorAndAcknowledgesItOnce) {
    m_stack.signIn();
    m_stack.envelope.service.setAnswer(kPollPath, pollAnswer(FakeJson::array(), 42), 1);
    m_stack.poll();
    ASSERT_TRUE(m_stack.waitFor([this] { return !acks().isEmpty(); }));
    // Gives a second acknowledgement time to arrive, so that the count of one below means
    // something.
    m_stack.settle();

    const QList<FakeRequest> polls = m_stack.envelope.requestsTo(kPollPath);
    ASSERT_EQ(polls.size(), 1);
    EXPECT_TRUE(polls.first().sealed);
    // The wire body, member for member.
    EXPECT_EQ(polls.first().opened.dump(), R"({"since_id":0,"wait":0})");
    EXPECT_EQ(m_stack.poller->cursor(), 42);
    EXPECT_EQ(storedCursor(), 42);
    ASSERT_EQ(acks().size(), 1);
    EXPECT_EQ(acks().first().dump(), R"({"up_to_id":42})");
    EXPECT_FALSE(m_stack.poller->inFlight());
}

TEST_F(EventPollerTest, TheServicesQueueIsTakenInOrderAndTheNextPollStartsAfterIt) {
    m_stack.signIn();
    m_stack.push("notice_pushed");
    // An unknown type still takes up an id. The three events get the ids 1 to 3, so the cursor
    // ends at 3 and the batch is acknowledged once, with 3.
    m_stack.push("no_such_type");
    m_stack.push("notice_pushed");
    m_stack.poll();
    ASSERT_TRUE(m_stack.waitFor([this] { return !acks().isEmpty(); }));
    EXPECT_EQ(m_stack.notices->refreshes, 2) << "an unknown type is skipped, the rest dispatched";
    EXPECT_EQ(m_stack.poller->cursor(), 3);
    EXPECT_EQ(m_stack.envelope.service.events().acknowledged(m_stack.currentEmail), QList<qint64>{3});

    m_stack.poll();
    EXPECT_EQ(sinceIds(), (QList<qint64>{0, 3}));
    EXPECT_EQ(m_stack.notices->refreshes, 2);
}

TEST_F(EventPollerTest, EventsWithoutANextIdAreDispatchedButNotTakenSoTheyComeAgain) {
    m_stack.signIn();
    // Used for both polls. The event's own id 7 never serves as a cursor: without next_id there is
    // nothing to move to, so since_id stays 0 and the event is dispatched twice.
    m_stack.envelope.service.setAnswer(kPollPath,
                                       pollAnswer(FakeJson::array({event(7, "notice_pushed")}), std::nullopt), 2);
    m_stack.poll();
    m_stack.poll();
    m_stack.settle();
    EXPECT_EQ(m_stack.notices->refreshes, 2);
    EXPECT_EQ(sinceIds(), (QList<qint64>{0, 0}));
    EXPECT_EQ(storedCursor(), -1) << "nothing stored";
    EXPECT_TRUE(acks().isEmpty());
}

TEST_F(EventPollerTest, ANextIdAtOrBelowTheCursorDispatchesButNeverMovesItBack) {
    m_stack.signIn();
    startAt(50);
    // One value below the cursor and one equal to it: only a higher next_id moves it. Event 8 lies
    // below 50 as well and is still dispatched, so events are not filtered by their ids.
    for (const qint64 next : {7, 50}) {
        m_stack.envelope.service.setAnswer(kPollPath, pollAnswer(FakeJson::array({event(8, "notice_pushed")}), next),
                                           1);
        m_stack.poll();
    }
    m_stack.settle();
    EXPECT_EQ(m_stack.notices->refreshes, 2);
    EXPECT_EQ(sinceIds(), (QList<qint64>{50, 50}));
    EXPECT_EQ(m_stack.poller->cursor(), 50);
    EXPECT_EQ(storedCursor(), 50);
    // An acknowledgement goes with a moved cursor, so none is sent here.
    EXPECT_TRUE(acks().isEmpty());
}

TEST_F(EventPollerTest, AnswersThatCannotBeReadFailThePollAndLeaveTheCursor) {
    m_stack.signIn();
    struct Case {
        const char* name;
        FakeJson data;
    };
    // Most cases carry a valid next_id of 9, so a poll that skipped the bad part would show up as
    // a moved cursor. The first two also begin with a good notice event, which would be counted if
    // dispatch started before the whole batch was read. Mind the braces when adding a case: a list
    // of name and value pairs becomes an object, and one more level makes it a list.
    const Case cases[] = {
        {"element not an object", {{"events", {event(1, "notice_pushed"), "device_kicked"}}, {"next_id", 9}}},
        {"id as text", {{"events", {event(1, "notice_pushed"), {{"id", "2"}, {"type", "x"}}}}, {"next_id", 9}}},
        {"ts as text", {{"events", {{{"id", 2}, {"type", "x"}, {"ts", "now"}}}}, {"next_id", 9}}},
        {"type as number", {{"events", {{{"id", 2}, {"type", 4}}}}, {"next_id", 9}}},
        {"events not a list", {{"events", {{"id", 2}}}, {"next_id", 9}}},
        {"next_id as text", {{"events", FakeJson::array()}, {"next_id", "9"}}},
    };
    for (const Case& c : cases) {
        m_stack.envelope.service.setAnswer(kPollPath, FakeAnswer::ok(c.data), 1);
        // The log keeps the lines of earlier cases, so each case is measured against the count
        // just before its poll.
        const qsizetype warnings = m_stack.logged("event poll failed: ").size();
        m_stack.poll();
        EXPECT_EQ(m_stack.logged("event poll failed: ").size(), warnings + 1) << c.name;
        EXPECT_EQ(m_stack.poller->cursor(), 0) << c.name;
        // A failed poll has to give up its in-flight mark, or the next case would be turned away
        // as a poll beside a running one.
        EXPECT_FALSE(m_stack.poller->inFlight()) << c.name;
    }
    m_stack.settle();
    EXPECT_TRUE(acks().isEmpty());
    EXPECT_EQ(m_stack.notices->refreshes, 0) << "the batch is read whole before anything is dispatched";
    EXPECT_EQ(storedCursor(), -1);
}

TEST_F(EventPollerTest, AnAnswerWithoutAnObjectInDataEndsQuietly) {
    m_stack.signIn();
    // A list, a text and null. Data of the wrong kind counts as no events and logs nothing,
    // whereas an object with unreadable members is a failure.
    for (const FakeJson& data : {FakeJson::array({1}), FakeJson("events"), FakeJson(nullptr)}) {
        FakeAnswer answer = FakeAnswer::ok(data);
        m_stack.envelope.service.setAnswer(kPollPath, answer, 1);
        m_stack.poll();
    }
    EXPECT_EQ(m_stack.envelope.requestsTo(kPollPath).size(), 3);
    EXPECT_TRUE(m_stack.logged("event poll failed").isEmpty());
    EXPECT_EQ(m_stack.poller->cursor(), 0);
    EXPECT_FALSE(m_stack.poller->inFlight());
}

TEST_F(EventPollerTest, APollInsideThirtySecondsOfARunningOneReturnsAtOnceFromThirtyItRuns) {
    m_stack.signIn();
    FakeAnswer held = pollAnswer(FakeJson::array(), 5);
    // The delay holds the first poll open while the clock is moved past the 30 s limit.
    held.delay = 1500ms;
    m_stack.envelope.service.setAnswer(kPollPath, held, 1);
    TaskProbe<void> first(m_stack.poller->pollOnce());
    ASSERT_TRUE(m_stack.waitFor([this] { return m_stack.envelope.requestsTo(kPollPath).size() == 1; }));
    EXPECT_TRUE(m_stack.poller->inFlight());

    // At 29 s the second call is still turned away; one more second makes exactly 30 s, and the
    // third call runs although the first has not ended. That gives two requests from three calls.
    m_stack.envelope.time->advance(29s);
    TaskProbe<void> early(m_stack.poller->pollOnce());
    EXPECT_TRUE(early.isDone()) << "dropped, not queued";
    m_stack.envelope.time->advance(1s);
    TaskProbe<void> late(m_stack.poller->pollOnce());
    ASSERT_TRUE(m_stack.waitFor([&] { return first.isDone() && late.isDone(); }));
    EXPECT_EQ(sinceIds().size(), 2);
    // The old poll was not cancelled: it still moved the cursor.
    EXPECT_EQ(m_stack.poller->cursor(), 5);
    EXPECT_FALSE(m_stack.poller->inFlight());
}

TEST_F(EventPollerTest, AKickedDeviceSignsOutOnceShowsTheAlertAndDropsTheRestOfTheBatch) {
    m_stack.signIn();
    m_stack.push("device_kicked");
    m_stack.push("notice_pushed");
    m_stack.push("nodes_updated");
    // Taken before the poll, so a node load started by the third event would show as a difference.
    const qsizetype nodeLoads = m_stack.repository.calls.size();
    m_stack.poll();
    m_stack.account.nextFrames();
    m_stack.settle();

    EXPECT_EQ(m_stack.account.navigator.calls, QStringList{"replaceAll /login"});
    EXPECT_EQ(m_stack.alerts, QStringList{"event.kicked.title | event.kicked.body"});
    EXPECT_FALSE(m_stack.account.session->loggedIn());
    EXPECT_EQ(m_stack.notices->refreshes, 0);
    EXPECT_EQ(m_stack.repository.calls.size(), nodeLoads);
    // The kick ends the batch before the cursor step, so nothing is acknowledged and the cursor
    // does not move to the batch's end.
    EXPECT_TRUE(acks().isEmpty());
    EXPECT_EQ(m_stack.poller->cursor(), 0);
    // The default is -1, so reading 0 shows that the sign-out wrote a cursor of 0 and did not
    // merely leave the key absent.
    EXPECT_EQ(m_stack.storage.getInt(kCursorKey, -1), 0);

    // The next session starts its stream from 0.
    m_stack.signIn();
    m_stack.poll();
    EXPECT_EQ(sinceIds(), (QList<qint64>{0, 0}));
    EXPECT_EQ(m_stack.alerts.size(), 1) << "the new session's stream does not carry the old kick";
}

TEST_F(EventPollerTest, ABannedDeviceShowsTheBannedAlert) {
    m_stack.signIn();
    m_stack.push("device_banned");
    m_stack.poll();
    m_stack.account.nextFrames();
    m_stack.settle();
    EXPECT_EQ(m_stack.alerts, QStringList{"event.banned.title | event.banned.body"});
    EXPECT_FALSE(m_stack.account.session->loggedIn());
}

TEST_F(EventPollerTest, ResetRestartsFromZeroAndVoidsTheRunningPoll) {
    m_stack.signIn();
    // Starts away from 0, so that the return to 0 can be seen.
    startAt(12);
    FakeAnswer held = pollAnswer(FakeJson::array({event(13, "notice_pushed")}), 13);
    held.delay = 300ms;
    m_stack.envelope.service.setAnswer(kPollPath, held, 1);
    TaskProbe<void> running(m_stack.poller->pollOnce());
    // The poll must be waiting for its answer when the reset comes; a reset before the request
    // would not test a late answer.
    ASSERT_TRUE(m_stack.waitFor([this] { return m_stack.envelope.requestsTo(kPollPath).size() == 1; }));
    // The generation rises by one with a reset, which is how a poll from before it can be told
    // apart. The held answer brings event 13 and next_id 13, so acting on it would show either as
    // a notice refresh or as a cursor of 13.
    const int generation = m_stack.poller->generation();
    m_stack.poller->reset();
    EXPECT_EQ(m_stack.poller->generation(), generation + 1);
    EXPECT_FALSE(m_stack.poller->inFlight());
    EXPECT_EQ(m_stack.poller->cursor(), 0);
    ASSERT_TRUE(m_stack.waitFor([&] { return running.isDone(); }));
    m_stack.settle();
    EXPECT_EQ(m_stack.notices->refreshes, 0) << "the superseded poll dispatches nothing";
    EXPECT_EQ(m_stack.poller->cursor(), 0);
    EXPECT_EQ(storedCursor(), 0);
    EXPECT_TRUE(acks().isEmpty());
}

// Adds a signed-in session with nodes 1, 2 and 3, the first one selected. A switch in these tests
// aims at 2 or 3, so a selection that stays at 1 means that it was not applied.
class ForcedSwitchTest : public EventPollerTest {
protected:
    void SetUp() override {
        m_stack.signIn();
        m_stack.useNodes({testNode(1), testNode(2, "US"), testNode(3, "DE")});
        m_stack.serverList->selectNode(m_stack.serverList->nodes().first());
    }
    qint64 selectedId() const {
        const auto& selected = m_stack.serverList->selectedNode();
        return selected ? selected->id : -1;
    }
    // Scripts one poll with a single switch event. The id doubles as next_id, so it must rise from
    // call to call if the cursor is to move; a repeated id is still dispatched, which the
    // duplicate test relies on.
    void answerSwitch(qint64 id, FakeJson payload, qint64 ts) {
        m_stack.envelope.service.setAnswer(
            kPollPath, pollAnswer(FakeJson::array({event(id, "force_switch_server", std::move(payload), ts)}), id), 1);
    }
    qint64 now() { return m_stack.envelope.time->epochSeconds(); }
};

TEST_F(ForcedSwitchTest, TheSameEventTwiceSwitchesOnce) {
    // The first event of this queue has id 1, which the log texts below spell out.
    const qint64 id = m_stack.push("force_switch_server", {{"server_id", 2}});
    m_stack.poll();
    EXPECT_EQ(selectedId(), 2);
    // The mark of a handled switch is the device id, a colon and the event id.
    EXPECT_EQ(m_stack.storage.getString(kSwitchKey), m_stack.deviceId() + ":" + QString::number(id));
    EXPECT_EQ(m_stack.logged("force switch #1 → node 2 (applied now)").size(), 1);

    // Goes back to node 1, otherwise a second switch to node 2 would change nothing visible.
    m_stack.serverList->selectNode(m_stack.serverList->nodes().first());
    // Scripted, because the queue would not hand out an event that the cursor has already passed.
    answerSwitch(id, {{"server_id", 2}}, now());
    m_stack.poll();
    EXPECT_EQ(selectedId(), 1);
    EXPECT_EQ(m_stack.logged("[W] force switch #1 already handled — skipping").size(), 1);
}

TEST_F(ForcedSwitchTest, AnotherDevicesMarkDoesNotHoldTheSwitch) {
    // The stored event id 99 is higher than the 5 sent next, so this fails if ids are compared
    // without the device in front of them.
    m_stack.account.drive(m_stack.storage.write(kSwitchKey, QStringLiteral("another-device:99")));
    // A ts of 0, the default of event(), does not make the event too old.
    answerSwitch(5, {{"server_id", 3}}, 0);
    m_stack.poll();
    EXPECT_EQ(selectedId(), 3);
    EXPECT_EQ(m_stack.storage.getString(kSwitchKey), m_stack.deviceId() + ":5");
}

TEST_F(ForcedSwitchTest, EventsMoreThanADayFromNowEitherWayAreSkipped) {
    struct Case {
        const char* name;
        std::chrono::seconds offset;
        bool applied;
    };
    // The offsets lie an hour to either side of the limit: 25 h is 90000 s and 23 h is 82800 s,
    // against 86400 s for a day. A time ahead of the clock is judged like one behind it.
    const Case cases[] = {
        {"25 h past", -25h, false},
        {"25 h ahead", 25h, false},
        {"23 h past", -23h, true},
        {"23 h ahead", 23h, true},
    };
    qint64 id = 10;
    for (const Case& c : cases) {
        // An applied case leaves node 2 selected, so each case starts again from node 1.
        m_stack.serverList->selectNode(m_stack.serverList->nodes().first());
        // A fresh id keeps the mark of an already handled switch from deciding the case.
        ++id;
        answerSwitch(id, {{"server_id", 2}}, now() + c.offset.count());
        m_stack.poll();
        EXPECT_EQ(selectedId(), c.applied ? 2 : 1) << c.name;
        EXPECT_EQ(m_stack.logged("force switch #" + QString::number(id) + " too old — skipping").size(),
                  c.applied ? 0 : 1)
            << c.name;
    }
}

TEST_F(ForcedSwitchTest, AServerThatIsNotThereOrNoServerIdChangesAndStoresNothing) {
    // A node that is not in the list, no id at all, zero, a negative number, text that is no
    // number, and null.
    const FakeJson payloads[] = {{{"server_id", 77}}, FakeJson::object(),     {{"server_id", 0}},
                                 {{"server_id", -2}}, {{"server_id", "two"}}, {{"server_id", nullptr}}};
    qint64 id = 20;
    for (const FakeJson& payload : payloads) {
        answerSwitch(++id, payload, now());
        m_stack.poll();
        EXPECT_EQ(selectedId(), 1) << payload.dump();
        // With no mark stored, such an event does not count as handled for this device.
        EXPECT_FALSE(m_stack.storage.contains(kSwitchKey)) << payload.dump();
    }
    // The cursor moved past them all the same.
    EXPECT_EQ(m_stack.poller->cursor(), id);
    // A number sent as text is read leniently.
    answerSwitch(++id, {{"server_id", "3"}}, now());
    m_stack.poll();
    EXPECT_EQ(selectedId(), 3);
}

TEST_F(ForcedSwitchTest, AHeldSelectionDefersTheSwitch) {
    m_stack.serverList->setHold(true);
    answerSwitch(4, {{"server_id", 2}}, now());
    m_stack.poll();
    EXPECT_EQ(selectedId(), 1);
    EXPECT_EQ(m_stack.logged("force switch #4 → node 2 (deferred to next session)").size(), 1);
    // Only the node id in front of the colon is checked here; the rest of the stored value is left
    // open.
    EXPECT_TRUE(m_stack.storage.getString(QStringLiteral("server.deferred_select_id")).startsWith("2:"));
    // A deferred switch is marked as handled just like an applied one, so a repeat of the event is
    // skipped.
    EXPECT_EQ(m_stack.storage.getString(kSwitchKey), m_stack.deviceId() + ":4");
}

namespace {
// Counts the activity refreshes a reward starts.
class RecordingActivities final : public ActivityServiceInterface {
public:
    QCoro::Task<> refresh() override {
        ++refreshes;
        co_return;
    }
    bool loading() const override { return false; }
    bool loaded() const override { return false; }
    int refreshes = 0;
};
}  // namespace

// Every type the poller hands on reaches its reaction: one event of each
// type through a real poll, and what shows that its reaction started.
TEST(EventDispatchTest, EachTypeFromTheServiceStartsItsReaction) {
    struct Case {
        const char* type;
        FakeJson payload;
        // Must be false before the event and become true because of it; the test asserts the first
        // and waits for the second.
        std::function<bool(EventStack&)> started;
    };
    const Case cases[] = {
        {"device_kicked", FakeJson::object(),
         [](EventStack& s) { return s.alerts == QStringList{"event.kicked.title | event.kicked.body"}; }},
        {"device_banned", FakeJson::object(),
         [](EventStack& s) { return s.alerts == QStringList{"event.banned.title | event.banned.body"}; }},
        {"force_switch_server",
         {{"server_id", 2}},
         [](EventStack& s) { return s.serverList->selectedNode() && s.serverList->selectedNode()->id == 2; }},
        {"notice_pushed", FakeJson::object(), [](EventStack& s) { return s.notices->refreshes == 1; }},
        {"config_updated", FakeJson::object(),
         [](EventStack& s) {
             // Asks for the site configuration and for at least one of the two bundle paths, since
             // either of them shows that the bundle was requested.
             return !s.envelope.requestsTo(ConfigApi::kSitePath).isEmpty() &&
                    !(s.envelope.requestsTo(ConfigApi::kBundlePath).isEmpty() &&
                      s.envelope.requestsTo(ConfigApi::kBundleFullPath).isEmpty());
         }},
        {"nodes_updated", FakeJson::object(), [](EventStack& s) { return s.repository.calls.size() == 2; }},
        {"activity_reward", FakeJson::object(),
         [](EventStack&) {
             // The registry returns the interface, so the recorder has to be cast back; if it is
             // not registered, the result is false and not a crash.
             auto* activities =
                 dynamic_cast<RecordingActivities*>(ServiceRegistry::instance().find<ActivityServiceInterface>());
             return activities && activities->refreshes == 1;
         }},
        {"log_upload_request",
         {{"req_id", "up-1"}},
         [](EventStack& s) { return !s.envelope.requestsTo(kUploadPath).isEmpty(); }},
        {"log_capture_set",
         {{"req_id", "cap-1"}, {"hours", 2}},
         [](EventStack& s) {
             return s.storage.getString(QString::fromLatin1(DiagnosticsController::kCaptureRequestKey)) == "cap-1";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A new stack for each type, because a kick or a ban signs the session out and request
        // counts would carry over. The registrations below refer to its client and storage; being
        // declared later, they are destroyed earlier.
        EventStack s;
        ConfigApi configApi(*s.envelope.api);
        Registered<SiteConfigService, SiteConfigService> site(
            std::make_shared<SiteConfigService>(configApi, s.storage));
        Registered<AppConfigBundleService, AppConfigBundleService> bundle(
            std::make_shared<AppConfigBundleService>(configApi, s.storage));
        Registered<ActivityServiceInterface, RecordingActivities> activities;
        s.signIn();
        // Makes the first repository call. The nodes_updated case expects exactly two, so another
        // node load during this preparation would break it.
        s.useNodes({testNode(1), testNode(2, "US")});
        s.serverList->selectNode(s.serverList->nodes().first());
        // Scripts the node list again for the reload that the event starts.
        s.repository.answerNodes({testNode(1), testNode(2, "US")});
        // Nothing of the reaction before the event.
        s.settle();
        ASSERT_FALSE(c.started(s));

        s.push(QString::fromLatin1(c.type), c.payload);
        s.poll();
        s.account.nextFrames();
        EXPECT_TRUE(s.waitFor([&] { return c.started(s); }));
    }
}
