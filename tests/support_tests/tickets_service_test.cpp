/*
 * Runs the ticket list, its unread marks and the conversation calls against a fake desk that holds
 * seeded tickets. A test queues answers, delays or failures for a path before the call that will
 * use them, then reads back the list state, the request bodies, the log and the stored marks.
 * `refresh()` drives a request to its end, while a `TaskProbe` leaves it running so that
 * overlapping calls can be checked. Time is moved by hand through the stack's clock, which the
 * retry wait and the staff answer depend on. The two record tests at the top need none of this and
 * work on parsed JSON and plain values.
 */
#include "ticket_stack.h"

#include "account/account_json.h"
#include "support/ticket.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The defaults describe a closed ticket (status 1), so a page built from them adds no open ticket
// and no unread reply. `updatedAt` is a JSON value rather than a number, which lets a caller send
// null or text as well.
FakeJson ticketJson(qint64 id, int status = 1, int replyStatus = 1, FakeJson updatedAt = 1000) {
    return {{"id", id},
            {"subject", "Subject " + std::to_string(id)},
            {"status", status},
            {"reply_status", replyStatus},
            {"updated_at", updatedAt},
            {"level", 1},
            {"created_at", 500}};
}

// A list page of tickets `first` … `first + count - 1`, with "total" when given.
FakeAnswer pageAnswer(qint64 first, int count, std::optional<FakeJson> total) {
    // A count of 0 leaves an empty array, so a page without items can still carry a total, as in
    // `pageAnswer(11, 0, 23)`.
    FakeJson items = FakeJson::array();
    for (int i = 0; i < count; ++i) items.push_back(ticketJson(first + i));
    return FakeTicketDesk::pageAnswer(std::move(items), std::move(total));
}

// Builds a record without going through JSON. An absent `updatedAt` stays absent, which the unread
// rules treat differently from a time that is marked.
Ticket ticket(qint64 id, qint64 status, qint64 replyStatus, std::optional<qint64> updatedAt) {
    Ticket made;
    made.id = id;
    made.status = status;
    made.replyStatus = replyStatus;
    made.updatedAt = updatedAt;
    return made;
}

class TicketsServiceTest : public ::testing::Test {
protected:
    // Each test gets a new fixture and therefore a new stack, so marks, queued answers and fetch
    // counts start afresh.
    void SetUp() override { stack.signIn(); }

    TicketsService& tickets() { return *stack.tickets; }
    // Returns when the refresh has ended, so the checks after it see the final list. A test that
    // needs the state in between starts the task in a `TaskProbe` instead.
    void refresh() { stack.drive(tickets().refresh()); }
    // Fake time in whole seconds, the same unit in which the marks are kept.
    qint64 now() { return stack.envelope.time->epochSeconds(); }
    QList<qint64> ids() {
        QList<qint64> found;
        for (const Ticket& held : tickets().tickets()) found << held.id;
        return found;
    }

    TicketStack stack;
};

