/*
 * Checks how log entries and pages are read from JSON, and how the paging controllers behave over
 * them. The record tests parse literals directly and need no stack. The controller tests run a
 * refresh or a next-page task on a FundLogStack, then compare the controller's state with the
 * requests the fake service received. Failures and odd replies are queued before the task that
 * should meet them.
 */
#include "fund_log_stack.h"

#include "account/account_json.h"
#include "core/route_scope.h"
#include "support/fund_log.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
WireJson json(const char* text) {
    return parseWire(QByteArray(text));
}

TEST(FundLogRecordTest, EntriesReadTheirMembersAsTheServiceSendsThem) {
    // Numbers may come as text or with a fraction: "-1234" is read as -1234, and 3766.9 is cut to
    // 3766, not rounded to 3767.
    const BalanceLogEntry balance = BalanceLogEntry::fromJson(
        json(R"({"id": "3", "type": "order_deduct", "amount": "-1234", "balance_before": 5000, "balance_after": 3766.9,
                 "ref_type": null, "ref_id": 88, "remark": "Plan", "created_at": 1700000000})"));
    EXPECT_EQ(balance, (BalanceLogEntry{BalanceLogType::orderDeduct, -1234, 3766, QStringLiteral("Plan"), 1700000000}));
    const BalanceLogEntry bare = BalanceLogEntry::fromJson(json(R"({"type": "cashback"})"));
    // A type that is not known, null or in another letter case becomes `unknown` instead of
    // failing, so one unfamiliar entry does not cost the user the page.
    EXPECT_EQ(bare.type, BalanceLogType::unknown);
    EXPECT_EQ(bare.remark, QString());
    EXPECT_EQ(bare.createdAt, std::nullopt);
    EXPECT_EQ(BalanceLogEntry::fromJson(json(R"({"type": null})")).type, BalanceLogType::unknown);
    EXPECT_EQ(BalanceLogEntry::fromJson(json(R"({"type": "Recharge"})")).type, BalanceLogType::unknown);

    struct RefCase {
        const char* refId;
        std::optional<QString> expected;
    };
    // The reference may be a number or a text and is kept as text: 123 gives "123" and 12.5 keeps
    // its fraction. Null and an empty text both mean there is no reference.
    const RefCase refs[] = {{"123", QStringLiteral("123")},
                            {"\"\"", std::nullopt},
                            {"null", std::nullopt},
                            {"\"T-9\"", QStringLiteral("T-9")},
                            {"12.5", QStringLiteral("12.5")}};
    for (const RefCase& c : refs) {
        SCOPED_TRACE(c.refId);
        // `refId` is spliced in as raw JSON, which is why the text cases carry their own quotes.
        const CommissionLogEntry entry = CommissionLogEntry::fromJson(
            json((QByteArray(R"({"type": "withdraw", "change": -500, "trade_no": null, "ref_id": )") + c.refId + "}")
                     .constData()));
        EXPECT_EQ(entry.refId, c.expected);
        EXPECT_EQ(entry.type, CommissionLogType::withdraw);
        EXPECT_EQ(entry.tradeNo, QString());
    }

    struct RateCase {
        const char* member;
        double expected;
    };
    // A number or a numeric text is taken as the rate. A missing, null, boolean or unreadable one
    // falls back to 1.0, which leaves the traffic unscaled.
    const RateCase rates[] = {{R"("server_rate": "1.5",)", 1.5}, {R"("server_rate": "x",)", 1.0},
                              {"", 1.0},                        {R"("server_rate": 2,)", 2.0},
                              {R"("server_rate": true,)", 1.0}, {R"("server_rate": null,)", 1.0}};
    for (const RateCase& c : rates) {
        SCOPED_TRACE(c.member);
        // Each member brings its own trailing comma, so the empty case still forms valid JSON.
        const QByteArray text = QByteArray("{") + c.member + R"("u": "10", "d": 20.9})";
        const TrafficLogEntry entry = TrafficLogEntry::fromJson(parseWire(text));
        EXPECT_DOUBLE_EQ(entry.serverRate, c.expected);
        EXPECT_EQ(entry.upload, 10);
        EXPECT_EQ(entry.download, 20);
        // A missing record time reads as 0, unlike the balance entry's `createdAt`, which stays
        // empty.
        EXPECT_EQ(entry.recordAt, 0);
    }
}

