/*
 * Runs the same four paging tests over seven lists of the client, each against a fake service that
 * answers with numbered rows. A table entry says how to make a wire row from a number and how to
 * build the list, whose keys function turns the rows it holds back into those numbers, so a test
 * can compare them with a plain range. The fixture queues one-shot answers for the list's path,
 * drives refresh and loadMore, then checks the keys, the pager and the requests sent. Answers must
 * be queued in the order the list will ask for them.
 */
#include "account/account_stack.h"
#include "api/api_errors.h"
#include "core/neighbour_services.h"
#include "core/pager.h"
#include "referral/activity_api.h"
#include "referral/activity_repository.h"
#include "referral/activity_rewards_controller.h"
#include "referral/invite_api.h"
#include "referral/invite_controller.h"
#include "referral/invite_repository.h"
#include "shop/order_api.h"
#include "shop/order_list_controller.h"
#include "shop/shop_repository.h"
#include "support/fund_log_api.h"
#include "support/fund_log_controllers.h"
#include "support/fund_log_repository.h"
#include "support/recording_toasts.h"
#include "support/task_runner.h"
#include "support/ticket_api.h"
#include "support/ticket_repository.h"
#include "support/tickets_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

using namespace std::chrono_literals;

namespace {

// Every paged list of the client over its own request, as the start-up
// table wires it, against the fake service with a signed-in session.
class PagedListsStack {
public:
    // Members are initialised in declaration order: the account first, then the reference into it,
    // then each API before the repository built on it. Moving a declaration below would change
    // that order whatever this list says.
    PagedListsStack()
        : envelope(account.envelope),
          orderApi(*envelope.api),
          shop(orderApi),
          activityApi(*envelope.api),
          activities(activityApi),
          inviteApi(*envelope.api),
          invites(inviteApi),
          ticketApi(*envelope.api),
          tickets(ticketApi),
          balanceApi(*envelope.api),
          commissionApi(*envelope.api),
          statApi(*envelope.api),
          balance(balanceApi),
          commission(commissionApi),
          traffic(statApi) {
        // Installed through a static call, so it is not tied to this object's lifetime; the
        // destructor resets the services for the next test.
        NeighbourServices::setErrorMessage([](const std::exception_ptr& error) { return apiErrorMessage(error); });
        account.signIn(QStringLiteral("pages@veskvpn.example"));
    }
    ~PagedListsStack() {
        // The destructor body runs before any member is destroyed, so work still pending is
        // drained while the repositories and APIs exist.
        account.drain();
        NeighbourServices::resetForTesting();
    }
    // A copy's envelope reference would still point into the account of the stack it was copied
    // from.
    PagedListsStack(const PagedListsStack&) = delete;
    PagedListsStack& operator=(const PagedListsStack&) = delete;

