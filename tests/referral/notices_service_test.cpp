/*
 * Checks the notices from the JSON record up to NoticesService: loading and its single retry, read
 * marks, logout, pushed notices and the urgent notice. The fixture signs in on a NoticeStack and
 * drives the service against the fake notice board. Two clocks are at work: answers are delayed in
 * real time, while the retry and the notices' times follow the fake clock, which stands still
 * until a test advances it. The log and the storage live as long as the stack, so looped cases
 * compare against a count taken beforehand or clear what the previous case left.
 */
#include "notice_stack.h"

#include "account/account_json.h"
#include "referral/event_api.h"
#include "referral/event_poller.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The service is looked up through the stack at each use because restart() replaces it; a
// reference kept across a restart would point to the old one.
class NoticesServiceTest : public ::testing::Test {
protected:
    void SetUp() override { stack.signIn(); }

    NoticesService& notices() { return *stack.notices; }
    void refresh() { stack.drive(notices().refresh()); }
    qint64 now() { return stack.envelope.time->epochSeconds(); }

    NoticeStack stack;
};

// A wrong number costs only its own value, whereas a text of the wrong type rejects the whole
// record.
TEST(NoticeRecordTest, NumbersAreLenientAndTheTextsStrict) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<Notice> expected;
    };
    // "8" is read as 8 and 400.9 as 400; "nine" and true give 0. A null or absent text becomes
    // empty. The image address appears in no expected value, yet its type is checked all the same.
    // A case without an expected notice stands for a WireTypeError.
    const Case cases[] = {
        {"every member", R"({"id": 7, "title": "T", "content": "<p>C</p>", "created_at": 100, "updated_at": 200,
          "img_url": "https://cdn.example/a.png", "tags": ["x"]})",
         Notice{7, "T", "<p>C</p>", 100, 200}},
        {"numbers as texts and fractions", R"({"id": "8", "created_at": "300", "updated_at": 400.9})",
         Notice{8, "", "", 300, 400}},
        {"absent and null members", R"({"id": 9, "title": null, "content": null, "img_url": null})",
         Notice{9, "", "", 0, 0}},
        {"an unreadable number", R"({"id": "nine", "updated_at": true})", Notice{0, "", "", 0, 0}},
        {"a title that is no text", R"({"id": 1, "title": 5})", std::nullopt},
        {"a content that is no text", R"({"id": 1, "content": ["<p>"]})", std::nullopt},
        {"an image address that is no text", R"({"id": 1, "img_url": {"src": "a.png"}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WireJson json = parseWire(QByteArray(c.json));
        if (c.expected) {
            EXPECT_EQ(Notice::fromJson(json), *c.expected);
        } else {
            EXPECT_THROW(Notice::fromJson(json), WireTypeError);
        }
    }
}