TEST(TicketRecordTest, TicketsAndMessagesReadTheirMembersAsTheServiceSendsThem) {
    // Numbers may arrive as text ("12", "1"), and a fraction is cut rather than rounded: 900.7
    // becomes 900. `level` and `created_at` leave no trace in the expected record.
    const Ticket full = Ticket::fromJson(parseWire(QByteArray(
        R"({"id": "12", "subject": "Refund", "status": 0, "reply_status": "1", "updated_at": 900.7, "level": 2,
            "created_at": 100})")));
    EXPECT_EQ(full, (Ticket{12, QStringLiteral("Refund"), 0, 1, 900}));
    // A null subject reads as an empty string and missing states read as 0, but a null update time
    // stays absent instead of turning into 0.
    const Ticket bare = Ticket::fromJson(parseWire(QByteArray(R"({"id": 3, "subject": null, "updated_at": null})")));
    EXPECT_EQ(bare, (Ticket{3, QString(), 0, 0, std::nullopt}));
    // Null is tolerated for the subject, a value of another type is not: the number 5 makes the
    // whole record fail.
    EXPECT_THROW(Ticket::fromJson(parseWire(QByteArray(R"({"id": 3, "subject": 5})"))), WireTypeError);

    struct Case {
        const char* isMe;
        bool expected;
    };
    // True and a number equal to 1 mean the user's own message. The text "1" does not, although
    // ids and states do accept numbers sent as text.
    const Case cases[] = {{"true", true},   {"1", true},  {"1.0", true}, {"\"1\"", false},
                          {"false", false}, {"0", false}, {"2", false},  {"null", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isMe);
        // The case supplies the raw JSON value and the closing brace is added here, which is why
        // the text case carries its own escaped quotes.
        const QByteArray json = QByteArray(R"({"message": "hi", "created_at": 100, "is_me": )") + c.isMe + "}";
        const TicketMessage message = TicketMessage::fromJson(parseWire(json));
        EXPECT_EQ(message.isMe, c.expected);
        EXPECT_EQ(message.message, QStringLiteral("hi"));
        EXPECT_EQ(message.createdAt, 100);
    }
    EXPECT_EQ(TicketMessage::fromJson(parseWire(QByteArray("{}"))).createdAt, std::nullopt);
}

TEST(TicketRecordTest, TheStateLabelIsClosedFirstThenWaitingForTheUser) {
    struct Case {
        qint64 status;
        qint64 replyStatus;
        const char* key;
        TicketStatusTone tone;
    };
    // Closed is decided first, so {1, 1} is closed although a reply is waiting. After that a reply
    // status of 1 alone means the user's turn; 7 falls to the staff side just as 0 does.
    const Case cases[] = {
        {1, 1, "tickets.status.closed", TicketStatusTone::secondary},
        {1, 0, "tickets.status.closed", TicketStatusTone::secondary},
        {0, 1, "tickets.status.awaitingYou", TicketStatusTone::brand},
        {2, 1, "tickets.status.awaitingYou", TicketStatusTone::brand},
        {0, 0, "tickets.status.awaitingStaff", TicketStatusTone::accent},
        {0, 7, "tickets.status.awaitingStaff", TicketStatusTone::accent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const TicketStatusLabel label = ticketStatusLabel(ticket(1, c.status, c.replyStatus, 10));
        EXPECT_EQ(label.key, QString::fromLatin1(c.key));
        EXPECT_EQ(label.tone, c.tone);
    }
    // Status 1 is the closed one. Status 2 is not closed, and neither is a ticket that is absent.
    EXPECT_TRUE(ticketIsClosed(ticket(1, 1, 0, 10)));
    EXPECT_FALSE(ticketIsClosed(ticket(1, 2, 0, 10)));
    EXPECT_FALSE(ticketIsClosed(std::nullopt));
}

TEST_F(TicketsServiceTest, ARefreshLoadsTheFirstPageOfTheServicesTickets) {
    // Nothing is queued, so the desk answers from its seed: 10 of 23 tickets on the first page,
    // hence more to load.
    refresh();
    ASSERT_EQ(tickets().tickets().size(), 10);
    EXPECT_EQ(tickets().total(), 23);
    EXPECT_TRUE(tickets().hasMore());
    EXPECT_FALSE(tickets().loading());
    EXPECT_EQ(tickets().tickets().first().id, FakeTicketDesk::kOpenTicketId);
    EXPECT_EQ(tickets().firstOpenTicket()->id, FakeTicketDesk::kOpenTicketId);
    EXPECT_TRUE(tickets().hasUnreadReplies()) << "the open ticket's staff answer is not read yet";
    EXPECT_EQ(stack.bodiesTo(FakeTicketDesk::kFetchPath).first(), (FakeJson{{"current", 1}, {"page_size", 10}}));
}

TEST_F(TicketsServiceTest, TwoRefreshesWhileTheFirstRunsSendOneRequestAndALaterOneSendsAnother) {
    // The 200 ms delay keeps the first request in flight while the second refresh is called;
    // without it the two might not overlap.
    stack.answerNext(FakeTicketDesk::kFetchPath, pageAnswer(1, 3, 3), 200ms);
    TaskProbe<void> first(tickets().refresh());
    TaskProbe<void> second(tickets().refresh());
    EXPECT_TRUE(tickets().loading());
    // Both tasks have to finish although one request was sent: the second refresh waits on the
    // first one's result.
    ASSERT_TRUE(stack.waitFor([&] { return first.isDone() && second.isDone(); }));
    EXPECT_EQ(stack.fetches(), 1);
    EXPECT_EQ(ids(), (QList<qint64>{1, 2, 3}));
    refresh();
    EXPECT_EQ(stack.fetches(), 2) << "a finished refresh never holds the next one off";
}

TEST_F(TicketsServiceTest, AnEmptyListWhoseFetchFailsTriesOnceMoreAfterThreeSeconds) {
    // Two failures, one for the first request and one for the retry. With a single one the retry
    // would get the seeded tickets and the list would not stay empty.
    stack.failNext(FakeTicketDesk::kFetchPath, 2);
    TaskProbe<void> refreshing(tickets().refresh());
    // The log entry marks the moment the first try has failed, so the 3 s are measured from there:
    // 2999 ms must send nothing and 1 ms more must send the retry.
    ASSERT_TRUE(stack.waitFor([&] { return !stack.account.logged("[W] ticket list fail: ").isEmpty(); }));
    stack.settle();
    EXPECT_EQ(stack.fetches(), 1);
    // The list counts as loading through the whole wait, not just while a request is out.
    EXPECT_TRUE(tickets().loading());
    stack.envelope.time->advance(2999ms);
    stack.settle();
    EXPECT_EQ(stack.fetches(), 1) << "nothing before the 3 s";
    stack.envelope.time->advance(1ms);
    ASSERT_TRUE(stack.waitFor([&] { return refreshing.isDone(); }));
    EXPECT_EQ(stack.fetches(), 2);
    EXPECT_FALSE(tickets().loading());
    EXPECT_TRUE(tickets().tickets().isEmpty());
    EXPECT_EQ(stack.account.logged("ticket list fail").size(), 1) << "the second failure is silent";
    // Well past another 3 s, to show that the retry is not followed by a third request.
    stack.envelope.time->advance(10s);
    stack.settle();
    EXPECT_EQ(stack.fetches(), 2);
}

TEST_F(TicketsServiceTest, AFailureWithTicketsHeldKeepsThemAndIsNotRetried) {
    refresh();
    const QList<Ticket> held = tickets().tickets();
    // One failure is enough here, because a list that already holds tickets makes no second try.
    // The 10 s below would let a 3 s retry show up as a third fetch.
    stack.failNext(FakeTicketDesk::kFetchPath);
    refresh();
    EXPECT_EQ(stack.fetches(), 2);
    EXPECT_EQ(tickets().tickets(), held);
    EXPECT_FALSE(tickets().loading());
    stack.envelope.time->advance(10s);
    stack.settle();
    EXPECT_EQ(stack.fetches(), 2);
}

TEST_F(TicketsServiceTest, TheTotalComesFromTheAnswerOrTheItemsCount) {
    struct Case {
        const char* name;
        std::optional<FakeJson> total;
        qint64 expectedTotal;
        bool hasMore;
    };
    // A total counts when it is a number that fits 64 bits, with its fraction cut (9.8 gives 9).
    // Otherwise the 4 items stand in for it, and then nothing more is left to load. `hasMore`
    // compares the two: 4 held of 9 is more, 4 of 4 is not.
    const Case cases[] = {
        {"no total", std::nullopt, 4, false},
        {"a total that is text", FakeJson("23"), 4, false},
        {"a whole total", FakeJson(23), 23, true},
        {"a fractional total", FakeJson(9.8), 9, true},
        {"a total equal to the items", FakeJson(4), 4, false},
        {"a total too large to count", FakeJson(1e300), 4, false},
        {"a total too far below zero", FakeJson(-1e300), 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round replaces the list of the round before, so the size stays 4 instead of
        // growing.
        stack.answerNext(FakeTicketDesk::kFetchPath, pageAnswer(1, 4, c.total));
        refresh();
        EXPECT_EQ(tickets().tickets().size(), 4);
        EXPECT_EQ(tickets().total(), c.expectedTotal);
        EXPECT_EQ(tickets().hasMore(), c.hasMore);
    }
}

TEST_F(TicketsServiceTest, FurtherPagesAppendOnePageAtATime) {
    refresh();
    TaskProbe<void> first(tickets().loadMore());
    // The second call comes while page 2 is loading and ends without a request of its own, so the
    // count is 2: the refresh and one further page.
    TaskProbe<void> second(tickets().loadMore());
    EXPECT_TRUE(tickets().loadingMore());
    ASSERT_TRUE(stack.waitFor([&] { return first.isDone() && second.isDone(); }));
    EXPECT_EQ(stack.fetches(), 2) << "a page is asked only while none loads";
    EXPECT_EQ(tickets().page(), 2);
    EXPECT_EQ(tickets().tickets().size(), 20);
    // Page 3 holds the last 3 tickets. 20 + 3 reaches the total of 23, so the next call has
    // nothing to ask and the fetch count stays at 3.
    stack.drive(tickets().loadMore());
    EXPECT_EQ(tickets().tickets().size(), 23);
    EXPECT_FALSE(tickets().hasMore());
    stack.drive(tickets().loadMore());
    EXPECT_EQ(stack.fetches(), 3) << "nothing more to ask";
    QList<qint64> pages;
    for (const FakeJson& body : stack.bodiesTo(FakeTicketDesk::kFetchPath)) pages << body["current"].get<qint64>();
    EXPECT_EQ(pages, (QList<qint64>{1, 2, 3}));
}

TEST_F(TicketsServiceTest, AFailingFurtherPageShowsItsErrorAndKeepsThePage) {
    refresh();
    stack.failNext(FakeTicketDesk::kFetchPath);
    stack.drive(tickets().loadMore());
    // The page number moves on success alone. Had it already become 2 here, the next call would
    // ask for page 3 and leave out tickets 11 to 20.
    EXPECT_EQ(tickets().page(), 1);
    EXPECT_EQ(tickets().tickets().size(), 10);
    EXPECT_TRUE(tickets().hasMore());
    EXPECT_FALSE(tickets().loadingMore());
    EXPECT_EQ(stack.toasts.shown, (QStringList{"error: Desk is resting"}));
    stack.drive(tickets().loadMore());
    EXPECT_EQ(tickets().page(), 2) << "the next try asks the same page again";
}

TEST_F(TicketsServiceTest, AnEmptyPageEndsThePagingWhateverAStaleTotalPromises) {
    stack.answerNext(FakeTicketDesk::kFetchPath, pageAnswer(1, 10, 23));
    refresh();
    ASSERT_TRUE(tickets().hasMore());
    // 10 held of 23 would still promise more, so the empty page itself has to end the paging.
    // Otherwise each further call would ask for nothing again.
    stack.answerNext(FakeTicketDesk::kFetchPath, pageAnswer(11, 0, 23));
    stack.drive(tickets().loadMore());
    EXPECT_EQ(tickets().tickets().size(), 10);
    EXPECT_EQ(tickets().total(), 23) << "the total is the answer's, stale or not";
    EXPECT_FALSE(tickets().hasMore()) << "an empty page is the last one";
    stack.drive(tickets().loadMore());
    EXPECT_EQ(stack.fetches(), 2) << "nothing is asked after the empty page";
}

TEST_F(TicketsServiceTest, ARefreshWhileAFurtherPageLoadsDropsThatPage) {
    // Answers are handed out in the order of the requests, not of their arrival: page 1, page 2,
    // the late page 3, then page 1 for the refresh and page 2 after it.
    stack.answerNext(FakeTicketDesk::kFetchPath, pageAnswer(1, 10, 23));
    stack.answerNext(FakeTicketDesk::kFetchPath, pageAnswer(11, 10, 23));
    stack.answerNext(FakeTicketDesk::kFetchPath, pageAnswer(21, 3, 23), 300ms);
    stack.answerNext(FakeTicketDesk::kFetchPath, pageAnswer(1, 10, 23));
    stack.answerNext(FakeTicketDesk::kFetchPath, pageAnswer(11, 10, 23));
    refresh();
    stack.drive(tickets().loadMore());
    ASSERT_EQ(tickets().page(), 2);
    TaskProbe<void> third(tickets().loadMore());
    // The request for page 3 must be out before the refresh starts, or the refresh would take the
    // delayed answer meant for page 3.
    ASSERT_TRUE(stack.waitFor([&] { return stack.fetches() == 3; }));
    // Page 1 comes back before the late page 3 does.
    refresh();
    // The late page has now arrived. If it were appended, tickets 21 to 23 would follow ticket 10
    // and the next load would go on from page 3.
    ASSERT_TRUE(stack.waitFor([&] { return third.isDone(); }));
    stack.settle();
    QList<qint64> firstPage;
    for (qint64 id = 1; id <= 10; ++id) firstPage << id;
    EXPECT_EQ(ids(), firstPage) << "page 3 belongs to the list the refresh replaced";
    EXPECT_EQ(tickets().page(), 1);
    EXPECT_TRUE(tickets().hasMore());
    EXPECT_FALSE(tickets().loadingMore());
    stack.drive(tickets().loadMore());
    EXPECT_EQ(tickets().tickets().size(), 20);
    EXPECT_EQ(ids().mid(10, 3), (QList<qint64>{11, 12, 13})) << "tickets 11 to 20 are not skipped";
}

TEST_F(TicketsServiceTest, AFailedRefreshKeepsTheTicketsAndThePageTheyCameWith) {
    stack.answerNext(FakeTicketDesk::kFetchPath, pageAnswer(1, 10, 23));
    stack.answerNext(FakeTicketDesk::kFetchPath, pageAnswer(11, 10, 23));
    refresh();
    stack.drive(tickets().loadMore());
    // The refresh asks for page 1 again and fails. The page must stay 2: going back to 1 would
    // load tickets 11 to 20 a second time.
    stack.failNext(FakeTicketDesk::kFetchPath);
    refresh();
    EXPECT_EQ(tickets().tickets().size(), 20);
    EXPECT_EQ(tickets().page(), 2);
    EXPECT_TRUE(tickets().hasMore());
    stack.answerNext(FakeTicketDesk::kFetchPath, pageAnswer(21, 3, 23));
    stack.drive(tickets().loadMore());
    EXPECT_EQ(stack.bodiesTo(FakeTicketDesk::kFetchPath).last(), (FakeJson{{"current", 3}, {"page_size", 10}}));
    QList<qint64> all;
    for (qint64 id = 1; id <= 23; ++id) all << id;
    EXPECT_EQ(ids(), all) << "no ticket twice, none left out";
    EXPECT_FALSE(tickets().hasMore());
}

TEST_F(TicketsServiceTest, AnOpenTicketWaitingForTheUserIsUnreadUntilItsUpdateIsMarked) {
    struct Case {
        const char* name;
        qint64 status;
        qint64 replyStatus;
        std::optional<qint64> updatedAt;
        std::optional<qint64> mark;
        bool unread;
    };
    // Unread means status 0, reply status 1, and either no mark or a mark older than the update.
    // 999 against 1000 is unread, while an equal mark is read. Without an update time the missing
    // mark decides.
    const Case cases[] = {
        {"no mark", 0, 1, 1000, std::nullopt, true},
        {"an older mark", 0, 1, 1000, 999, true},
        {"the update marked", 0, 1, 1000, 1000, false},
        {"a newer mark", 0, 1, 1000, 1001, false},
        {"no update time, never opened", 0, 1, std::nullopt, std::nullopt, true},
        {"an update time of 0, never opened", 0, 1, 0, std::nullopt, true},
        {"closed, never opened", 1, 1, 1000, std::nullopt, false},
        {"closed without an update time", 1, 1, std::nullopt, std::nullopt, false},
        {"waiting for staff", 0, 0, 1000, std::nullopt, false},
        {"waiting for staff with an old mark", 0, 0, 1000, 10, false},
        {"neither open nor closed", 2, 1, 1000, std::nullopt, false},
    };
    qint64 id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own id, starting at 101, because marks stay in the service and would
        // carry over into the next case.
        ++id;
        // The mark is set by opening a ticket whose update time is the wanted mark, as `markSeen`
        // stores that time.
        if (c.mark) stack.drive(tickets().markSeen(ticket(id, 0, 1, *c.mark)));
        EXPECT_EQ(tickets().hasUnreadReply(ticket(id, c.status, c.replyStatus, c.updatedAt)), c.unread);
    }
}

TEST_F(TicketsServiceTest, OpeningATicketWithoutAnUpdateTimeMarksItNowAndItIsReadFromThen) {
    const Ticket waiting = ticket(31, 0, 1, std::nullopt);
    EXPECT_TRUE(tickets().hasUnreadReply(waiting));
    QObject context;
    int changes = 0;
    tickets().subscribeTicketChanges(&context, [&] { ++changes; });
    const int version = tickets().seenVersion();
    // With no update time to store, the mark takes the present time. From then on the ticket reads
    // as seen, since no update time can be newer than the mark.
    stack.drive(tickets().markSeen(waiting));
    EXPECT_FALSE(tickets().hasUnreadReply(waiting));
    EXPECT_EQ(tickets().seen().value(31), now());
    EXPECT_EQ(tickets().seenVersion(), version + 1);
    EXPECT_EQ(changes, 1) << "the badges follow a new mark";
    // The marks are stored as one JSON object with the ids as text keys.
    EXPECT_EQ(parseWire(stack.storedSeen().toUtf8()), (WireJson{{"31", now()}}));
}

TEST_F(TicketsServiceTest, AMarkNeverGoesBackAndAnOlderOneWritesNothing) {
    // Ticket 9 gets a far smaller mark than ticket 7 to show that marks are compared per ticket,
    // and that a write keeps the other entries.
    stack.drive(tickets().markSeen(ticket(7, 0, 1, 1000)));
    stack.drive(tickets().markSeen(ticket(9, 0, 1, 50)));
    EXPECT_EQ(parseWire(stack.storedSeen().toUtf8()), (WireJson{{"7", 1000}, {"9", 50}}));
    // What is stored now stands in for a write: an older mark must not touch it.
    stack.drive(stack.account.storage->write(TicketsService::kSeenKey, WireJson("untouched")));
    const int version = tickets().seenVersion();
    // 1000 equals the mark held, so it shows that an equal time is no news either: no write and no
    // new version.
    for (const qint64 older : {999, 1000}) {
        stack.drive(tickets().markSeen(ticket(7, 0, 1, older)));
        EXPECT_EQ(tickets().seen().value(7), 1000);
    }
    EXPECT_EQ(tickets().seenVersion(), version);
    EXPECT_EQ(stack.storedSeen(), QStringLiteral("untouched"));
}

TEST_F(TicketsServiceTest, TheStoredSeenMapLoadsItsWholeNumberIds) {
    struct Case {
        const char* name;
        const char* stored;
        TicketSeenMap expected;
        bool warns;
    };
    // Keys must be whole numbers other than 0: "x" and "0" are dropped while "-4" stays. Values
    // are cut to whole numbers, and null or an array counts as 0. Valid JSON that is no object
    // gives an empty map silently; text that does not parse gives one with a warning.
    const Case cases[] = {
        {"text values and a bad id", R"({"7": "900", "x": 5})", {{7, 900}}, false},
        {"numbers and fractions",
         R"({"12": 900, "15": 4500.9, "0": 3, "-4": 8})",
         {{12, 900}, {15, 4500}, {-4, 8}},
         false},
        {"values that are no numbers", R"({"3": null, "4": [1]})", {{3, 0}, {4, 0}}, false},
        {"not an object", R"([1, 2])", {}, false},
        {"no JSON", R"({"7": )", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew for each case, so that warnings logged by earlier cases do not matter.
        const qsizetype warnings = stack.account.logged("[W] ticket seen-state parse fail: ").size();
        stack.drive(stack.account.storage->write(TicketsService::kSeenKey, WireJson(c.stored)));
        // The map is read when the service starts, so the stored text takes effect only through a
        // restart.
        stack.restart();
        EXPECT_EQ(tickets().seen(), c.expected);
        EXPECT_EQ(tickets().seenVersion(), 0) << "the load runs before any reader";
        EXPECT_EQ(stack.account.logged("[W] ticket seen-state parse fail: ").size(), warnings + (c.warns ? 1 : 0));
    }
}

TEST_F(TicketsServiceTest, AResetDuringAFetchLeavesTheListEmptyAndForgetsTheMarks) {
    stack.drive(tickets().markSeen(ticket(7, 0, 1, 1000)));
    // The delay holds the fetch open across the reset. Its 5 tickets must not land in the emptied
    // list when they arrive.
    stack.answerNext(FakeTicketDesk::kFetchPath, pageAnswer(1, 5, 5), 300ms);
    TaskProbe<void> refreshing(tickets().refresh());
    ASSERT_TRUE(stack.waitFor([&] { return stack.fetches() == 1; }));
    const int version = tickets().seenVersion();
    // The reset clears the marks along with the list, so readers of the marks need a new version.
    // `loading` drops at once, without waiting for the request still out.
    tickets().reset();
    EXPECT_FALSE(tickets().loading());
    EXPECT_EQ(tickets().seenVersion(), version + 1);
    EXPECT_TRUE(tickets().seen().isEmpty());
    ASSERT_TRUE(stack.waitFor([&] { return refreshing.isDone(); }));
    stack.settle();
    EXPECT_TRUE(tickets().tickets().isEmpty());
    EXPECT_EQ(tickets().total(), 0);
    EXPECT_FALSE(tickets().loading());
    EXPECT_FALSE(tickets().hasMore());
    EXPECT_TRUE(stack.storedSeen().isEmpty()) << "\"tickets_seen\" is removed";
    // Had this refresh joined the old one, the count would stay 1 and the list empty. It sends its
    // own request and gets the seeded page.
    refresh();
    EXPECT_EQ(stack.fetches(), 2) << "the superseded refresh is not joined";
    EXPECT_EQ(tickets().tickets().size(), 10);
}

TEST_F(TicketsServiceTest, TheServiceRefusesASecondOpenTicketAndAnswersARepliedTicketLater) {
    // The seeded open ticket blocks a new one.
    TaskProbe<bool> refused = stack.envelope.run(stack.repository.create(1, "Second", "Another"));
    ASSERT_TRUE(refused.hasFailed());
    EXPECT_EQ(apiErrorMessage(refused.error()), QString::fromLatin1(FakeTicketDesk::kOneOpenMessage));
    // Closing the seeded ticket lifts the limit of one open ticket, so the same kind of call
    // succeeds next.
    stack.drive(stack.repository.close(FakeTicketDesk::kOpenTicketId));
    // The message comes before the subject in the arguments, as the body checked below shows.
    // Swapping the two texts would still compile.
    EXPECT_TRUE(stack.drive(stack.repository.create(2, "The app crashes", "Crash on start")));
    EXPECT_EQ(stack.bodiesTo(FakeTicketDesk::kSavePath).last(),
              (FakeJson{{"subject", "Crash on start"}, {"message", "The app crashes"}, {"level", 2}}));
    refresh();
    const Ticket created = tickets().tickets().first();
    EXPECT_EQ(created.subject, QStringLiteral("Crash on start"));
    EXPECT_EQ(created.status, 0);
    EXPECT_EQ(created.replyStatus, 0);

    // The staff answer falls due after `staffDelay`, so the fetch that follows already sees it:
    // the user's message first, the staff's second.
    stack.envelope.time->advance(stack.desk().staffDelay);
    TicketConversation answered = stack.drive(stack.repository.fetchConversation(created.id));
    ASSERT_TRUE(answered.ticket);
    EXPECT_EQ(answered.ticket->replyStatus, 1);
    EXPECT_GT(*answered.ticket->updatedAt, *created.updatedAt);
    ASSERT_EQ(answered.messages.size(), 2);
    EXPECT_TRUE(answered.messages.first().isMe);
    EXPECT_FALSE(answered.messages.last().isMe);

    // A reply from the user hands the turn back to the staff. The clock does not move by hand in
    // between, so the conversation holds 3 messages and no further staff answer.
    stack.drive(stack.repository.reply(created.id, "Still crashing"));
    EXPECT_EQ(stack.bodiesTo(FakeTicketDesk::kReplyPath).last(),
              (FakeJson{{"id", created.id}, {"message", "Still crashing"}}));
    const TicketConversation waiting = stack.drive(stack.repository.fetchConversation(created.id));
    EXPECT_EQ(waiting.ticket->replyStatus, 0);
    EXPECT_EQ(waiting.messages.size(), 3);
}

TEST_F(TicketsServiceTest, AConversationReadsItsTicketAndMessagesOrFailsOnAMessageThatIsNoObject) {
    const TicketConversation longOne = stack.drive(stack.repository.fetchConversation(FakeTicketDesk::kLongTicketId));
    ASSERT_TRUE(longOne.ticket);
    EXPECT_EQ(longOne.ticket->id, FakeTicketDesk::kLongTicketId);
    EXPECT_EQ(longOne.messages.size(), FakeTicketDesk::kLongConversation);
    // A conversation uses the same path as the list; the body with an id in place of the page
    // members tells the two apart.
    EXPECT_EQ(stack.bodiesTo(FakeTicketDesk::kFetchPath).last(), (FakeJson{{"id", FakeTicketDesk::kLongTicketId}}));

    stack.answerNext(FakeTicketDesk::kFetchPath, FakeAnswer::ok(FakeJson::array()));
    const TicketConversation empty = stack.drive(stack.repository.fetchConversation(5));
    EXPECT_FALSE(empty.ticket) << "a detail that is no object reads as none";
    EXPECT_TRUE(empty.messages.isEmpty());

    // The numeric subject makes the ticket unreadable, as in the record test, yet here the failure
    // is absorbed and the call succeeds without a ticket.
    stack.answerNext(FakeTicketDesk::kFetchPath,
                     FakeAnswer::ok(FakeJson{{"id", 5}, {"subject", 3}, {"message", FakeJson::array()}}));
    EXPECT_FALSE(stack.drive(stack.repository.fetchConversation(5)).ticket) << "an unreadable ticket is none";

    // A message that is no object is not skipped. The call fails as a whole, so a conversation
    // with a gap is not passed on as complete.
    stack.answerNext(FakeTicketDesk::kFetchPath,
                     FakeAnswer::ok(FakeJson{{"id", 5}, {"message", FakeJson::array({1})}}));
    EXPECT_TRUE(stack.envelope.failure<WireTypeError>(stack.repository.fetchConversation(5)).has_value());
}

}  // namespace
