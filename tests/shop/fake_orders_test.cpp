/*
 * Drives the fake shop's order endpoints with hand-built requests and compares the answers with
 * the order history behind them. A request goes through the fixture's post or get into
 * shop.answer, while history() reaches the same orders directly, so a test can edit an order and
 * then ask for it as a client would. Shop and accounts read one clock, the fixture's now, and
 * adding seconds to it moves a paid order on to completed. The last test follows paid orders
 * through to the balance and plan of the demo account.
 */
#include "fake_accounts.h"
#include "fake_shop.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {
constexpr qint64 kOrdersNow = 1'750'000'000;
// Links in the answers are expected to start with this text, so the tests cut off kBase.size()
// characters to get back to a path they can request.
const QString kBase = QStringLiteral("https://127.0.0.2:41234");

// Splits "/pay/1?o=2" into the path "/pay/1" and the query "o=2"; without a question mark the
// query stays unset. An empty token leaves the Authorization header out altogether, which is how a
// test asks as a signed-out client. A nullopt body sends no bytes, whereas an empty object sends
// "{}".
FakeRequest orderRequest(const char* method, const QString& path, std::optional<FakeJson> body,
                         const char* token = "sess_forged") {
    FakeRequest request;
    request.method = QString::fromLatin1(method);
    request.endpoint = kBase;
    const qsizetype query = path.indexOf(u'?');
    request.path = query < 0 ? path : path.left(query);
    if (query >= 0) request.query = path.mid(query + 1);
    if (*token) request.headers.append({QByteArray("Authorization"), QByteArray(token)});
    if (body) {
        // The text needs a name of its own: QByteArray copies from the pointer, which must still
        // be valid while it does.
        const std::string text = body->dump();
        request.body = QByteArray(text.data(), qsizetype(text.size()));
    }
    return request;
}

// Parses the whole body instead of taking the answer's data, for the members that stand beside
// "data", such as "total" and "type".
FakeJson topLevel(const FakeAnswer& answer) {
    const QByteArray body = answer.body();
    return FakeJson::parse(body.begin(), body.end());
}

// The fake's orders half as the client meets it, on a clock the test moves.
class FakeOrdersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both clocks read the member now at the time of the call, so a later change to it reaches
        // the shop and the accounts together.
        shop.setClock([this] { return now; });
        accounts.setClock([this] { return now; });
    }
    // Dereferences the optional answer unchecked, so the path must be one the shop serves; get
    // hands the optional on for the tests that check it.
    FakeAnswer post(const char* path, std::optional<FakeJson> body, const char* token = "sess_forged") {
        return *shop.answer(orderRequest("POST", QString::fromLatin1(path), std::move(body), token));
    }
    std::optional<FakeAnswer> get(const QString& path) { return shop.answer(orderRequest("GET", path, std::nullopt)); }
    // A reference to the live list of the demo account: writing to an element changes what the
    // endpoints answer, and inserting at the front shifts the indexes tradeNoAt uses.
    FakeJson& history() { return orders().orders(accounts.demoAccount().email); }
    FakeOrders& orders() { return shop.orders(); }
    std::string tradeNoAt(int index) { return history()[std::size_t(index)]["trade_no"].get<std::string>(); }
    // Asks through the check endpoint and expects a number, so it can't be used while
    // check.statusAsText is on or while the endpoint is set to fail.
    qint64 statusOf(const std::string& tradeNo) {
        return post(FakeOrders::kCheckPath, FakeJson{{"trade_no", tradeNo}}).data->get<qint64>();
    }

    qint64 now = kOrdersNow;
    // Must stay above shop: members are built in the order they are declared, and shop is built
    // from accounts.
    FakeAccounts accounts;
    FakeShop shop{accounts};
};
}  // namespace