TEST(FundLogRecordTest, TextMembersOfAnotherTypeFailTheWholePage) {
    // Text members are stricter than numbers: null passes, as the entries above show, but a number
    // or an object throws. One bad entry fails the page as a whole, and so does an entry that is
    // not an object.
    const char* failing[] = {R"({"data": [{"type": 3}]})", R"({"data": [{"remark": {}}]})",
                             R"({"data": [{"ref_type": 1}]})", R"({"data": [5]})"};
    for (const char* body : failing) {
        SCOPED_TRACE(body);
        EXPECT_THROW(balanceLogPageOf(json(body)), WireTypeError);
    }
    EXPECT_THROW(commissionLogPageOf(json(R"({"data": [{"trade_no": 7}]})")), WireTypeError);
    EXPECT_THROW(trafficLogPageOf(json(R"({"data": [[]]})")), WireTypeError);
}

TEST(FundLogRecordTest, TheTotalIsTheReplysNumberOrElseThePagesEntryCount) {
    struct Case {
        const char* body;
        qsizetype items;
        qint64 total;
    };
    // Only a JSON number counts as the total. The text "25" is passed over, so the page's one
    // entry gives 1, while 12.7 is cut to 12. When "data" is not a list there are no items, yet a
    // numeric total beside it is still read, giving 0 items and a total of 4.
    const Case cases[] = {
        {R"({"data": [{}, {}], "total": 25})", 2, 25},  {R"({"data": [{}, {}]})", 2, 2},
        {R"({"data": [{}], "total": "25"})", 1, 1},    {R"({"data": [{}], "total": 12.7})", 1, 12},
        {R"({"data": {"u": 1}, "total": 4})", 0, 4},   {R"({"data": "none"})", 0, 0},
        {R"({})", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const TrafficLogResult page = trafficLogPageOf(json(c.body));
        EXPECT_EQ(page.items.size(), c.items);
        EXPECT_EQ(page.total, c.total);
    }
}

class FundLogControllerTest : public ::testing::Test {
protected:
    // The stack belongs to the fixture, so it outlives the controllers, which are locals of the
    // test bodies and refer to its repositories.
    FundLogStack stack;
};

TEST_F(FundLogControllerTest, PagesThroughTheBalanceLogTenAtATimeUntilTheTotal) {
    BalanceLogController logs(stack.balance);
    stack.drive(logs.refresh());
    EXPECT_EQ(logs.status(), PageState::loaded);
    EXPECT_EQ(logs.items().size(), 10);
    EXPECT_EQ(logs.total(), FakeFundLogs::kBalanceEntries);
    EXPECT_TRUE(logs.hasMore());
    while (logs.hasMore()) stack.drive(logs.loadMore());
    EXPECT_EQ(logs.items().size(), FakeFundLogs::kBalanceEntries);
    // Four pages of ten are enough only while the seeded count lies between 31 and 40. A change of
    // `kBalanceEntries` outside that range needs new numbers here.
    EXPECT_EQ(logs.page(), 4);
    const QList<FakeJson> bodies = stack.bodiesTo(FakeFundLogs::kBalancePath);
    // This has to stop the test on a mismatch, because the loop below indexes the list.
    ASSERT_EQ(bodies.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bodies[i], (FakeJson{{"current", i + 1}, {"page_size", 10}}));
    // Nothing more: no request at all.
    stack.drive(logs.loadMore());
    EXPECT_EQ(stack.requestsTo(FakeFundLogs::kBalancePath), 4);
    // The seeded log as the service holds it, in its order.
    const FakeJson seeded = stack.fake().balanceLog(QStringLiteral("ledger@veskvpn.example"));
    for (int i = 0; i < FakeFundLogs::kBalanceEntries; ++i)
        EXPECT_EQ(logs.items()[i].amount, seeded[static_cast<std::size_t>(i)]["amount"].get<qint64>());
}

TEST_F(FundLogControllerTest, ARefreshAlwaysStartsAgainAtPageOne) {
    CommissionLogController logs(stack.commission);
    stack.drive(logs.refresh());
    stack.drive(logs.loadMore());
    // Twenty rows are loaded by now. The refresh replaces them with page one, so ten remain and
    // not thirty.
    stack.drive(logs.refresh());
    const QList<FakeJson> bodies = stack.bodiesTo(FakeFundLogs::kCommissionPath);
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_EQ(bodies[0]["current"], 1);
    EXPECT_EQ(bodies[1]["current"], 2);
    EXPECT_EQ(bodies[2]["current"], 1);
    EXPECT_EQ(logs.items().size(), 10);
    EXPECT_EQ(logs.page(), 1);
}

TEST_F(FundLogControllerTest, AReplyWithoutANumericTotalEndsThePagingAfterItsPage) {
    TrafficLogController logs(stack.traffic);
    // The total is a text, so the page's single entry sets it to 1. One row loaded of one means
    // there is nothing more, and the next call sends no request.
    stack.answerNext(FakeFundLogs::kTrafficPath, R"({"data": [{"u": 1, "d": 2, "record_at": 100}], "total": "45"})");
    stack.drive(logs.refresh());
    EXPECT_EQ(logs.total(), 1);
    EXPECT_FALSE(logs.hasMore());
    stack.drive(logs.loadMore());
    EXPECT_EQ(stack.requestsTo(FakeFundLogs::kTrafficPath), 1);
}

TEST_F(FundLogControllerTest, AFailedNextPageKeepsTheListAndAsksForTheSamePageAgain) {
    TrafficLogController logs(stack.traffic);
    stack.drive(logs.refresh());
    stack.failNext(FakeFundLogs::kTrafficPath);
    // The page number moves on only when a page arrives. After the failure it is still 1, so the
    // following call asks for page 2 again and no entries are skipped.
    stack.drive(logs.loadMore());
    EXPECT_EQ(logs.page(), 1);
    EXPECT_EQ(logs.items().size(), 10);
    EXPECT_TRUE(logs.hasMore());
    EXPECT_FALSE(logs.loadingMore());
    EXPECT_EQ(stack.toasts.shown.size(), 1);
    stack.drive(logs.loadMore());
    const QList<FakeJson> bodies = stack.bodiesTo(FakeFundLogs::kTrafficPath);
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_EQ(bodies[1]["current"], 2);
    EXPECT_EQ(bodies[2]["current"], 2);
    EXPECT_EQ(logs.page(), 2);
    EXPECT_EQ(logs.items().size(), 20);
}

TEST_F(FundLogControllerTest, AFailedFirstLoadIsAnErrorAndAFailedReloadKeepsTheRows) {
    BalanceLogController logs(stack.balance);
    stack.failNext(FakeFundLogs::kBalancePath);
    // With no rows to show, the failure becomes the page's error state with the service's message,
    // and no toast is added.
    stack.drive(logs.refresh());
    EXPECT_EQ(logs.status(), PageState::error);
    EXPECT_EQ(logs.errorMessage(), QStringLiteral("Ledger is resting"));
    EXPECT_TRUE(stack.toasts.shown.isEmpty());
    stack.drive(logs.refresh());
    ASSERT_EQ(logs.status(), PageState::loaded);
    // Now ten rows are on screen, so the same failure leaves them in place and is told by one
    // toast instead.
    stack.failNext(FakeFundLogs::kBalancePath);
    stack.drive(logs.refresh());
    EXPECT_EQ(logs.status(), PageState::loaded);
    EXPECT_EQ(logs.items().size(), 10);
    EXPECT_EQ(stack.toasts.shown.size(), 1);
}

TEST_F(FundLogControllerTest, ANextPageAskedWhilePageOneReloadsIsIgnored) {
    BalanceLogController logs(stack.balance);
    stack.drive(logs.refresh());
    // The delay keeps the reload in flight while the next page is asked for.
    stack.answerNext(FakeFundLogs::kBalancePath, R"({"data": [{"type": "recharge"}], "total": 30})", 200ms);
    // A QCoro task starts running when it is called, up to its first suspension, so the status is
    // already `loading` before anything drives it.
    QCoro::Task<> reloading = logs.refresh();
    ASSERT_EQ(logs.status(), PageState::loading);
    stack.drive(logs.loadMore());
    EXPECT_FALSE(logs.loadingMore());
    stack.drive(std::move(reloading));
    // The two requests are the first refresh and the reload; the ignored call sent none. The
    // reload's single row has replaced the ten.
    EXPECT_EQ(stack.requestsTo(FakeFundLogs::kBalancePath), 2);
    EXPECT_EQ(logs.items().size(), 1);
}

TEST_F(FundLogControllerTest, RegisteringAControllerLoadsItsFirstPage) {
    RouteScope scope;
    addFundLogRouteDependencies(scope);
    scope.enter();
    CommissionLogController& logs = ServiceRegistry::instance().get<CommissionLogController>();
    // Nothing here calls `refresh`, and the test holds no task to drive, so it waits on the status
    // instead.
    ASSERT_TRUE(stack.waitFor([&] { return logs.status() == PageState::loaded; }));
    EXPECT_EQ(logs.items().size(), 10);
    EXPECT_EQ(logs.total(), FakeFundLogs::kCommissionEntries);
}
}  // namespace