// The service's order is kept as it comes, newest id first here, and one load announces itself
// with a single signal.
TEST_F(NoticesServiceTest, ARefreshLoadsTheFirstPageInTheServicesOrder) {
    QObject context;
    int changes = 0;
    QObject::connect(&notices(), &NoticesService::noticesChanged, &context, [&] { ++changes; });
    EXPECT_FALSE(notices().loaded());
    refresh();
    EXPECT_TRUE(notices().loaded());
    EXPECT_FALSE(notices().loading());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(stack.ids(), (QList<qint64>{1205, 1204, 1203, 1202, 1201}));
    const Notice& first = notices().notices().first();
    EXPECT_EQ(first.title,
              QStringLiteral("Scheduled maintenance of the Tokyo and Singapore relays this Saturday night"));
    EXPECT_TRUE(first.content.contains(QStringLiteral("<blockquote>")));
    EXPECT_EQ(first.createdAt, now() - 2 * 86'400);
    // Notice 1201 has never been updated; later tests use it for the rules about a missing updated
    // time.
    EXPECT_EQ(notices().notices().last().updatedAt, 0);
    // One page of 50 is requested; the service does no further paging here.
    EXPECT_EQ(stack.envelope.requestsTo(kNoticeFetchPath).first().opened,
              (FakeJson{{"current", 1}, {"page_size", 50}}));
}

// A refresh called while another runs joins it instead of sending its own request, and both
// callers finish with the shared one.
TEST_F(NoticesServiceTest, TwoRefreshesWhileTheFirstRunsSendOneRequestAndALaterOneSendsAnother) {
    // Holds the first answer back in real time, so the second call is sure to find the first still
    // running.
    stack.delayNextFetch(150ms);
    TaskProbe<void> first(notices().refresh());
    TaskProbe<void> second(notices().refresh());
    EXPECT_TRUE(notices().loading());
    EXPECT_TRUE(notices().isRefreshing());
    ASSERT_TRUE(stack.account.waitFor([&] { return first.isDone() && second.isDone(); }));
    EXPECT_FALSE(first.hasFailed());
    EXPECT_FALSE(second.hasFailed());
    EXPECT_EQ(stack.fetches(), 1);
    refresh();
    // Guards against a finished task being kept as the running one, which would block all later
    // refreshes.
    EXPECT_EQ(stack.fetches(), 2) << "a finished refresh never holds the next one off";
}

// Only a service that has loaded nothing yet tries again, since otherwise the user would face an
// empty list.
TEST_F(NoticesServiceTest, AFirstFailureIsRetriedOnceAfterThreeSeconds) {
    struct Case {
        const char* name;
        int failures;
        bool loaded;
    };
    const Case cases[] = {{"the retry loads", 1, true}, {"the retry fails too, silently", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the service back to the state before the first load; without it the second case
        // would count as a failure after a load and not be retried. Clearing the requests lets the
        // counts below start from 0.
        notices().reset();
        stack.envelope.service.clearRequests();
        const qsizetype warnings = stack.account.logged("[W] notice refresh fail: ").size();
        stack.board().failNext(c.failures);
        TaskProbe<void> refreshing(notices().refresh());
        ASSERT_TRUE(stack.account.waitFor(
            [&] { return stack.fetches() == 1 && !stack.account.logged("notice refresh fail").isEmpty(); }));
        // Gives a retry that ignores the delay the chance to show itself before the count is
        // checked.
        stack.account.settle();
        EXPECT_EQ(stack.fetches(), 1) << "nothing more before the 3 s";
        EXPECT_FALSE(refreshing.isDone());
        EXPECT_TRUE(notices().loading()) << "the refresh still loads while it waits";
        // 2900 ms leave the request count at 1, and the further 100 ms complete the 3 s and
        // release the retry. Together the two steps pin the delay from both sides.
        stack.envelope.time->advance(2900ms);
        stack.account.settle();
        EXPECT_EQ(stack.fetches(), 1);
        stack.envelope.time->advance(100ms);
        ASSERT_TRUE(stack.account.waitFor([&] { return refreshing.isDone(); }));
        EXPECT_FALSE(refreshing.hasFailed());
        EXPECT_EQ(stack.fetches(), 2);
        EXPECT_EQ(notices().loaded(), c.loaded);
        EXPECT_FALSE(notices().loading());
        EXPECT_EQ(notices().notices().isEmpty(), !c.loaded);
        // Both cases log one warning, although two requests fail in the second.
        EXPECT_EQ(stack.account.logged("[W] notice refresh fail: ").size(), warnings + 1)
            << "the second failure is silent";
        stack.envelope.time->advance(10s);
        stack.account.settle();
        EXPECT_EQ(stack.fetches(), 2) << "never a third try";
    }
}

// With a list on screen a failure is only logged. That refresh() returns without the fake clock
// being moved already shows that no retry is being waited for.
TEST_F(NoticesServiceTest, AFailureAfterALoadKeepsTheListAndIsNotRetried) {
    refresh();
    const QList<Notice> loaded = notices().notices();
    stack.board().failNext(1);
    refresh();
    EXPECT_EQ(stack.fetches(), 2);
    EXPECT_EQ(notices().notices(), loaded);
    EXPECT_TRUE(notices().loaded());
    EXPECT_FALSE(notices().loading());
    EXPECT_EQ(stack.account.logged("[W] notice refresh fail: ").size(), 1);
    // Goes well past the 3 s, so a retry left running in the background would be counted.
    stack.envelope.time->advance(10s);
    stack.account.settle();
    EXPECT_EQ(stack.fetches(), 2);
}

// One bad element rejects the whole answer: the readable notice with id 1 isn't shown either. Data
// that is no list at all counts as an empty list, which is a successful load without a warning.
TEST_F(NoticesServiceTest, AnUnreadableAnswerFailsTheLoad) {
    struct Case {
        const char* name;
        FakeJson data;
        bool loaded;
        qsizetype count;
    };
    const Case cases[] = {
        {"an element that is no object", FakeJson::array({FakeJson{{"id", 1}}, 3}), false, 0},
        {"an image address that is a number", FakeJson::array({FakeJson{{"id", 1}, {"img_url", 5}}}), false, 0},
        {"data that is no list", FakeJson{{"id", 1}}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices().reset();
        // Both the load and its retry get the answer.
        stack.envelope.service.clearAnswers();
        stack.envelope.service.setAnswer(QString::fromLatin1(kNoticeFetchPath), FakeAnswer::ok(c.data), 2);
        const qsizetype warnings = stack.account.logged("notice refresh fail: ").size();
        TaskProbe<void> refreshing(notices().refresh());
        // The third case simply finishes, while the first two stop at the warning and wait for the
        // fake clock. Either event ends this wait, and the clock is advanced only where a retry is
        // pending.
        ASSERT_TRUE(stack.account.waitFor(
            [&] { return refreshing.isDone() || stack.account.logged("notice refresh fail: ").size() > warnings; }));
        // A failed first load ends after its one retry, 3 s later.
        if (!refreshing.isDone()) stack.envelope.time->advance(3s);
        ASSERT_TRUE(stack.account.waitFor([&] { return refreshing.isDone(); }));
        EXPECT_EQ(stack.account.logged("notice refresh fail: ").size(), warnings + (c.loaded ? 0 : 1));
        EXPECT_EQ(notices().loaded(), c.loaded);
        EXPECT_EQ(notices().notices().size(), c.count);
    }
}

// A read mark holds the updated time the notice had when it was read, not a plain flag. An edit
// gives the notice a later time than its mark, and that makes it unread again.
TEST_F(NoticesServiceTest, AnEditedNoticeIsUnreadAgainAfterItWasRead) {
    refresh();
    // A copy, because the refresh below replaces the list and the old updated time is still needed
    // for the comparison.
    const Notice notice = *notices().noticeById(1204);
    EXPECT_TRUE(notices().isUnread(notice));
    stack.drive(notices().markRead(notice));
    EXPECT_FALSE(notices().isUnread(*notices().noticeById(1204)));
    EXPECT_EQ(notices().readMap().value(1204), notice.updatedAt);

    // Moves the clock so that the edit gets a later time, in whole seconds, than the mark.
    stack.envelope.time->advance(60s);
    ASSERT_TRUE(stack.board().edit(1204, QStringLiteral("New nodes in Tokyo, Osaka, Singapore and Seoul")));
    refresh();
    const Notice edited = *notices().noticeById(1204);
    EXPECT_GT(edited.updatedAt, notice.updatedAt);
    EXPECT_TRUE(notices().isUnread(edited));
    QList<qint64> popup;
    for (const Notice& unread : notices().popupNotices()) popup << unread.id;
    EXPECT_EQ(popup, (QList<qint64>{1205, 1204, 1203, 1202})) << "in list order; 1201 has no updated time";
}

// A notice without an updated time counts as read from the start. Marking it stores the current
// time instead of 0, and neither a day passing nor a reload changes its state.
TEST_F(NoticesServiceTest, MarkingANoticeWithoutAnUpdatedTimeStoresNowAndItStaysRead) {
    refresh();
    const Notice never = *notices().noticeById(1201);
    ASSERT_EQ(never.updatedAt, 0);
    EXPECT_FALSE(notices().isUnread(never));
    const qint64 markedAt = now();
    stack.drive(notices().markRead(never));
    EXPECT_EQ(notices().readMap().value(1201), markedAt);
    // JSON object keys are texts, so the id is stored as "1201" and has to be parsed back on the
    // next start.
    EXPECT_EQ(parseWire(stack.storedReadMarks().toUtf8()), (WireJson{{"1201", markedAt}}));
    stack.envelope.time->advance(24h);
    refresh();
    EXPECT_FALSE(notices().isUnread(*notices().noticeById(1201)));
}

// All five notices get a mark, although only four were unread, because 1201 has no updated time.
TEST_F(NoticesServiceTest, MarkAllReadMarksEveryNoticeAndStoresThemOnce) {
    refresh();
    QObject context;
    QList<int> counts;
    // Subscribed after the load, so the change from nothing to 4 isn't recorded. The count must
    // then go from 4 to 0 in one step, not through 3, 2 and 1 as it would with single marks.
    notices().subscribePopupNoticeChanges(&context, [&] { counts << notices().popupNoticeCount(); });
    EXPECT_EQ(notices().popupNoticeCount(), 4);
    stack.drive(notices().markAllRead());
    EXPECT_TRUE(notices().popupNotices().isEmpty());
    EXPECT_EQ(counts, (QList<int>{0})) << "one change of the count";
    const WireJson stored = parseWire(stack.storedReadMarks().toUtf8());
    EXPECT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored["1205"], notices().noticeById(1205)->updatedAt);
    EXPECT_EQ(stored["1201"], now()) << "the one without an updated time gets the time of the call";
}

TEST_F(NoticesServiceTest, TheStoredReadMarksAreReadLeniently) {
    struct Case {
        const char* name;
        const char* stored;
        NoticeReadMap expected;
        bool warns;
    };
    // A value that can't be read keeps its entry with 0, as "9" shows, while a key that is no
    // number, or is 0, loses the entry. JSON of another shape gives no marks without a word; only
    // text that can't be parsed is logged.
    const Case cases[] = {
        {"a key that is no number loses only its entry", R"({"12": 900, "abc": 5})", {{12, 900}}, false},
        {"values as texts, fractions and others",
         R"({"7": "42", "8": 3.9, "9": true, "0": 4})",
         {{7, 42}, {8, 3}, {9, 0}},
         false},
        {"not an object", R"([12, 900])", {}, false},
        {"not JSON", R"({"12": )", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stack.drive(stack.account.storage->write(NoticesService::kReadKey, QString::fromLatin1(c.stored)));
        const qsizetype warnings = stack.account.logged("[W] notice read-state parse fail: ").size();
        // Stored marks are read by the start hook, so the written text takes effect only with a
        // new service.
        stack.restart();
        EXPECT_EQ(notices().readMap(), c.expected);
        EXPECT_EQ(stack.account.logged("[W] notice read-state parse fail: ").size(), warnings + (c.warns ? 1 : 0));
    }
}

// Only the marks are stored, not the list. The new service therefore starts unloaded and applies
// the restored marks once the notices have been fetched again.
TEST_F(NoticesServiceTest, TheReadMarksOutliveARestart) {
    refresh();
    stack.drive(notices().markRead(*notices().noticeById(1205)));
    stack.restart();
    EXPECT_FALSE(notices().loaded());
    refresh();
    EXPECT_FALSE(notices().isUnread(*notices().noticeById(1205)));
    EXPECT_TRUE(notices().isUnread(*notices().noticeById(1204)));
}

// The list belongs to the session and goes with it. The read marks stay, in memory as in the
// storage, so the same notices don't come up as unread after the next sign-in.
TEST_F(NoticesServiceTest, ALogoutEmptiesTheListAndKeepsTheReadMarks) {
    refresh();
    stack.drive(notices().markRead(*notices().noticeById(1205)));
    const NoticeReadMap marks = notices().readMap();
    const QString stored = stack.storedReadMarks();
    const int generation = notices().generation();
    stack.drive(stack.account.session->logout());
    EXPECT_TRUE(notices().notices().isEmpty());
    EXPECT_FALSE(notices().loaded());
    EXPECT_FALSE(notices().loading());
    // The generation goes up by exactly one with the logout.
    EXPECT_EQ(notices().generation(), generation + 1);
    EXPECT_EQ(notices().readMap(), marks);
    // Lets any write still under way finish, so that a late one emptying the stored marks would be
    // noticed.
    stack.account.settle();
    EXPECT_EQ(stack.storedReadMarks(), stored);
}

// The answer of a refresh begun before the reset must not fill the emptied list, which may by then
// belong to another user.
TEST_F(NoticesServiceTest, ARefreshThatOutlivesAResetPublishesNothing) {
    stack.delayNextFetch(150ms);
    TaskProbe<void> running(notices().refresh());
    notices().reset();
    EXPECT_FALSE(notices().isRefreshing()) << "the running refresh is forgotten";
    ASSERT_TRUE(stack.account.waitFor([&] { return running.isDone(); }));
    stack.account.settle();
    EXPECT_TRUE(notices().notices().isEmpty());
    EXPECT_FALSE(notices().loaded());
    refresh();
    // The forgotten refresh had sent its request too, hence two in all. Had the new one joined it,
    // the count would be 1 and the list would stay empty.
    EXPECT_EQ(stack.fetches(), 2) << "a refresh after the reset starts its own";
    EXPECT_TRUE(notices().loaded());
}

// Follows a notice the whole way: adding it to the board queues an event for the signed-in user,
// the poller fetches that event, and the service answers it by loading the list again.
TEST_F(NoticesServiceTest, APushedNoticeArrivesThroughTheEventStream) {
    EventApi eventApi(*stack.envelope.api);
    auto poller = std::make_shared<EventPoller>(eventApi, *stack.account.storage);
    refresh();
    const qint64 id = stack.board().add(QStringLiteral("Gift cards are back"), QStringLiteral("<p>Top up now.</p>"));
    ASSERT_EQ(stack.envelope.service.events().queued(stack.currentEmail).size(), 1);
    EXPECT_EQ(stack.envelope.service.events().queued(stack.currentEmail).first().type, QStringLiteral("notice_pushed"));
    stack.drive(poller->pollOnce());
    // The reload isn't part of the poll, so the notice may arrive some time after pollOnce has
    // finished.
    ASSERT_TRUE(stack.account.waitFor([&] { return notices().noticeById(id).has_value(); }));
    EXPECT_EQ(stack.ids().first(), id);
    EXPECT_TRUE(notices().isUnread(*notices().noticeById(id)));
    // One fetch from the first refresh and one caused by the event.
    EXPECT_EQ(stack.fetches(), 2);
}

// The dismissal keys of known texts: the first 8 bytes of their SHA-256,
// big-endian, in decimal (computed apart from the client).
TEST(UrgentNoticeKeyTest, TheDismissalKeyIsTheSameStableHashInEveryRun) {
    EXPECT_EQ(urgentNoticeDismissalKey(QString(), QString()),
              QStringLiteral("16406829232824261652_16406829232824261652"));
    EXPECT_EQ(urgentNoticeDismissalKey(QStringLiteral("Payment channel maintenance"), QStringLiteral("<p>Cards</p>")),
              QStringLiteral("18157073372013406530_16326092085039757568"));
    EXPECT_EQ(urgentNoticeDismissalKey(QStringLiteral("紧急通知"), QStringLiteral("内容")),
              QStringLiteral("17340371113921270432_8820443933109382167"));
}

// Only an answer of false stores the dismissal. With true, or with no answer because nothing could
// be shown, the notice comes back at the next start.
TEST_F(NoticesServiceTest, TheUrgentNoticeComesBackUntilTheUserAsksNotToSeeItAgain) {
    const QString title = QStringLiteral("Payment channel maintenance");
    const QString content = QStringLiteral("<p>Cards are paused tonight.</p>");
    struct Case {
        const char* name;
        std::optional<bool> answer;
        bool shownAtNextStart;
    };
    const Case cases[] = {
        {"common.ok", true, true},
        {"nothing could be shown", std::nullopt, true},
        {"common.dontShowAgain or a dismissal", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a dismissal stored earlier, which would otherwise keep this case's notice from
        // being shown at all.
        stack.drive(stack.account.storage->remove(NoticesService::kUrgentDismissedKey));
        stack.useUrgentNotice(title, content);
        stack.urgentShown.clear();
        stack.urgentAnswer = c.answer;
        stack.drive(notices().showUrgentNoticeOnce());
        EXPECT_EQ(stack.urgentShown, QStringList{title + " | " + content});
        // A new service over the same storage stands for the next start. Two entries in
        // urgentShown mean the notice came back, one means the stored key held it off.
        stack.restart();
        stack.urgentAnswer = true;
        stack.drive(notices().showUrgentNoticeOnce());
        EXPECT_EQ(stack.urgentShown.size(), c.shownAtNextStart ? 2 : 1);
    }
    // The last case is the one that dismisses, so its key is still stored here and serves the
    // checks below.
    EXPECT_EQ(stack.account.storage->getString(NoticesService::kUrgentDismissedKey),
              urgentNoticeDismissalKey(title, content));

    // A changed title or content is a new notice.
    stack.urgentShown.clear();
    // First only the content differs from the dismissed notice, then only the title; either is
    // enough to give another key. Both are answered with true, so neither adds a dismissal of its
    // own.
    stack.useUrgentNotice(title, content + QStringLiteral("<p>Update: back at 03:10.</p>"));
    stack.drive(notices().showUrgentNoticeOnce());
    stack.useUrgentNotice(title + QStringLiteral(" (extended)"), content);
    stack.drive(notices().showUrgentNoticeOnce());
    EXPECT_EQ(stack.urgentShown.size(), 2);
}

// Covers two ways of having nothing to show: a configuration whose urgent notice is empty, and no
// configuration service registered at all.
TEST_F(NoticesServiceTest, WithoutAnUrgentNoticeNothingIsShown) {
    stack.useUrgentNotice(QString(), QString());
    stack.drive(notices().showUrgentNoticeOnce());
    EXPECT_TRUE(stack.urgentShown.isEmpty());
    ServiceRegistry::instance().remove<SiteConfigService>();
    stack.drive(notices().showUrgentNoticeOnce());
    EXPECT_TRUE(stack.urgentShown.isEmpty());
    // Put back because the stack's destructor removes this registration itself; the stack has kept
    // the service alive in the meantime.
    ServiceRegistry::instance().put<SiteConfigService>(stack.site);
}

}  // namespace