    // Declared first, and so destroyed last, because the envelope reference and the APIs are made
    // from it.
    AccountStack account;
    EnvelopeStack& envelope;
    RecordingToasts toasts;
    OrderApi orderApi;
    ShopRepository shop;
    ActivityApi activityApi;
    ActivityRepository activities;
    InviteApi inviteApi;
    InviteRepository invites;
    TicketApi ticketApi;
    TicketRepository tickets;
    BalanceLogApi balanceApi;
    CommissionLogApi commissionApi;
    StatApi statApi;
    BalanceLogRepository balance;
    CommissionLogRepository commission;
    TrafficLogRepository traffic;
};

// One list as the table drives it: its owner, its two operations, the key
// of each row it holds (the number its row was made from) and its pager.
struct PagedListUnderTest {
    // Keeps the list alive for the functions below, which capture a raw pointer to it. They must
    // not be called once this is released.
    std::shared_ptr<QObject> owner;
    std::function<QCoro::Task<>()> refresh;
    std::function<QCoro::Task<>()> loadMore;
    std::function<QList<qint64>()> keys;
    // Points into the owner, and is null until the table's make function has filled the struct.
    const PagerBase* pager = nullptr;
};

struct PagedListCase {
    const char* name;
    // Used both to queue the fake's answers and to pick out the requests the list sent.
    const char* path;
    // The wire row that carries `key`.
    std::function<FakeJson(qint64 key)> row;
    // Takes the stack of the running test, so each test builds a list of its own and no rows carry
    // over.
    std::function<PagedListUnderTest(PagedListsStack&)> make;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in messages; a struct
// without a printer is shown as raw bytes.
void PrintTo(const PagedListCase& list, std::ostream* out) {
    *out << list.name;
}

// A list whose owner is a PagedLoadableController; `key` reads a row.
template <typename Controller, typename Key>
PagedListUnderTest controllerList(std::shared_ptr<Controller> list, Key key) {
    // The functions capture this plain pointer, and the shared pointer returned as the owner is
    // what keeps it valid.
    Controller* held = list.get();
    return {list, [held] { return held->refresh(); }, [held] { return held->loadMore(); },
            [held, key] {
                // Collected anew on each call, so a test sees the rows held at that moment, in the
                // list's order.
                QList<qint64> keys;
                for (const auto& item : held->items()) keys << key(item);
                return keys;
            },
            &held->pager()};
}

const QList<PagedListCase>& pagedListCases() {
    static const QList<PagedListCase> cases = {
        {"tickets", TicketApi::kFetchPath,
         [](qint64 key) {
             return FakeJson{{"id", key}, {"subject", "Subject"}, {"status", 1}, {"updated_at", 900}};
         },
         [](PagedListsStack& stack) {
             // Wired by hand because the rows are read through tickets(), while controllerList
             // expects items().
             auto service = std::make_shared<TicketsService>(stack.tickets, *stack.account.storage);
             TicketsService* held = service.get();
             return PagedListUnderTest{service, [held] { return held->refresh(); }, [held] { return held->loadMore(); },
                                       [held] {
                                           QList<qint64> keys;
                                           for (const Ticket& ticket : held->tickets()) keys << ticket.id;
                                           return keys;
                                       },
                                       &held->pager()};
         }},
        {"orders", OrderApi::kFetchPath,
         [](qint64 key) {
             // An order is known by a text, so the key is packed into it: 12 goes out as "T12",
             // and the reader below drops the first character and parses 12 again.
             return FakeJson{{"trade_no", "T" + std::to_string(key)}, {"total_amount", 100}, {"status", 3}};
         },
         [](PagedListsStack& stack) {
             return controllerList(std::make_shared<OrderListController>(stack.shop),
                                   [](const Order& order) { return order.tradeNo.mid(1).toLongLong(); });
         }},
        {"activity rewards", ActivityApi::kGrantsPath,
         [](qint64 key) {
             return FakeJson{{"id", key}, {"status", 1}};
         },
         [](PagedListsStack& stack) {
             return controllerList(std::make_shared<ActivityRewardsController>(stack.activities),
                                   [](const ActivityGrant& grant) { return grant.id; });
         }},
        {"invite commissions", InviteApi::kDetailsPath,
         [](qint64 key) {
             // The row has no id field, so the amount doubles as the key.
             return FakeJson{{"invite_code", "ABCD"}, {"get_amount", key}, {"created_at", 900}};
         },
         [](PagedListsStack& stack) {
             auto invite = std::make_shared<InviteController>(stack.invites, stack.account.userRepository);
             InviteController* held = invite.get();
             // Here the rows come from details() and the pager from detailsPager(), which is why
             // controllerList does not fit.
             return PagedListUnderTest{invite, [held] { return held->refresh(); }, [held] { return held->loadMore(); },
                                       [held] {
                                           QList<qint64> keys;
                                           for (const InviteDetail& detail : held->details()) keys << detail.getAmount;
                                           return keys;
                                       },
                                       &held->detailsPager()};
         }},
        {"balance log", BalanceLogApi::kPath,
         [](qint64 key) {
             return FakeJson{{"type", "recharge"}, {"amount", key}, {"balance_after", key}};
         },
         [](PagedListsStack& stack) {
             return controllerList(std::make_shared<BalanceLogController>(stack.balance),
                                   [](const BalanceLogEntry& entry) { return entry.amount; });
         }},
        {"commission log", CommissionLogApi::kPath,
         [](qint64 key) {
             // All rows share one trade number and differ in the change alone, so a list that
             // merged rows by trade number would fail the key checks.
             return FakeJson{{"type", "earn"}, {"change", key}, {"trade_no", "T1"}};
         },
         [](PagedListsStack& stack) {
             return controllerList(std::make_shared<CommissionLogController>(stack.commission),
                                   [](const CommissionLogEntry& entry) { return entry.change; });
         }},
        {"traffic log", StatApi::kTrafficLogPath,
         [](qint64 key) {
             // The upload is the key; the rows share the same time, so they cannot be told apart
             // by it.
             return FakeJson{{"u", key}, {"d", 0}, {"record_at", 86400}};
         },
         [](PagedListsStack& stack) {
             return controllerList(std::make_shared<TrafficLogController>(stack.traffic),
                                   [](const TrafficLogEntry& entry) { return entry.upload; });
         }},
    };
    return cases;
}

// Both ends are included: keyRange(1, 3) gives 1, 2, 3. A last key below the first gives an empty
// list.
QList<qint64> keyRange(qint64 first, qint64 last) {
    QList<qint64> keys;
    for (qint64 key = first; key <= last; ++key) keys << key;
    return keys;
}

class PagedListsTest : public ::testing::TestWithParam<PagedListCase> {
protected:
    void SetUp() override { list = GetParam().make(stack); }
    // Releases the list while the stack it was built on is still whole. The member order below,
    // stack before list, keeps to the same rule.
    void TearDown() override { list = {}; }