TEST_F(FakeOrdersTest, TheListWantsItsPageAndPutsTheTotalBesideTheData) {
    // One way to be wrong per row: no body, no members, a missing page size, page 0, a page sent
    // as text, a page size other than 10, and a member the endpoint doesn't know.
    const std::optional<FakeJson> refused[] = {
        std::nullopt,
        FakeJson::object(),
        FakeJson{{"current", 1}},
        FakeJson{{"current", 0}, {"page_size", 10}},
        FakeJson{{"current", "1"}, {"page_size", 10}},
        FakeJson{{"current", 1}, {"page_size", 20}},
        FakeJson{{"current", 1}, {"page_size", 10}, {"status", 0}},
    };
    for (const std::optional<FakeJson>& body : refused)
        EXPECT_EQ(post(FakeOrders::kFetchPath, body).status, 422) << (body ? body->dump() : "no body");
    EXPECT_EQ(post(FakeOrders::kFetchPath, FakeJson{{"current", 1}, {"page_size", 10}}, "").status, 401);

    std::vector<std::size_t> sizes;
    // Page 3 holds the remainder and page 4 lies past the end, which gives an empty list and not
    // an error. The total is the same on all four pages.
    for (int page = 1; page <= 4; ++page) {
        const FakeJson body = topLevel(post(FakeOrders::kFetchPath, FakeJson{{"current", page}, {"page_size", 10}}));
        EXPECT_EQ(body["total"], FakeOrders::kSeededOrders);
        sizes.push_back(body["data"].size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{10, 10, 3, 0}));
}

TEST_F(FakeOrdersTest, TheHistoryHoldsEveryStatusCategoryAndTopUpShape) {
    std::set<int> statuses;
    std::set<std::string> periods;
    // Each flag turns true once some order has that shape and stays true, so the order of the
    // history doesn't matter.
    bool bonus = false, oldBonus = false, credited = false, pendingDeadline = false, pastDeadline = false;
    bool nameless = false, balance = false;
    for (const FakeJson& order : history()) {
        statuses.insert(order["status"].get<int>());
        periods.insert(order["period"].get<std::string>());
        bonus = bonus || order.contains("bonus");
        oldBonus = oldBonus || order.contains("bounus");
        // The key is looked for before it is read, because order is const here and reading can't
        // add a missing member.
        credited = credited || (order.contains("get_amount") && order["get_amount"] > order["total_amount"]);
        // Only pending orders count. The conditional picks one of the two flags and the assignment
        // sets it; a deadline equal to kOrdersNow would count as past.
        if (order["status"] == 0 && order["expires_at"].is_number()) {
            (order["expires_at"].get<qint64>() > kOrdersNow ? pendingDeadline : pastDeadline) = true;
        }
        nameless = nameless || order["plan"].is_null();
        balance = balance || order["balance_amount"].is_number();
    }
    EXPECT_EQ(statuses, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(periods.contains("deposit") && periods.contains("reset_price") && periods.contains("year_price"));
    EXPECT_TRUE(bonus && oldBonus && credited && pendingDeadline && pastDeadline && nameless && balance);
    // Compares addresses, not contents: two accounts with equal orders would still have to keep
    // separate lists.
    EXPECT_NE(&history(), &orders().orders(QStringLiteral("other@veskvpn.example"))) << "each account its own";
}

// A seeded top-up credited what the top-up ladder promises for its amount,
// read as the client reads an order ("bonus", else "bounus").
TEST_F(FakeOrdersTest, SeededTopUpsCreditWhatTheLadderPromises) {
    int topUps = 0;
    for (const FakeJson& order : history()) {
        if (order["period"] != "deposit") continue;
        SCOPED_TRACE(order.dump());
        ++topUps;
        const qint64 amount = order["total_amount"].get<qint64>();
        const qint64 promised = FakeShop::depositBonus(FakeShop::defaultDepositTiers(), amount);
        // A "bonus" that is present but null falls through to "bounus". With neither key the value
        // is null and counts as 0, so such an order passes only if the ladder promises nothing for
        // its amount.
        const FakeJson bonus = order.contains("bonus") && !order["bonus"].is_null() ? order["bonus"]
                                                                                    : order.value("bounus", FakeJson());
        EXPECT_EQ(bonus.is_number() ? bonus.get<qint64>() : 0, promised);
        if (order.contains("get_amount")) {
            EXPECT_EQ(order["get_amount"], amount + promised);
        }
    }
    // Keeps the loop from passing without having compared anything, should the history lose its
    // top-ups.
    EXPECT_GE(topUps, 5);
}

TEST_F(FakeOrdersTest, TheMethodsHaveEveryFeeShapeServedIconsAndTheChannelTheClientLeavesOut) {
    // The amount has to be a number: "100" as text is refused.
    EXPECT_EQ(post(FakeOrders::kPaymentMethodsPath, FakeJson{{"amount", "100"}}).status, 422);
    EXPECT_EQ(post(FakeOrders::kPaymentMethodsPath, FakeJson::object()).status, 200) << "the sealed form of no body";
    const FakeJson methods = *post(FakeOrders::kPaymentMethodsPath, FakeJson{{"amount", 16800}}).data;
    bool percent = false, fixed = false, both = false, cached = false, uncached = false, excluded = false;
    for (const FakeJson& method : methods) {
        // The percentage may be something other than a number, so its type is tested before its
        // size. A method with both fees sets only both, never percent or fixed.
        const bool hasPercent = method["handling_fee_percent"].is_number() && method["handling_fee_percent"] > 0;
        const bool hasFixed = method["handling_fee_fixed"] > 0;
        percent = percent || (hasPercent && !hasFixed);
        fixed = fixed || (hasFixed && !hasPercent);
        both = both || (hasPercent && hasFixed);
        // The switch comes in several spellings: 1 and true mean on, false and the text "0" mean
        // off. One of each pair has to appear.
        cached = cached || method["client_cache"] == 1 || method["client_cache"] == true;
        uncached = uncached || method["client_cache"] == false || method["client_cache"] == "0";
        excluded = excluded || method["payment"] == "StripeCredit";
        const std::string icon = method["icon"].get<std::string>();
        // Icons that aren't links are passed over; the others must be served by the shop itself as
        // PNG images.
        if (icon.find("http") != 0) continue;
        const QString path = QString::fromStdString(icon).mid(kBase.size());
        const std::optional<FakeAnswer> image = get(path);
        ASSERT_TRUE(image.has_value()) << icon;
        EXPECT_EQ(image->status, 200);
        EXPECT_EQ(image->contentType, QByteArray("image/png"));
    }
    EXPECT_TRUE(percent && fixed && both && cached && uncached && excluded);
}

TEST_F(FakeOrdersTest, ACheckoutAnswersItsTypeAtTheTopLevelWithALinkToThePaymentPage) {
    // The newest seeded order is pending. Refused and repeated checkouts leave it so, which lets
    // one order serve all the calls below.
    const std::string pending = tradeNoAt(0);
    EXPECT_EQ(post(FakeOrders::kCheckoutPath, FakeJson{{"trade_no", pending}}).status, 422);
    EXPECT_EQ(post(FakeOrders::kCheckoutPath, FakeJson{{"trade_no", pending}, {"method", 5}}).status, 422)
        << "the left-out channel does not pay";
    EXPECT_EQ(post(FakeOrders::kCheckoutPath, FakeJson{{"trade_no", pending}, {"method", 0}}).status, 422)
        << "the balance does not cover it";
    EXPECT_EQ(post(FakeOrders::kCheckoutPath, FakeJson{{"trade_no", "nope"}, {"method", 1}}).status, 404);
    // Pairs of method id and expected answer type: methods 1 and 2 give type 0, method 3 gives 1
    // and method 4 gives 2.
    const std::pair<int, int> types[] = {{1, 0}, {2, 0}, {3, 1}, {4, 2}};
    for (const auto& [method, type] : types) {
        const FakeJson answer =
            topLevel(post(FakeOrders::kCheckoutPath, FakeJson{{"trade_no", pending}, {"method", method}}));
        EXPECT_EQ(answer["type"], type) << method;
        // rfind with position 0 can only match at the very start, so a result of 0 means the link
        // begins with the prefix.
        EXPECT_EQ(answer["data"].get<std::string>().rfind(kBase.toStdString() + FakeOrders::kPayPagePrefix, 0), 0u);
    }

    // A covered order pays from the balance, whatever the method.
    history()[1]["total_amount"] = 0;
    const FakeJson covered =
        topLevel(post(FakeOrders::kCheckoutPath, FakeJson{{"trade_no", tradeNoAt(1)}, {"method", 0}}));
    EXPECT_EQ(covered["type"], -1);
    EXPECT_EQ(statusOf(tradeNoAt(1)), 1);
}

TEST_F(FakeOrdersTest, ThePaymentPageMarksTheOrderPaidAndTheStatusMovesOnToCompleted) {
    const std::string pending = tradeNoAt(0);
    const QString link = QString::fromStdString(
        topLevel(post(FakeOrders::kCheckoutPath, FakeJson{{"trade_no", pending}, {"method", 3}}))["data"]);
    // Looking at the page must not pay: the status is still 0 afterwards.
    const std::optional<FakeAnswer> page = get(link.mid(kBase.size()));
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(page->rawBody->contains("Pay now"));
    EXPECT_EQ(statusOf(pending), 0) << "pending until paid";

    // Drops the query first, then the base, and appends the confirm step, so "<base>/pay/1?o=2"
    // becomes "/pay/1/confirm".
    const QString confirm = link.left(link.indexOf(u'?')).mid(kBase.size()) + QStringLiteral("/confirm");
    // This request is what pays the order; the assertion alone would not need it.
    ASSERT_TRUE(get(confirm).has_value());
    EXPECT_EQ(statusOf(pending), 1);
    EXPECT_TRUE((*post(FakeOrders::kDetailPath, FakeJson{{"trade_no", pending}}).data)["paid_at"].is_number());
    // Tests both sides of the limit: one second short the order is still at 1, and at exactly
    // kProvisioningSeconds it is at 3.
    now += FakeOrders::kProvisioningSeconds - 1;
    EXPECT_EQ(statusOf(pending), 1) << "provisioning for a few seconds";
    now += 1;
    EXPECT_EQ(statusOf(pending), 3);
    EXPECT_FALSE(orders().markPaid(QString::fromStdString(pending))) << "only a pending order is paid";
}

TEST_F(FakeOrdersTest, TheSwitchesForceAStatusItsTextHttpErrorsAndARefusedCancel) {
    const std::string pending = tradeNoAt(0);
    // The count is used up by the requests: two fail with 502 and the third is answered normally.
    orders().check.failNext = 2;
    orders().check.errorStatus = 502;
    EXPECT_EQ(post(FakeOrders::kCheckPath, FakeJson{{"trade_no", pending}}).status, 502);
    EXPECT_EQ(post(FakeOrders::kCheckPath, FakeJson{{"trade_no", pending}}).status, 502);
    EXPECT_EQ(post(FakeOrders::kCheckPath, FakeJson{{"trade_no", pending}}).status, 200);

    orders().check.statusAsText = true;
    EXPECT_EQ(*post(FakeOrders::kCheckPath, FakeJson{{"trade_no", pending}}).data, "0");
    // Switched off before the next statusOf, which reads a number and can't take the text "0".
    orders().check.statusAsText = false;
    orders().check.forcedStatus = 4;
    EXPECT_EQ(statusOf(pending), 4);
    EXPECT_EQ((*post(FakeOrders::kDetailPath, FakeJson{{"trade_no", pending}}).data)["status"], 4)
        << "the detail says the same";
    // Clears the forced status too; otherwise the checks of the other order below would read 4
    // instead of its own status.
    orders().check = {};

    const std::string other = tradeNoAt(1);
    orders().cancelRefuses = true;
    // A refusal is an ordinary answer whose data is false, not an HTTP error, and the order stays
    // pending.
    EXPECT_EQ(*post(FakeOrders::kCancelPath, FakeJson{{"trade_no", other}}).data, false);
    EXPECT_EQ(statusOf(other), 0);
    orders().cancelRefuses = false;
    EXPECT_EQ(*post(FakeOrders::kCancelPath, FakeJson{{"trade_no", other}}).data, true);
    EXPECT_EQ(statusOf(other), 2);
    EXPECT_EQ(post(FakeOrders::kCancelPath, FakeJson{{"trade_no", other}, {"reason", "x"}}).status, 422);
}

// Pays one order per row and compares the account before payment, during provisioning and after
// completion. The rows share one account and one clock, so each starts from what the row before it
// left: the reset pack and the renewal need plan 3 to be running, and the row that changes to plan
// 1 therefore comes last.
TEST_F(FakeOrdersTest, ACompletedOrderIsAppliedToItsAccountOnce) {
    using Account = FakeAccounts::Account;
    constexpr qint64 kDay = 86'400;
    struct Case {
        const char* name;
        FakeJson order;
        // Gets a copy of the account from before the payment and the live account after
        // completion.
        std::function<void(const Account& before, const Account& after)> check;
    };
    const FakeJson null;
    // The first deposit adds 10000 + 500 = 10500. The second names its credited amount, and 5200
    // wins over the sum 5000 + 100 = 5100.
    const Case cases[] = {
        {"deposit with the older bonus key",
         {{"period", "deposit"}, {"plan_id", null}, {"total_amount", 10000}, {"bounus", 500}},
         [](const Account& before, const Account& after) { EXPECT_EQ(after.balance, before.balance + 10500); }},
        {"deposit with its credited amount",
         {{"period", "deposit"}, {"plan_id", null}, {"total_amount", 5000}, {"bonus", 100}, {"get_amount", 5200}},
         [](const Account& before, const Account& after) { EXPECT_EQ(after.balance, before.balance + 5200); }},
        {"reset pack",
         {{"period", "reset_price"}, {"plan_id", 3}, {"total_amount", 1500}},
         [](const Account& before, const Account& after) {
             EXPECT_EQ(after.plan.upload, 0);
             EXPECT_EQ(after.plan.download, 0);
             EXPECT_EQ(after.plan.endsAfterStart, before.plan.endsAfterStart);
             EXPECT_EQ(after.balance, before.balance);
         }},
        {"renewal of the running plan",
         {{"period", "month_price"}, {"plan_id", 3}, {"total_amount", 1800}},
         [](const Account& before, const Account& after) {
             // A renewal adds its 30 days to the existing end, so time already paid for isn't
             // lost.
             EXPECT_EQ(after.plan.endsAfterStart, before.plan.endsAfterStart + 30 * kDay);
             EXPECT_EQ(after.plan.download, before.plan.download) << "a renewal keeps the traffic used";
             EXPECT_EQ(after.plan.allowance, before.plan.allowance);
         }},
        {"another plan",
         {{"period", "year_price"}, {"plan_id", 1}, {"total_amount", 9600}},
         [this](const Account&, const Account& after) {
             EXPECT_TRUE(after.subscribed);
             EXPECT_EQ(after.plan.id, 1);
             EXPECT_EQ(after.plan.name, QStringLiteral("Starter 30 GB"));
             EXPECT_EQ(after.plan.allowance, 30 * FakeAccounts::kGiB);
             // A change of plan starts afresh: exactly 365 days remain, with nothing carried over
             // from the old plan. The match can be exact because the clock stands still between
             // completion and this line.
             EXPECT_EQ(accounts.secondsLeft(after), 365 * kDay);
             EXPECT_EQ(after.plan.upload + after.plan.download, 0);
         }},
    };
    int serial = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The serial gives each row its own trade number, ending in 7001, 7002 and so on.
        const std::string tradeNo = "20990101000000" + std::to_string(7000 + ++serial);
        FakeJson order = row.order;
        order["trade_no"] = tradeNo;
        order["status"] = 0;
        history().insert(history().begin(), order);
        // A reference to the live account, while before and applied are copies; without the copies
        // the comparisons would set the account against itself.
        Account& account = *accounts.account(accounts.demoAccount().email);
        const Account before = account;
        ASSERT_TRUE(orders().markPaid(QString::fromStdString(tradeNo)));
        EXPECT_EQ(statusOf(tradeNo), 1);
        EXPECT_EQ(account.balance, before.balance) << "nothing is applied while provisioning";
        now += FakeOrders::kProvisioningSeconds;
        EXPECT_EQ(statusOf(tradeNo), 3);
        row.check(before, account);
        const Account applied = account;
        // Asks again after completion, since a second answer of 3 must not credit the order or
        // extend the plan once more.
        EXPECT_EQ(statusOf(tradeNo), 3);
        EXPECT_EQ(account.balance, applied.balance) << "a completed order is applied once";
        EXPECT_EQ(account.plan.endsAfterStart, applied.plan.endsAfterStart);
    }
}
