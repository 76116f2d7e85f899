/*
 * Keeps each account's orders as JSON in memory and answers requests that list, pay, check and
 * cancel them. answer() is the way in: GET requests go to page(), the API paths pass the session
 * check and then reach one handler each. The handlers that name an order find it through
 * orderOf(), within the caller's own list. Paying sets status 1 and notes the time in m_paidAt; no
 * timer runs, so advance() completes the order when a later request looks at it. Clients thus have
 * to fetch or check again to see an order move on.
 */
#include "fake_orders.h"

#include "fake_accounts.h"
#include "fake_quick_links.h"
#include "fake_shop.h"
#include "fake_units.h"

#include <QDateTime>
#include <QUrl>

#include <iterator>

namespace {
using FakeUnits::kDay;
using FakeUnits::kMinute;

constexpr int kIconSize = 72;

// orderOf() gives this for a well-formed body whose trade number is not in the caller's list. The
// payment page answers a plain text 404 instead.
FakeAnswer orderNotFound() {
    return FakeAnswer::error(
        404, QStringLiteral("APP_ORDER_NOT_FOUND"),
        FakeText("订单不存在", "訂單不存在", "no such order", "注文が見つかりません", "주문을 찾을 수 없습니다"));
}

// A payment method's name in Chinese and English.
FakeJson paymentMethodName(const std::string& english) {
    // The English name is the lookup key, so the names in kHistory and defaultMethods() must match
    // these spellings exactly to get their Chinese half.
    if (english == "Alipay") return fakeDemoText("支付宝", "Alipay");
    if (english == "WeChat Pay") return fakeDemoText("微信支付", "WeChat Pay");
    if (english == "Bank card") return fakeDemoText("银行卡", "Bank card");
    if (english == "USDT (TRC20)") return fakeDemoText("USDT（TRC20 链）", "USDT (TRC20)");
    if (english == "Stripe credit") return fakeDemoText("Stripe 信用额度", "Stripe credit");
    // An unlisted name goes out as a plain JSON string rather than failing.
    return english;
}

// Reading a non-string value as a string would throw, so any other type gives an empty text here.
QString textOrEmpty(const FakeJson& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// One order of the history as "/order/fetch" lists it.
struct Seed {
    // Counted back from the moment the list is seeded, so the history looks equally recent
    // whenever the service starts.
    qint64 ageSeconds;
    // 0 pending, 1 paid and provisioning, 2 canceled, 3 completed, 4 dissolved. Only 1 and 3 get
    // payment fields in orderRecord().
    int status;
    const char* period;
    // Must hold a value wherever planName is set, because orderRecord() dereferences it to build
    // "plan". The reverse is allowed: the row with plan 0 has an id but no name, so its "plan" is
    // null.
    std::optional<int> planId;
    const char* planName;
    // In hundredths of the currency unit: the payment page shows 16800 as 168.00.
    qint64 total;
    int type;
    // Zero here, and in the next two fields, means the order has no such part and is sent as null,
    // not as 0.
    qint64 balance = 0;
    qint64 discount = 0;
    qint64 surplus = 0;
    // Pending orders: seconds from now to the deadline (negative: past it).
    std::optional<qint64> expiresIn{};
    // Top-ups: the key of the bonus ("bonus" or the older "bounus"; none
    // leaves it out) and whether "get_amount" says what was credited. The
    // bonus is the one the top-up ladder gives for the amount.
    const char* bonusKey = nullptr;
    bool getAmount = false;
    const char* couponCode = nullptr;
    // Shown only on rows with status 1 or 3; for the others "payment_name" is null whatever stands
    // here.
    const char* paymentName = "Alipay";
};

// Position matters: the index becomes the last four digits of the trade number, and seed() patches
// the rows at index 4 and 20. A row inserted above those shifts them, and the indexes in seed()
// must follow.
const Seed kHistory[] = {
    {2 * kMinute, 0, "year_price", 3, "Pro 100 GB", 16800, 1, 0, 0, 0, 14 * kMinute + 50},
    {6 * kMinute, 0, "deposit", std::nullopt, nullptr, 10000, 9, 0, 0, 0, 24 * kMinute, "bonus", true},
    {3 * kDay, 0, "onetime_price", 7, "Lifetime 50 GB", 29900, 1, 0, 0, 0, -2 * kDay},
    {40 * kMinute, 1, "month_price", 1, "Starter 30 GB", 990, 2},
    {kDay, 3, "quarter_price", 4, "Ultra 500 GB", 10300, 3, 500},
    {2 * kDay, 3, "deposit", std::nullopt, nullptr, 10000, 9, 0, 0, 0, std::nullopt, "bonus", true},
    {4 * kDay, 3, "deposit", std::nullopt, nullptr, 5000, 9, 0, 0, 0, std::nullopt, "bounus", true},
    {5 * kDay, 2, "month_price", 3, "Pro 100 GB", 1800, 1},
    {6 * kDay, 3, "reset_price", 3, "Pro 100 GB", 1500, 4},
    {8 * kDay, 4, "half_year_price", 1, "Starter 30 GB", 5100, 3, 0, 0, 0},
    {10 * kDay, 3, "month_price", 0, nullptr, 990, 1},
    {14 * kDay, 3, "two_year_price", 4, "Ultra 500 GB", 72000, 2},
    {18 * kDay, 2, "deposit", std::nullopt, nullptr, 2000, 9, 0, 0, 0, std::nullopt, "bounus", true},
    {25 * kDay, 3, "three_year_price", 4, "Ultra 500 GB", 99900, 1},
    {32 * kDay, 3, "year_price", 11, "Partner Plus", 24000, 1},
    {40 * kDay, 3, "deposit", std::nullopt, nullptr, 3000, 9},
    {47 * kDay, 2, "reset_price", 1, "Starter 30 GB", 500, 4},
    {55 * kDay, 3, "month_price", 1, "Starter 30 GB", 790, 1, 0, 200, 0, std::nullopt, nullptr, false, "WELCOME20"},
    {70 * kDay, 3, "onetime_price", 8, "Lifetime Unlimited", 59900, 1, 0, 0, 0, std::nullopt, nullptr, false, nullptr,
     "Bank card"},
    {90 * kDay, 4, "quarter_price", 3, "Pro 100 GB", 4800, 1},
    {120 * kDay, 3, "year_price", 3, "Pro 100 GB", 15300, 3, 0, 0, 1500},
    {150 * kDay, 3, "deposit", std::nullopt, nullptr, 20000, 9, 0, 0, 0, std::nullopt, "bonus", true},
    {200 * kDay, 3, "month_price", 1, "Starter 30 GB", 990, 1, 0, 0, 0, std::nullopt, nullptr, false, nullptr,
     "WeChat Pay"},
};
// Ties the table to the count in the header: adding or removing a row stops the build until
// kSeededOrders is changed too.
static_assert(std::size(kHistory) == FakeOrders::kSeededOrders);

// Turns a row into the JSON the client receives. Absent values are written as null instead of
// being left out, except the bonus, "get_amount" and coupon fields, which appear only on rows that
// have them.
FakeJson orderRecord(const Seed& seed, int index, qint64 now) {
    const qint64 created = now - seed.ageSeconds;
    // Creation time in UTC plus the row's position counted from 1. A row at index 4 created at
    // 08:15:30 ends in 0815300005, so two rows of one list created in the same second still
    // differ.
    const QString tradeNo = QDateTime::fromSecsSinceEpoch(created, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")) +
                            QStringLiteral("%1").arg(index + 1, 4, 10, QLatin1Char('0'));
    const bool paid = seed.status == 1 || seed.status == 3;
    // A default-constructed value is JSON null. Holding it as a FakeJson gives both branches of
    // the conditionals below the same type.
    const FakeJson null;
    FakeJson order = FakeJson::object();
    order["trade_no"] = tradeNo.toStdString();
    order["plan_id"] = seed.planId ? FakeJson(*seed.planId) : null;
    order["period"] = seed.period;
    order["total_amount"] = seed.total;
    order["discount_amount"] = seed.discount ? FakeJson(seed.discount) : null;
    order["balance_amount"] = seed.balance ? FakeJson(seed.balance) : null;
    order["surplus_amount"] = seed.surplus ? FakeJson(seed.surplus) : null;
    order["status"] = seed.status;
    // Payment is put 90 s after creation and the last update 120 s after it. The youngest paid row
    // is 40 minutes old, so neither time lies in the future.
    order["paid_at"] = paid ? FakeJson(created + 90) : null;
    order["created_at"] = created;
    order["updated_at"] = paid ? created + 120 : created;
    order["plan"] = seed.planName ? FakeJson{{"id", *seed.planId}, {"name", seed.planName}} : null;
    order["payment_name"] = paid ? paymentMethodName(seed.paymentName) : null;
    order["payment_type"] = paid ? FakeJson("AlipayF2F") : null;
    order["type"] = seed.type;
    // Counted from the seeding time, not from creation: the first row, with 14 * kMinute + 50,
    // expires 890 s after the list is made.
    order["expires_at"] = seed.expiresIn ? FakeJson(now + *seed.expiresIn) : null;
    order["pending_timeout_minutes"] = seed.status == 0 ? FakeJson(30) : null;
    // Worked out for every row, but it reaches the JSON only where bonusKey or getAmount asks for
    // it.
    const qint64 bonus = FakeShop::depositBonus(FakeShop::defaultDepositTiers(), seed.total);
    if (seed.bonusKey) order[seed.bonusKey] = bonus;
    if (seed.getAmount) order["get_amount"] = seed.total + bonus;
    if (seed.couponCode) {
        order["coupon_code"] = seed.couponCode;
        order["coupon_name"] = fakeDemoText("新人 8 折", "Welcome 20% off");
    }
    return order;
}

// icon, percent and clientCache are taken as JSON because their types vary between methods: the
// percentage may be 3, 2.5 or null, and the cache flag 1, true or the text "0".
FakeJson method(int id, const char* name, const char* payment, FakeJson icon, qint64 fixed, FakeJson percent,
                FakeJson clientCache) {
    FakeJson item = FakeJson::object();
    item["id"] = id;
    item["name"] = paymentMethodName(name);
    item["payment"] = payment;
    item["icon"] = std::move(icon);
    item["handling_fee_fixed"] = fixed;
    item["handling_fee_percent"] = std::move(percent);
    item["client_cache"] = std::move(clientCache);
    return item;
}

// The type of a method's checkout answer: QR codes, a payment page link, an
// external wallet link.
int checkoutTypeOf(int method) {
    // The cases follow the ids in defaultMethods(). A method given through setMethods() with any
    // id other than 1, 2 or 3 is answered as type 2.
    switch (method) {
        case 1:
        case 2:
            return 0;
        case 3:
            return 1;
        default:
            return 2;
    }
}
}  // namespace

// accounts is kept by reference and must outlive this object. now must hold a callable, since
// calling an empty std::function throws. No orders are made yet; orders() seeds them per account.
FakeOrders::FakeOrders(FakeAccounts& accounts, std::function<qint64()> now)
    : m_accounts(accounts), m_now(std::move(now)) {}

FakeJson FakeOrders::seed() const {
    FakeJson orders = FakeJson::array();
    // Read once, so that all rows of the list are dated from the same moment.
    const qint64 t = now();
    int index = 0;
    for (const Seed& seed : kHistory) orders.push_back(orderRecord(seed, index++, t));
    // An upgrade priced through the breakdown lines, as orders made now are:
    // a personal discount and the balance used, with the price before them.
    FakeJson& upgrade = orders[4];
    // The figures must agree with the row's total of 10300: 11800 before the lines, less 1000
    // discount and 500 balance, leaves 10300. The 500 is already in the row as its balance.
    upgrade["discount_amount"] = 1000;
    upgrade["original_amount"] = 11800;
    upgrade["adjustments"] = FakeJson::array(
        {{{"type", "personal_discount"}, {"amount", -1000}, {"label", ""}, {"meta", FakeJson::object()}},
         {{"type", "balance_deduct"}, {"amount", -500}, {"label", ""}, {"meta", FakeJson::object()}}});
    // And one with its lines but no price before them.
    orders[20]["adjustments"] =
        FakeJson::array({{{"type", "surplus_credit"}, {"amount", -1500}, {"label", ""}, {"meta", FakeJson::object()}}});
    return orders;
}

// Any e-mail gets a history here, with no check that the account exists. Don't hold the returned
// reference across a call that may seed another account, because inserting into a QHash can move
// its values.
FakeJson& FakeOrders::orders(const QString& email) {
    auto found = m_orders.find(email);
    if (found == m_orders.end()) found = m_orders.insert(email, seed());
    return *found;
}

// Searches only the lists made so far and seeds none, so an account whose orders were not yet
// asked for has nothing to find. The owner is not compared, as the payment page knows only the
// trade number. The pointer leads into the stored list and is void once that list grows or
// remember() replaces it.
FakeJson* FakeOrders::order(const QString& tradeNo) {
    const std::string wanted = tradeNo.toStdString();
    for (FakeJson& list : m_orders)
        for (FakeJson& order : list)
            if (order["trade_no"] == wanted) return &order;
    return nullptr;
}

bool FakeOrders::markPaid(const QString& tradeNo) {
    FakeJson* found = order(tradeNo);
    // A second payment of the same order stops here, so it can't restart the provisioning time.
    if (!found || (*found)["status"] != 0) return false;
    (*found)["status"] = 1;
    (*found)["paid_at"] = now();
    (*found)["updated_at"] = now();
    // This entry is what lets advance() complete the order. Without it the order stays at status
    // 1, as the seeded provisioning row does.
    m_paidAt.insert(tradeNo, now());
    return true;
}

// Called by orderOf() and fetch() before an order is answered. The argument must be the element
// stored in m_orders: a copy would change status, but the search by address below would not find
// its account and the completion would not be told.
void FakeOrders::advance(FakeJson& order) {
    const QString tradeNo = textOrEmpty(order["trade_no"]);
    const auto paid = m_paidAt.constFind(tradeNo);
    // Leaves alone the orders that were seeded as provisioning and those whose status was moved
    // elsewhere, for example by check.forcedStatus.
    if (paid == m_paidAt.constEnd() || order["status"] != 1) return;
    // Paid at 1000, the order is still provisioning at 1003 and completes on the first look at
    // 1004 or later.
    if (now() < *paid + kProvisioningSeconds) return;
    order["status"] = 3;
    order["updated_at"] = now();
    // Removed before the completion is called, so one payment is told once, even if the callback
    // looks at the order again.
    m_paidAt.remove(tradeNo);
    if (!m_completion) return;
    for (auto list = m_orders.constBegin(); list != m_orders.constEnd(); ++list)
        for (const FakeJson& held : *list)
            if (&held == &order) {
                // The order does not carry its account, so the e-mail is the key of the list
                // holding it. Returning at once keeps the loop from going on after a callback that
                // may have changed m_orders.
                m_completion(list.key(), order);
                return;
            }
}

FakeJson FakeOrders::defaultMethods(const QString& base) {
    const std::string icons = (base + QLatin1String(kIconPrefix)).toStdString();
    FakeJson list = FakeJson::array();
    list.push_back(method(1, "Alipay", "AlipayF2F", icons + "alipay.png", 0, 0, 1));
    list.push_back(method(2, "WeChat Pay", "WechatPay", icons + "wechat.png", 0, 3, true));
    list.push_back(method(3, "Bank card", "StripeCheckout", icons + "card.png", 100, 2.5, false));
    list.push_back(method(4, "USDT (TRC20)", "CryptoPay", "  ", 50, FakeJson(), "0"));
    // Listed like the others, yet checkout() refuses it by its "payment" value.
    list.push_back(method(5, "Stripe credit", "StripeCredit", icons + "stripe.png", 0, 1.5, true));
    return list;
}

FakeJson FakeOrders::methods(const QString& base) const {
    return m_methods.value_or(defaultMethods(base));
}

// On nullptr, refusal holds the answer to send; on success it is left untouched. Only the
// account's own list is searched, so another account's trade number counts as not found.
FakeJson* FakeOrders::orderOf(const QString& email, const FakeJson& body, FakeAnswer& refusal) {
    // The checks run left to right and stop at the first failure: contains() has to come before
    // [], which must not be used on a const object for a missing key.
    if (!body.is_object() || body.size() != 1 || !body.contains("trade_no") || !body["trade_no"].is_string()) {
        refusal = FakeAnswer::invalid(FakeText::exactly(QStringLiteral("{\"trade_no\": text}")));
        return nullptr;
    }
    const std::string wanted = body["trade_no"].get<std::string>();
    for (FakeJson& order : orders(email)) {
        if (order["trade_no"] != wanted) continue;
        // Done before the caller sees the order, so that checks, details and cancellations judge
        // its present status.
        advance(order);
        return &order;
    }
    refusal = orderNotFound();
    return nullptr;
}

std::optional<FakeAnswer> FakeOrders::answer(const FakeRequest& request) {
    // Comes before the session check, since a browser opening an icon or the payment page sends no
    // token.
    if (request.method == u"GET") return page(request);
    const QString& path = request.path;
    const bool ours = path == QLatin1StringView(kFetchPath) || path == QLatin1StringView(kDetailPath) ||
                      path == QLatin1StringView(kPaymentMethodsPath) || path == QLatin1StringView(kCheckoutPath) ||
                      path == QLatin1StringView(kCheckPath) || path == QLatin1StringView(kCancelPath);
    // Must stay ahead of the session check, so that a path belonging to another part of the
    // service is passed on rather than refused here.
    if (!ours) return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    const QString email = m_accounts.accountOfToken(token).email;
    // A sealed request has its content in opened; otherwise the body is parsed as it came.
    const FakeJson body = request.sealed ? request.opened : request.json();
    if (path == QLatin1StringView(kFetchPath)) return fetch(email, body);
    if (path == QLatin1StringView(kDetailPath)) return detail(email, body);
    if (path == QLatin1StringView(kPaymentMethodsPath)) return paymentMethods(request, body);
    if (path == QLatin1StringView(kCheckoutPath)) return checkout(request, email, body);
    if (path == QLatin1StringView(kCheckPath)) return status(email, body);
    // Cancel is what remains once the other paths are ruled out. A path added to the list above
    // needs its own line before this one, or it would cancel orders.
    return cancel(email, body);
}

FakeAnswer FakeOrders::fetch(const QString& email, const FakeJson& body) {
    const bool wellFormed = body.is_object() && body.size() == 2 && body.contains("current") &&
                            body["current"].is_number_integer() && body["current"].get<qint64>() >= 1 &&
                            body.contains("page_size") && body["page_size"] == kPageSize;
    if (!wellFormed)
        return FakeAnswer::invalid(FakeText::exactly(QStringLiteral("{\"current\": n >= 1, \"page_size\": 10}")));
    FakeJson& list = orders(email);
    // Page 3 starts at index 20 and gives the last 3 of 23 orders. Page 4 starts at 30, so it
    // gives an empty "data" with "total" still 23.
    const qint64 first = (body["current"].get<qint64>() - 1) * kPageSize;
    FakeJson items = FakeJson::array();
    for (qint64 i = first; i < qint64(list.size()) && i < first + kPageSize; ++i) {
        // Advanced before being copied, so the page shows the new status. Orders on other pages
        // are not moved on.
        advance(list[std::size_t(i)]);
        items.push_back(list[std::size_t(i)]);
    }
    return FakeAnswer::json({{"data", std::move(items)}, {"total", list.size()}});
}

FakeAnswer FakeOrders::detail(const QString& email, const FakeJson& body) {
    FakeAnswer refusal;
    FakeJson* order = orderOf(email, body, refusal);
    if (!order) return refusal;
    // A copy, so the fields added below go into the answer and not into the stored order.
    FakeJson data = *order;
    // Null parts count as 0. The WELCOME20 order has a total of 790 and a discount of 200, which
    // makes an original amount of 990.
    const auto amount = [&](const char* key) { return data[key].is_number() ? data[key].get<qint64>() : 0; };
    // An order priced through breakdown lines keeps its own price before
    // them, or has none; the others get the sum of their parts.
    if (!data.contains("original_amount") && !data.contains("adjustments"))
        data["original_amount"] =
            amount("total_amount") + amount("balance_amount") + amount("discount_amount") + amount("surplus_amount");
    if (!data.contains("coupon_code")) data["coupon_code"] = nullptr;
    return FakeAnswer::ok(std::move(data));
}

FakeAnswer FakeOrders::paymentMethods(const FakeRequest& request, const FakeJson& body) const {
    // The sealed form of no body is the empty object.
    const bool noBody = body.is_null() || body == FakeJson::object();
    // Only the form of the amount is checked; the list is the same whatever its value.
    const bool amount =
        body.is_object() && body.size() == 1 && body.contains("amount") && body["amount"].is_number_integer();
    if (!noBody && !amount)
        return FakeAnswer::invalid(FakeText(
            "需要 {\"amount\": 整数} 或不带请求内容", "需要 {\"amount\": 整數} 或不帶請求內容",
            "{\"amount\": integer} or no body is required", "{\"amount\": 整数} を指定するか、内容なしで送ってください",
            "{\"amount\": 정수} 를 보내거나 내용 없이 보내세요"));
    return FakeAnswer::ok(methods(request.endpoint));
}

FakeAnswer FakeOrders::checkout(const FakeRequest& request, const QString& email, const FakeJson& body) {
    const bool wellFormed = body.is_object() && body.size() == 2 && body.contains("trade_no") &&
                            body["trade_no"].is_string() && body.contains("method") &&
                            body["method"].is_number_integer();
    if (!wellFormed)
        return FakeAnswer::invalid(FakeText::exactly(QStringLiteral("{\"trade_no\": text, \"method\": integer}")));
    FakeAnswer refusal;
    // orderOf() accepts a body with "trade_no" alone, so the order is asked for without "method".
    FakeJson* order = orderOf(email, FakeJson{{"trade_no", body["trade_no"]}}, refusal);
    if (!order) return refusal;
    if ((*order)["status"] != 0)
        return FakeAnswer::invalid(FakeText("此订单不在待支付状态", "此訂單不在待付款狀態",
                                            "the order is not waiting for payment",
                                            "この注文は支払い待ちではありません", "이 주문은 결제 대기 중이 아닙니다"));
    const QString tradeNo = textOrEmpty((*order)["trade_no"]);
    const int method = body["method"].get<int>();
    // Nothing left to pay: the balance covered the order when it was placed.
    if ((*order)["total_amount"].get<qint64>() <= 0) {
        // Reached before the method is looked at, so any integer will do for an order with nothing
        // to pay. It then goes through the same provisioning as one paid on the page.
        markPaid(tradeNo);
        return FakeAnswer::json({{"type", -1}, {"data", true}});
    }
    // Method 0 names no listed channel, and at this point an amount is still due, so it is refused
    // with its own message.
    if (method == 0)
        return FakeAnswer::invalid(FakeText("余额不足以支付此订单", "餘額不足以支付此訂單",
                                            "the balance does not cover this order", "残高ではこの注文を支払えません",
                                            "잔액으로 이 주문을 결제할 수 없습니다"));
    bool listed = false;
    // The id must be in the current list, including one given through setMethods(), and its
    // channel must not be StripeCredit. With the default list, 1 to 4 pass and 5 is refused.
    for (const FakeJson& offered : methods(request.endpoint))
        listed = listed || (offered["id"] == method && offered["payment"] != "StripeCredit");
    if (!listed)
        return FakeAnswer::invalid(FakeText("没有这种支付方式", "沒有這種付款方式", "no such payment method",
                                            "その支払い方法はありません", "해당 결제 수단이 없습니다"));
    // The trade number is percent-encoded here and decoded again by page(). The link has the same
    // form for each method; only "type" tells the client how to present it.
    const QString link = request.endpoint + QLatin1String(kPayPagePrefix) +
                         QString::fromLatin1(QUrl::toPercentEncoding(tradeNo)) + QStringLiteral("?method=") +
                         QString::number(method);
    return FakeAnswer::json({{"type", checkoutTypeOf(method)}, {"data", link.toStdString()}});
}

FakeAnswer FakeOrders::status(const QString& email, const FakeJson& body) {
    // Runs before the order is looked up, so a failing check neither validates the body nor moves
    // the order on. With failNext at 2, two checks fail and the third is answered.
    if (check.failNext > 0) {
        --check.failNext;
        return FakeAnswer::error(
            check.errorStatus, QStringLiteral("APP_INTERNAL"),
            FakeText("请稍后重试", "請稍後重試", "try again", "もう一度お試しください", "다시 시도하세요"));
    }
    FakeAnswer refusal;
    FakeJson* order = orderOf(email, body, refusal);
    if (!order) return refusal;
    // A forced status is where the service moved the order: its detail says so too.
    if (check.forcedStatus) (*order)["status"] = *check.forcedStatus;
    // Read after the forced status is stored, so the answer and a later detail agree.
    const qint64 status = (*order)["status"].get<qint64>();
    return FakeAnswer::ok(check.statusAsText ? FakeJson(std::to_string(status)) : FakeJson(status));
}

FakeAnswer FakeOrders::cancel(const QString& email, const FakeJson& body) {
    FakeAnswer refusal;
    FakeJson* order = orderOf(email, body, refusal);
    if (!order) return refusal;
    // A refusal is a successful answer carrying false, not an error, and the order stays as it
    // was. Paid orders end here too, as only status 0 can be canceled.
    if (cancelRefuses || (*order)["status"] != 0) return FakeAnswer::ok(false);
    (*order)["status"] = 2;
    (*order)["updated_at"] = now();
    // Called once the new status is stored, so the callback receives the order as canceled.
    if (m_cancellation) m_cancellation(email, *order);
    return FakeAnswer::ok(true);
}

// Covers the orders and payment times only. The methods, the check switches, cancelRefuses and the
// callbacks are not in it and have to be set again after a restart.
FakeJson FakeOrders::memory() const {
    FakeJson orders = FakeJson::object();
    for (auto list = m_orders.constBegin(); list != m_orders.constEnd(); ++list)
        orders[list.key().toStdString()] = *list;
    FakeJson paid = FakeJson::object();
    // The times are absolute, so provisioning goes on across a restart: paid at 1000 and
    // remembered at 1010, the order completes at the next look.
    for (auto at = m_paidAt.constBegin(); at != m_paidAt.constEnd(); ++at) paid[at.key().toStdString()] = *at;
    return {{"orders", std::move(orders)}, {"paid_at", std::move(paid)}};
}

bool FakeOrders::remember(const FakeJson& memory) {
    try {
        // Both tables are filled on the side and moved in only when everything has been read, so a
        // failure halfway leaves the current state untouched.
        QHash<QString, FakeJson> orders;
        for (const auto& [email, list] : memory.at("orders").items()) {
            if (!list.is_array()) return false;
            orders.insert(QString::fromStdString(email), list);
        }
        QHash<QString, qint64> paid;
        // A time that is not a number throws, as does a missing "orders" or "paid_at" key; the
        // catch below turns each into false.
        for (const auto& [tradeNo, at] : memory.at("paid_at").items())
            paid.insert(QString::fromStdString(tradeNo), at.get<qint64>());
        // Replaces all accounts instead of merging. One that is not in the memory is seeded anew
        // when its orders are next asked for.
        m_orders = std::move(orders);
        m_paidAt = std::move(paid);
        return true;
    } catch (const FakeJson::exception&) {
        return false;
    }
}

// The methods' icons and the payment page a QR code or link leads to.
std::optional<FakeAnswer> FakeOrders::page(const FakeRequest& request) {
    const QString& path = request.path;
    if (path.startsWith(QLatin1String(kIconPrefix))) {
        QString name = path.mid(qsizetype(qstrlen(kIconPrefix)));
        // The size check turns away a bare ".png", which would leave no name. "alipay.png" becomes
        // "alipay" and is drawn as "pay-alipay".
        if (!name.endsWith(u".png") || name.size() <= 4) return FakeAnswer::raw(404, "not found");
        name.chop(4);
        return FakeAnswer::raw(200, FakeQuickLinks::iconPng(QStringLiteral("pay-") + name, kIconSize), "image/png");
    }
    if (!path.startsWith(QLatin1String(kPayPagePrefix))) return std::nullopt;
    QString rest = path.mid(qsizetype(qstrlen(kPayPagePrefix)));
    const bool confirming = rest.endsWith(u"/confirm");
    // 8 is the length of "/confirm"; with it cut off, only the encoded trade number is left to
    // decode.
    if (confirming) rest.chop(8);
    const QString tradeNo = QUrl::fromPercentEncoding(rest.toUtf8());
    const FakeJson* found = order(tradeNo);
    if (!found) return FakeAnswer::raw(404, "no such order");
    // The number comes from the request path, so it is escaped before being put into the HTML.
    const QString shown = tradeNo.toHtmlEscaped();
    QString html;
    if (confirming) {
        // False when the order is no longer pending, so reloading the confirmation shows "Nothing
        // to pay" and changes nothing.
        const bool paid = markPaid(tradeNo);
        html = QStringLiteral("<!doctype html><title>Paid</title><h1>%1</h1><p>Order %2</p>")
                   .arg(paid ? QStringLiteral("Payment received") : QStringLiteral("Nothing to pay"), shown);
    } else {
        // Split into whole units and two padded digits: 990 is shown as 9.90 and 10005 as 100.05.
        // The "Pay now" link is relative to "/pay/", which is why it repeats the trade number
        // before "/confirm".
        const qint64 total = (*found)["total_amount"].is_number() ? (*found)["total_amount"].get<qint64>() : 0;
        html = QStringLiteral(
                   "<!doctype html><title>Pay</title><h1>Order %1</h1><p>Amount %2.%3</p>"
                   "<p><a href=\"%4/confirm\">Pay now</a></p>")
                   .arg(shown)
                   .arg(total / 100)
                   .arg(total % 100, 2, 10, QLatin1Char('0'))
                   .arg(QString::fromLatin1(QUrl::toPercentEncoding(tradeNo)));
    }
    return FakeAnswer::raw(200, html.toUtf8(), "text/html; charset=utf-8");
}