    // The next request to the list's path answers rows `first` … `first +
    // count - 1` with "total", `delay` late (real time).
    void answerPage(qint64 first, int count, qint64 total, std::chrono::milliseconds delay = 0ms) {
        // An explicit array, so that a count of 0 still sends a list, one without rows. For
        // example, first 11 and count 3 send rows 11, 12 and 13.
        FakeJson rows = FakeJson::array();
        for (int i = 0; i < count; ++i) rows.push_back(GetParam().row(first + i));
        FakeAnswer answer = FakeAnswer::json(FakeJson{{"data", rows}, {"total", total}});
        answer.delay = delay;
        // The page number is not part of the answer's address: whichever request to the path comes
        // next receives it. The final 1 limits it to one request.
        stack.envelope.service.setAnswer(QString::fromLatin1(GetParam().path), std::move(answer), 1);
    }
    // Takes its place in the same queue as the pages, so it must be called just before the
    // operation that is meant to fail.
    void failNext() {
        stack.envelope.service.setAnswer(QString::fromLatin1(GetParam().path),
                                         FakeAnswer::error(503, QStringLiteral("APP_BUSY"), QStringLiteral("Busy")), 1);
    }
    int fetches() const { return static_cast<int>(stack.envelope.requestsTo(GetParam().path).size()); }
    // Reads the page number each request carried in "current"; a refresh followed by one loadMore
    // gives 1, 2.
    QList<qint64> pagesAsked() const {
        QList<qint64> pages;
        for (const FakeRequest& request : stack.envelope.requestsTo(GetParam().path))
            pages << request.opened["current"].get<qint64>();
        return pages;
    }
    // Calls the operation here and hands its task to the account to run. The tests check the list
    // right after this returns, so they rely on the operation being over by then.
    void drive(std::function<QCoro::Task<>()> operation) { stack.account.drive(operation()); }

    PagedListsStack stack;
    PagedListUnderTest list;
};

}  // namespace

// The total of 1000 stays far above the 10 rows received, so only the empty second page can tell
// the list to stop.
TEST_P(PagedListsTest, AnEmptyPageEndsTheListWhateverAStaleTotalPromises) {
    answerPage(1, 10, 1000);
    answerPage(11, 0, 1000);
    drive(list.refresh);
    ASSERT_TRUE(list.pager->hasMore());
    drive(list.loadMore);
    EXPECT_EQ(list.keys(), keyRange(1, 10));
    EXPECT_FALSE(list.pager->hasMore());
    // Must return without a request. No third answer is queued, and the pages asked stay 1 and 2.
    drive(list.loadMore);
    EXPECT_EQ(pagesAsked(), (QList<qint64>{1, 2})) << "nothing after the empty page";
}

// Ten rows and then three reach the total of 13, so the list ends without having to ask for an
// empty page.
TEST_P(PagedListsTest, TheLastPageByTheTotalEndsTheList) {
    answerPage(1, 10, 13);
    answerPage(11, 3, 13);
    drive(list.refresh);
    drive(list.loadMore);
    EXPECT_EQ(list.keys(), keyRange(1, 13));
    EXPECT_FALSE(list.pager->hasMore());
    drive(list.loadMore);
    EXPECT_EQ(fetches(), 2);
}

TEST_P(PagedListsTest, ARefreshWhileANextPageLoadsDropsThatPageAndSkipsNoRows) {
    answerPage(1, 10, 23);
    answerPage(11, 10, 23);
    // Held back for 300 ms so that the refresh, whose answer comes without delay, can finish while
    // this page is on its way.
    answerPage(21, 3, 23, 300ms);
    answerPage(1, 10, 23);
    answerPage(11, 10, 23);
    drive(list.refresh);
    drive(list.loadMore);
    // Started but not driven to its end, which leaves the third request open during the refresh.
    TaskProbe<void> third(list.loadMore());
    // The refresh may start only after the third request has arrived; otherwise it could be the
    // one to receive the late answer queued for page 3.
    ASSERT_TRUE(stack.account.waitFor([&] { return fetches() == 3; }));
    drive(list.refresh);
    ASSERT_TRUE(stack.account.waitFor([&] { return third.isDone(); }));
    // Lets remaining work run, so that a late page wrongly added to the list would show up in the
    // checks below.
    stack.account.settle();
    EXPECT_EQ(list.keys(), keyRange(1, 10)) << "page 3 belonged to the rows the refresh replaced";
    EXPECT_EQ(list.pager->page(), 1);
    EXPECT_FALSE(list.pager->loadingMore());
    EXPECT_TRUE(list.pager->hasMore());
    // The pager is back on page 1, so this asks for page 2 and brings rows 11 to 20. Had the
    // dropped page moved the counter on, those rows would be skipped.
    drive(list.loadMore);
    EXPECT_EQ(list.keys(), keyRange(1, 20));
}

// Replacing rows and resetting the page must both wait for a successful answer. If the failure
// reset only the page to 1, the next loadMore would fetch rows 11 to 20 a second time.
TEST_P(PagedListsTest, AFailedRefreshKeepsTheRowsAndThePageTheyCameWith) {
    answerPage(1, 10, 23);
    answerPage(11, 10, 23);
    drive(list.refresh);
    drive(list.loadMore);
    failNext();
    drive(list.refresh);
    EXPECT_EQ(list.keys(), keyRange(1, 20));
    EXPECT_EQ(list.pager->page(), 2);
    EXPECT_TRUE(list.pager->hasMore());
    answerPage(21, 3, 23);
    drive(list.loadMore);
    // The page stayed at 2, so the next request is for page 3, whose three rows complete the total
    // of 23.
    EXPECT_EQ(pagesAsked().last(), 3);
    EXPECT_EQ(list.keys(), keyRange(1, 23)) << "no row twice, none left out";
    EXPECT_FALSE(list.pager->hasMore());
}

// Four tests over seven cases make 28 runs, and a new entry in the table joins them without
// further code.
INSTANTIATE_TEST_SUITE_P(EveryList, PagedListsTest, ::testing::ValuesIn(pagedListCases()),
                         [](const ::testing::TestParamInfo<PagedListCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "activity rewards" becomes "activity_rewards". The names must also
                             // differ from one another.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });
