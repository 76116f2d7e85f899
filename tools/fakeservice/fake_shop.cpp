/*
 * Sells plans and top-ups to test accounts and keeps each account's coupons and gift cards.
 * answer() offers a request to the order part first, then handles the shop's own paths once the
 * token is accepted. Preview and save both go through price(), so they reach the same total;
 * save() then stores the order, takes the balance share and marks the coupon used. The order part
 * reports back through two callbacks, which grant what was bought or return what was taken.
 * Wallets appear on first use and hold stored states, while effective() works out on copies what
 * the present time makes of them. Amounts are whole hundredths.
 */
#include "fake_shop.h"

#include "fake_accounts.h"
#include "fake_units.h"

#include <QDateTime>

#include <algorithm>

namespace {
using FakeUnits::kDay;

// The members the service sends with every plan and never reads back.
FakeJson planRecord(FakeJson plan) {
    // These assignments overwrite, so a value for one of these keys in the plan passed in would be
    // lost.
    plan["group_id"] = 1;
    plan["speed_limit"] = nullptr;
    plan["show"] = 1;
    plan["reset_traffic_method"] = 0;
    plan["capacity_limit"] = nullptr;
    return plan;
}

// A plan's features in one language.
struct Features {
    const char* tagline;
    // An array that may mix feature() objects with bare strings, as plan 3 does, so both forms
    // reach the reader.
    FakeJson features;
    const char* footnote;
};

FakeJson feature(const char* icon, const char* text, bool highlight = false) {
    return FakeJson{{"icon", icon}, {"text", text}, {"highlight", highlight}};
}

// A plan's "content" as the structured text of its features, in Chinese and English.
FakeJson structuredContent(const Features& chinese, const Features& english, bool highlight) {
    // Builds the content of one language and dumps it to text. The plan's "content" is therefore a
    // string that holds JSON, not a nested object, and a reader has to parse it a second time.
    const auto written = [highlight](const Features& in) {
        FakeJson content = FakeJson::object();
        content["tagline"] = in.tagline;
        content["features"] = in.features;
        content["footnote"] = in.footnote;
        content["highlight"] = highlight;
        return QString::fromStdString(content.dump());
    };
    return fakeDemoText(written(chinese), written(english));
}

// The name, limits and times are FakeJson so that callers can pass null or an empty array. An
// empty limit list allows everything, and a null end means the coupon does not expire. For type 2
// the value is a percentage, otherwise an amount in hundredths: 1500 is ¥15.
FakeJson coupon(const char* code, FakeJson name, int type, qint64 value, const char* state, FakeJson limitPlanIds,
                FakeJson limitPeriod, FakeJson startedAt, FakeJson endedAt) {
    FakeJson item = FakeJson::object();
    item["code"] = code;
    item["name"] = std::move(name);
    item["type"] = type;
    item["value"] = value;
    item["limit_plan_ids"] = std::move(limitPlanIds);
    item["limit_period"] = std::move(limitPeriod);
    item["started_at"] = std::move(startedAt);
    item["ended_at"] = std::move(endedAt);
    item["state"] = state;
    return item;
}

// Unlike a coupon's, the value is FakeJson, because a card that resets traffic has none and passes
// null.
FakeJson giftcard(const char* code, FakeJson name, int type, FakeJson value, const char* state, FakeJson planId,
                  FakeJson startedAt, FakeJson endedAt) {
    FakeJson item = FakeJson::object();
    item["code"] = code;
    item["name"] = std::move(name);
    item["type"] = type;
    item["value"] = std::move(value);
    item["plan_id"] = std::move(planId);
    item["started_at"] = std::move(startedAt);
    item["ended_at"] = std::move(endedAt);
    item["state"] = state;
    return item;
}
}  // namespace

FakeShop::FakeShop(FakeAccounts& accounts) : m_accounts(accounts) {
    // Both callbacks capture this object, so it has to stay at its address for as long as the
    // order part may call them.
    m_orders.setCompletion([this](const QString& email, const FakeJson& order) { applyCompleted(email, order); });
    m_orders.setCancellation([this](const QString& email, const FakeJson& order) { applyCanceled(email, order); });
}

// Takes the item by value and returns the changed copy, leaving the wallet's own state alone. A
// used item stays used whatever the time.
FakeJson FakeShop::effective(FakeJson item, qint64 now) {
    if (!item.is_object() || item["state"] == "used") return item;
    // A bound counts as reached in the very second it names. A missing or null bound is not a
    // number and is never reached, which makes it open-ended.
    const auto reached = [&item, now](const char* key) {
        return item.contains(key) && item[key].is_number() && item[key].get<qint64>() <= now;
    };
    // The end is tested before the start, so a pending item whose whole period has gone by becomes
    // expired and not available. SPRING5, running from day 5 to day 35, reads pending on day 4,
    // available on day 6 and expired on day 35.
    if (reached("ended_at")) {
        item["state"] = "expired";
    } else if (item["state"] == "pending" && reached("started_at")) {
        item["state"] = "available";
    }
    return item;
}

// Undoes what save() took when the order was placed. An account that no longer exists is skipped.
void FakeShop::applyCanceled(const QString& email, const FakeJson& order) {
    FakeAccounts::Account* account = m_accounts.account(email);
    if (!account) return;
    // What the order took from the balance comes back, and its coupon may be used again.
    if (order.contains("balance_amount") && order["balance_amount"].is_number() &&
        order["balance_amount"].get<qint64>() > 0)
        m_accounts.moveBalance(*account, order["balance_amount"].get<qint64>(), "order_refund", "order",
                               order["trade_no"]);
    // Writes the stored state back to "available" without looking at the end time; if that has
    // passed meanwhile, effective() still reports the coupon as expired. Coupons in any state but
    // "used" are left alone.
    if (order.contains("coupon_code") && order["coupon_code"].is_string())
        for (FakeJson& coupon : wallet(email).coupons)
            if (coupon.is_object() && coupon["code"] == order["coupon_code"] && coupon["state"] == "used")
                coupon["state"] = "available";
}

namespace {
// Days a period's price buys; none for a plan for ever.
std::optional<qint64> periodDays(const std::string& period) {
    if (period == "month_price") return 30;
    if (period == "quarter_price") return 90;
    if (period == "half_year_price") return 180;
    if (period == "year_price") return 365;
    if (period == "two_year_price") return 730;
    if (period == "three_year_price") return 1095;
    // Reached by "onetime_price" and any other name not listed above. applyCompleted() reads the
    // empty result as a plan without an end.
    return std::nullopt;
}

// save() writes null for an amount of zero, so null, a missing key and a non-number all count as 0
// here.
qint64 amountOf(const FakeJson& order, const char* key) {
    return order.contains(key) && order[key].is_number() ? order[key].get<qint64>() : 0;
}
}  // namespace

// Grants what a finished order bought: balance for a deposit, fresh traffic counters for a reset,
// otherwise a plan or more time on it. The order must carry "period" and "trade_no", because
// reading an absent key of a constant FakeJson is undefined; save() writes both.
void FakeShop::applyCompleted(const QString& email, const FakeJson& order) {
    FakeAccounts::Account* account = m_accounts.account(email);
    if (!account) return;
    const std::string period = order["period"].is_string() ? order["period"].get<std::string>() : std::string();
    const FakeJson tradeNo = order["trade_no"];
    if (period == "deposit") {
        const bool hasBonus = order.contains("bonus") && !order["bonus"].is_null();
        // "get_amount" already includes the bonus, so it is credited as it stands: a deposit of
        // 10000 with a bonus of 1000 credits 11000. An order without it is added up from its total
        // and whichever spelling of the bonus it has.
        const qint64 credited = order.contains("get_amount") && order["get_amount"].is_number()
                                    ? order["get_amount"].get<qint64>()
                                    : amountOf(order, "total_amount") + amountOf(order, hasBonus ? "bonus" : "bounus");
        m_accounts.moveBalance(*account, credited, "recharge", "order", tradeNo);
        return;
    }
    FakeAccounts::Account::Plan& plan = account->plan;
    // Clears the used traffic alone; the plan and its end stay as they are.
    if (period == "reset_price") {
        plan.upload = 0;
        plan.download = 0;
        return;
    }
    if (!order["plan_id"].is_number_integer()) return;
    const qint64 planId = order["plan_id"].get<qint64>();
    // Looks the plan up in the present catalogue, so an order for a plan taken out of m_plans
    // since then grants nothing. The pointer refers into m_plans, which must not change before
    // adopt() has used it.
    const FakeJson* record = nullptr;
    for (const FakeJson& offered : m_plans)
        if (offered["id"] == planId) record = &offered;
    if (!record) return;
    const std::optional<qint64> days = periodDays(period);
    // A renewal needs the same plan, still running and with an end. It must be worked out before
    // the lines below overwrite the subscription fields it reads.
    const bool samePlan =
        account->subscribed && plan.id == planId && !plan.lifelong && m_accounts.secondsLeft(*account) > 0;
    // A new, changed or lapsed plan starts afresh with no traffic used and its end set to the
    // present. With 10 days left, a month of the same plan gives 40 days, a month of another plan
    // 30. A renewal skips this block and keeps its traffic counters.
    if (!samePlan) {
        plan.adopt(*record);
        plan.upload = 0;
        plan.download = 0;
        m_accounts.endIn(*account, 0);
    }
    account->subscribed = true;
    account->planKnown = true;
    // Set after samePlan has read the old value. Without a number of days the plan has no end and
    // the addition below is skipped.
    plan.lifelong = !days;
    // The bought time is added to the plan's end, fixed from then on.
    if (days) plan.endsAfterStart += *days * kDay;
}

qint64 FakeShop::now() const {
    // A clock set by a test replaces the system time, so coupon states and order times can be
    // moved without waiting.
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

FakeJson FakeShop::defaultPlans() {
    // A default-constructed FakeJson is JSON null, used below for periods that are not for sale.
    const FakeJson null;
    FakeJson plans = FakeJson::array();
    // Packs with several periods and a reset price; the demo subscription's
    // plan 3 is the highlighted one.
    plans.push_back(
        planRecord({{"id", 1},
                    {"name", "Starter 30 GB"},
                    {"sort", 2},
                    {"transfer_enable", 30},
                    {"device_limit", 2},
                    {"renew", 1},
                    {"content", fakeDemoText("- 每月 30 GB\n• 同时 2 台设备；12 个地区的标准节点",
                                             "- 30 GB every month\n• 2 devices at once；Standard nodes in 12 regions")},
                    {"month_price", 990},
                    {"quarter_price", 2700},
                    {"half_year_price", 5100},
                    {"year_price", 9600},
                    {"two_year_price", null},
                    {"three_year_price", null},
                    {"onetime_price", null},
                    {"reset_price", 500},
                    {"plan_type", 0},
                    {"promoter_discount", null},
                    {"promoter_commission_rate", null},
                    {"invite_build_enabled", false}}));
    // The content mixes icon features with a bare string. The half-year price is null, so price()
    // refuses that period with APP_PERIOD_UNAVAILABLE, while a month costs 1800, that is ¥18.
    plans.push_back(planRecord(
        {{"id", 3},
         {"name", "Pro 100 GB"},
         {"sort", 1},
         {"transfer_enable", 100},
         {"device_limit", 5},
         {"renew", 1},
         {"content", structuredContent({"最受欢迎的套餐",
                                        {feature("speed", "全部高级节点", true), feature("devices", "5 台设备"),
                                         "解锁流媒体", feature("support", "优先客服")},
                                        "流量在每个账单日重置"},
                                       {"Our most popular plan",
                                        {feature("speed", "All premium nodes", true), feature("devices", "5 devices"),
                                         "Streaming unlocked", feature("support", "Priority support")},
                                        "Traffic resets on your billing day"},
                                       true)},
         {"month_price", 1800},
         {"quarter_price", 4800},
         {"half_year_price", null},
         {"year_price", 16800},
         {"two_year_price", null},
         {"three_year_price", null},
         {"onetime_price", null},
         {"reset_price", 1500},
         {"plan_type", 0},
         {"promoter_discount", null},
         {"promoter_commission_rate", null},
         {"invite_build_enabled", false}}));
    // Has a price for every timed period from one month to three years, which exercises each day
    // count in periodDays() for a single plan. The footnote is empty in both languages.
    plans.push_back(planRecord(
        {{"id", 4},
         {"name", "Ultra 500 GB"},
         {"sort", 3},
         {"transfer_enable", 500},
         {"device_limit", 10},
         {"renew", 1},
         {"content",
          structuredContent(
              {"适合家庭和团队",
               {feature("speed", "专属高速线路"), feature("devices", "10 台设备"), feature("shield", "拦截广告和跟踪")},
               ""},
              {"For families and teams",
               {feature("speed", "Dedicated high-speed lines"), feature("devices", "10 devices"),
                feature("shield", "Ad and tracker blocking")},
               ""},
              false)},
         {"month_price", 3800},
         {"quarter_price", 10800},
         {"half_year_price", 20400},
         {"year_price", 38800},
         {"two_year_price", 72000},
         {"three_year_price", 99900},
         {"onetime_price", null},
         {"reset_price", 2900},
         {"plan_type", 0},
         {"promoter_discount", null},
         {"promoter_commission_rate", null},
         {"invite_build_enabled", false}}));
    // Lifetime packs: a one-time price only.
    plans.push_back(planRecord({{"id", 7},
                                {"name", "Lifetime 50 GB"},
                                {"sort", 5},
                                {"transfer_enable", 50},
                                {"device_limit", 3},
                                {"renew", 0},
                                {"content", fakeDemoText("一次付费，永久使用；每月 50 GB；3 台设备",
                                                         "Pay once, use forever; 50 GB every month; 3 devices")},
                                {"month_price", 0},
                                {"quarter_price", null},
                                {"half_year_price", null},
                                {"year_price", null},
                                {"two_year_price", null},
                                {"three_year_price", null},
                                {"onetime_price", 29900},
                                {"reset_price", 900},
                                {"plan_type", 0},
                                {"promoter_discount", null},
                                {"promoter_commission_rate", null},
                                {"invite_build_enabled", false}}));
    // Writes its values in looser types: the price and plan type are text, the invite flag is 0
    // and the limits are null. priceOf() turns "59900" into 59900, so the plan can still be
    // bought.
    plans.push_back(planRecord({{"id", 8},
                                {"name", "Lifetime Unlimited"},
                                {"sort", 6},
                                {"transfer_enable", null},
                                {"device_limit", null},
                                {"renew", 0},
                                {"content", null},
                                {"month_price", null},
                                {"quarter_price", null},
                                {"half_year_price", null},
                                {"year_price", null},
                                {"two_year_price", null},
                                {"three_year_price", null},
                                {"onetime_price", "59900"},
                                {"reset_price", null},
                                {"plan_type", "0"},
                                {"promoter_discount", null},
                                {"promoter_commission_rate", null},
                                {"invite_build_enabled", 0}}));
    // Partner plans with the promoter's discount and commission rate.
    plans.push_back(planRecord(
        {{"id", 11},
         {"name", "Partner Plus"},
         {"sort", 10},
         {"transfer_enable", 200},
         {"device_limit", 5},
         {"renew", 1},
         {"content", structuredContent({"分享即可赚取收益",
                                        {feature("percent", "受邀好友享 8 折", true),
                                         feature("payments", "好友订单 30% 佣金"), "专属邀请安装包"},
                                        "佣金计入你的余额"},
                                       {"Earn while you share",
                                        {feature("percent", "20% off for the people you invite", true),
                                         feature("payments", "30% commission on their orders"), "Invite builds"},
                                        "Commission is paid into your balance"},
                                       false)},
         {"month_price", 2500},
         {"quarter_price", null},
         {"half_year_price", null},
         {"year_price", 24000},
         {"two_year_price", null},
         {"three_year_price", null},
         {"onetime_price", null},
         {"reset_price", null},
         {"plan_type", 1},
         {"promoter_discount", 20},
         {"promoter_commission_rate", 30},
         {"invite_build_enabled", true}}));
    // Gives the invite flag as 1 where plan 11 has true, and its content as plain text separated
    // by semicolons and not as structured JSON.
    plans.push_back(
        planRecord({{"id", 12},
                    {"name", "Partner Basic"},
                    {"sort", 9},
                    {"transfer_enable", 80},
                    {"device_limit", 3},
                    {"renew", 1},
                    {"content", fakeDemoText("分享你的邀请码；好友享 9 折；15% 佣金",
                                             "Share your invite code;10% off for your friends;15% commission")},
                    {"month_price", 1200},
                    {"quarter_price", 3300},
                    {"half_year_price", null},
                    {"year_price", null},
                    {"two_year_price", null},
                    {"three_year_price", null},
                    {"onetime_price", null},
                    {"reset_price", null},
                    {"plan_type", 1},
                    {"promoter_discount", 10},
                    {"promoter_commission_rate", 15},
                    {"invite_build_enabled", 1}}));
    return plans;
}

// The ids 2 and 6 do not occur in defaultPlans(). price() searches m_plans alone, so ordering a
// retired plan that is not in there ends in APP_PLAN_NOT_FOUND.
FakeJson FakeShop::retiredPlans() {
    const FakeJson null;
    FakeJson plans = FakeJson::array();
    plans.push_back(planRecord({{"id", 2},
                                {"name", "Classic 60 GB"},
                                {"sort", 4},
                                {"transfer_enable", 60},
                                {"device_limit", 3},
                                {"renew", 1},
                                {"content", null},
                                {"month_price", 1290},
                                {"quarter_price", 3500},
                                {"half_year_price", null},
                                {"year_price", 12900},
                                {"two_year_price", null},
                                {"three_year_price", null},
                                {"onetime_price", null},
                                {"reset_price", 800},
                                {"plan_type", 0},
                                {"promoter_discount", null},
                                {"promoter_commission_rate", null},
                                {"invite_build_enabled", false}}));
    plans.push_back(planRecord({{"id", 6},
                                {"name", "Spring trial 7 days"},
                                {"sort", 7},
                                {"transfer_enable", 20},
                                {"device_limit", 1},
                                {"renew", 0},
                                {"content", null},
                                {"month_price", null},
                                {"quarter_price", null},
                                {"half_year_price", null},
                                {"year_price", null},
                                {"two_year_price", null},
                                {"three_year_price", null},
                                {"onetime_price", 300},
                                {"reset_price", null},
                                {"plan_type", 0},
                                {"promoter_discount", null},
                                {"promoter_commission_rate", null},
                                {"invite_build_enabled", false}}));
    return plans;
}

// All times are relative to the moment of the call, so the coupons of each new wallet start at the
// same age, whenever the account is first used. Together they show every state: available,
// pending, expired and used.
FakeJson FakeShop::defaultCoupons() const {
    const qint64 t = now();
    const FakeJson none = FakeJson::array();
    const FakeJson null;
    FakeJson coupons = FakeJson::array();
    // Twenty percent off any plan and period: at a price of 1800 it takes 360 and leaves 1440.
    coupons.push_back(coupon("WELCOME20", fakeDemoText("新人 8 折", "Welcome 20% off"), 2, 20, "available", none, none,
                             t - kDay, t + 2 * kDay));
    // A fixed 1500 off, for plans 3 and 4 only. On plan 3 by the month, 1800 becomes 300. The null
    // end keeps it valid for good.
    coupons.push_back(coupon("PRO15", fakeDemoText("Pro 和 Ultra 立减 ¥15", "¥15 off Pro and Ultra"), 1, 1500,
                             "available", {3, 4}, none, t - kDay, null));
    // Limited by period and not by plan. Two strings in braces form an array of two periods here,
    // not a key with its value.
    coupons.push_back(coupon("YEAR10", fakeDemoText("年付套餐 9 折", "10% off yearly plans"), 2, 10, "available", none,
                             {"year_price", "two_year_price"}, null, t + 20 * kDay));
    // Has no name, so price() would label its line with the code instead.
    coupons.push_back(coupon("SPRING5", "", 1, 500, "pending", none, none, t + 5 * kDay, t + 35 * kDay));
    coupons.push_back(coupon("AUTUMN30", fakeDemoText("秋季特惠", "Autumn sale"), 2, 30, "expired", {1},
                             {"month_price"}, t - 40 * kDay, t - 10 * kDay));
    coupons.push_back(
        coupon("FIRST8", fakeDemoText("首单优惠", "First order"), 1, 800, "used", none, none, t - 60 * kDay, null));
    return coupons;
}

// What "value" means depends on the type: hundredths of balance for 1, days for 2, gigabytes for
// 3, nothing for 4. Like the coupons, the cards take their times from the moment of the call.
FakeJson FakeShop::defaultGiftcards() const {
    const qint64 t = now();
    const FakeJson null;
    FakeJson cards = FakeJson::array();
    cards.push_back(giftcard("GC-BAL-5000", fakeDemoText("余额 ¥50", "Balance ¥50"), 1, 5000, "available", null,
                             t - kDay, t + 90 * kDay));
    cards.push_back(
        giftcard("GC-DAYS-30", fakeDemoText("延长 30 天", "30 extra days"), 2, 30, "available", null, null, null));
    cards.push_back(
        giftcard("GC-TRAFFIC-50", fakeDemoText("50 GB 流量", "50 GB data"), 3, 50, "used", null, t - 30 * kDay, null));
    cards.push_back(
        giftcard("GC-RESET", fakeDemoText("流量重置", "Data reset"), 4, null, "pending", null, t + 3 * kDay, null));
    // The one default card that names a plan. Its state is stored as expired, and its end also
    // lies in the past.
    cards.push_back(giftcard("GC-PLAN-3", fakeDemoText("Pro 一个月", "Pro for a month"), 5, 1, "expired", 3,
                             t - 90 * kDay, t - 30 * kDay));
    // Type 9 lies outside the 1 to 5 of the other cards, so a reader meets a kind it may not know.
    cards.push_back(giftcard("GC-NEW-9", fakeDemoText("神秘卡", "Mystery card"), 9, 1, "available", null, null, null));
    return cards;
}

// Creates the wallet with its default contents the first time an account is asked for. The
// reference points into a hash, and adding another account may move the entries, so do not keep it
// across a wallet() call for a different address.
FakeShop::Wallet& FakeShop::wallet(const QString& email) {
    auto found = m_state.find(email);
    if (found == m_state.end()) {
        Account account;
        account.wallet.coupons = defaultCoupons();
        account.wallet.giftcards = defaultGiftcards();
        // Looked at only while a wallet is being created; turning the switch on later does not
        // change wallets that already exist.
        if (timedCoupons) {
            const qint64 t = now();
            const FakeJson none = FakeJson::array();
            // Began an hour ago and ends in 20 minutes. The fixed 1000 exceeds the 990 of plan 1
            // by the month, where price() limits it to 990.
            account.wallet.coupons.push_back(coupon("FLASH1000", fakeDemoText("限时立减 ¥10", "Flash ¥10 off"), 1, 1000,
                                                    "available", none, none, t - 3600, t + 20 * 60));
            // Ends in 50 minutes; 15 percent of 1800 takes 270 and leaves 1530.
            account.wallet.coupons.push_back(coupon("HOUR15", fakeDemoText("本小时 85 折", "15% off this hour"), 2, 15,
                                                    "available", none, none, t - 600, t + 50 * 60));
            account.wallet.coupons.push_back(coupon("PRO12", fakeDemoText("Pro 88 折", "12% off Pro"), 2, 12,
                                                    "available", {3}, none, t - kDay, t + 3 * kDay));
        }
        // Takes the iterator that insert() returns, because the end iterator from the search does
        // not point at the new entry.
        found = m_state.insert(email, std::move(account));
    }
    return found->wallet;
}

// Saves the stored states without effective(), so that after a reload the time is judged anew. The
// order counter goes along to let trade numbers carry on where they stopped.
FakeJson FakeShop::memory() const {
    FakeJson wallets = FakeJson::object();
    for (auto held = m_state.constBegin(); held != m_state.constEnd(); ++held)
        wallets[held.key().toStdString()] = {{"coupons", held->wallet.coupons}, {"giftcards", held->wallet.giftcards}};
    return {{"wallets", std::move(wallets)}, {"next_order", m_nextOrder}, {"orders", m_orders.memory()}};
}

// Counterpart of memory(). Everything is read into local variables first, so a false result leaves
// the wallets and the order counter as they were.
bool FakeShop::remember(const FakeJson& memory) {
    // at() throws on a missing key and get() on a wrong type; both derive from FakeJson::exception
    // and end as false below.
    try {
        QHash<QString, Account> state;
        for (const auto& [email, held] : memory.at("wallets").items()) {
            Account account;
            account.wallet.coupons = held.at("coupons");
            account.wallet.giftcards = held.at("giftcards");
            // Just the lists are checked, not their entries, which is why loops over the coupons
            // test is_object() before reading an entry.
            if (!account.wallet.coupons.is_array() || !account.wallet.giftcards.is_array()) return false;
            state.insert(QString::fromStdString(email), std::move(account));
        }
        // Read before the orders are handed over: once m_orders has accepted its part, nothing may
        // fail any more, or orders and wallets would come from different states.
        const int nextOrder = memory.at("next_order").get<int>();
        if (!m_orders.remember(memory.at("orders"))) return false;
        m_state = std::move(state);
        m_nextOrder = nextOrder;
        return true;
    } catch (const FakeJson::exception&) {
        return false;
    }
}

// Adds an available coupon that already began a minute ago; without an end time it stays valid.
// Codes are not compared with those in the wallet, and where two are equal price() uses the later
// one.
FakeJson FakeShop::addCoupon(const QString& email, const QString& code, FakeJson name, int type, qint64 value,
                             FakeJson limitPlanIds, std::optional<qint64> endedAt) {
    // Held in a variable because coupon() takes a bare pointer, and the bytes must live until it
    // has copied them.
    const QByteArray codeText = code.toUtf8();
    FakeJson added = coupon(codeText.constData(), std::move(name), type, value, "available", std::move(limitPlanIds),
                            FakeJson::array(), now() - 60, endedAt ? FakeJson(*endedAt) : FakeJson());
    wallet(email).coupons.push_back(added);
    return added;
}

// Returns an empty optional for a path the shop does not know, so the caller can try the next
// handler. Preview and save share price() and differ in the flag that allows a deposit.
std::optional<FakeAnswer> FakeShop::answer(const FakeRequest& request) {
    if (std::optional<FakeAnswer> ordering = m_orders.answer(request)) return ordering;
    const bool plans = request.path == QLatin1StringView(kPlanFetchPath);
    const bool preview = request.path == QLatin1StringView(kOrderPreviewPath);
    const bool saving = request.path == QLatin1StringView(kOrderSavePath);
    const bool tiers = request.path == QLatin1StringView(kDepositTiersPath);
    // Has to come before the token check; otherwise a request meant for another handler could be
    // refused here for its token.
    if (!plans && !preview && !saving && !tiers && request.path != QLatin1StringView(kCouponMinePath))
        return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    // A sealed request has its content in the opened form, a plain one in its own JSON body.
    const FakeJson body = request.sealed ? request.opened : request.json();
    if (preview) {
        FakeAnswer refusal;
        std::optional<FakeJson> priced = price(m_accounts.accountOfToken(token), body, false, refusal);
        if (!priced) return refusal;
        // The full plan is there for save() alone and is taken out before the preview is sent.
        priced->erase("plan_record");
        return FakeAnswer::ok(std::move(*priced));
    }
    if (saving) return save(m_accounts.accountOfToken(token), body);
    if (tiers) {
        if (!body.is_null() && body != FakeJson::object()) return FakeAnswer::invalid(FakeText::noBody());
        return FakeAnswer::ok(depositTiers);
    }
    if (plans) {
        // Compares the whole object, so a further member is refused just like a wrong channel.
        if (body != FakeJson{{"channel", "direct"}})
            return FakeAnswer::invalid(FakeText::exactly(QStringLiteral("{\"channel\": \"direct\"}")));
        return FakeAnswer::ok(m_plans);
    }
    // The sealed form of no body is the empty object.
    if (!body.is_null() && body != FakeJson::object()) return FakeAnswer::invalid(FakeText::noBody());
    return mine(m_accounts.accountOfToken(token).email);
}

// Amounts rise from tier to tier, which depositBonus() relies on. The four differ in shape on
// purpose: without "linear", with both bonus spellings, flat, and explicitly linear.
FakeJson FakeShop::defaultDepositTiers() {
    FakeJson tiers = FakeJson::array();
    tiers.push_back({{"amount", 5000}, {"bounus", 250}});
    // The two spellings disagree here: depositBonus() takes the 1000 from "bounus" and ignores the
    // 800.
    tiers.push_back({{"amount", 10000}, {"bounus", 1000}, {"bonus", 800}});
    // Flat tier: a deposit of 40000 earns 3600, the same as one of 30000.
    tiers.push_back({{"amount", 30000}, {"bounus", 3600}, {"linear", false}});
    tiers.push_back({{"amount", 50000}, {"bounus", 7500}, {"linear", true}});
    return tiers;
}

// Walks from the last tier to the first and stops at the first one the deposit reaches, so the
// tiers must be in rising order. A deposit of 7000 passes over the three larger tiers and lands on
// 5000 with 250, giving 7000 × 250 / 5000 = 350. Below 5000 there is no bonus.
qint64 FakeShop::depositBonus(const FakeJson& tiers, qint64 amount) {
    for (auto it = tiers.rbegin(); it != tiers.rend(); ++it) {
        const FakeJson& tier = *it;
        const qint64 step = tier.value("amount", qint64(0));
        if (step > amount) continue;
        // "bounus" has precedence; "bonus" counts when the former is missing or null.
        const qint64 bonus = tier.contains("bounus") && !tier["bounus"].is_null() ? tier["bounus"].get<qint64>()
                                                                                  : tier.value("bonus", qint64(0));
        // A tier is linear unless it says false; a missing or non-boolean member counts as true.
        const bool linear = !tier.contains("linear") || !tier["linear"].is_boolean() || tier["linear"].get<bool>();
        if (!linear) return bonus;
        // The product is formed in 128 bits so that a huge deposit cannot overflow it, and a step
        // below 1 is caught before the division. The division drops fractions: 5001 earns 250.
        return step < 1 ? 0 : static_cast<qint64>(static_cast<__int128>(amount) * bonus / step);
    }
    return 0;
}

// Lists the wallet as it stands now. effective() receives copies, so asking for the list does not
// alter the stored states.
FakeAnswer FakeShop::mine(const QString& email) {
    const Wallet& held = wallet(email);
    FakeJson coupons = FakeJson::array();
    for (const FakeJson& coupon : held.coupons) coupons.push_back(effective(coupon, now()));
    FakeJson giftcards = FakeJson::array();
    for (const FakeJson& card : held.giftcards) giftcards.push_back(effective(card, now()));
    // On request of a test, one entry that is not an object is appended, to the reply and not to
    // the wallet, so a client can be tried against a malformed list.
    if (held.nonObjectIn == WalletList::coupons) coupons.push_back("WELCOME20");
    if (held.nonObjectIn == WalletList::giftcards) giftcards.push_back(42);
    FakeJson data = FakeJson::object();
    data["coupons"] = std::move(coupons);
    data["giftcards"] = std::move(giftcards);
    return FakeAnswer::ok(std::move(data));
}

namespace {
// A price member as the catalogue writes it (a number or a numeric text); 0 for none.
qint64 priceOf(const FakeJson& plan, const std::string& key) {
    if (!plan.contains(key)) return 0;
    const FakeJson& value = plan[key];
    if (value.is_number()) return value.get<qint64>();
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(value.get<std::string>()).toLongLong(&ok);
        // Text that is not a whole number counts as no price, and price() then refuses the period.
        return ok ? parsed : 0;
    }
    return 0;
}

// Whole hundredths of `amount` × `percent` / 100, halves away from zero.
qint64 percentOf(qint64 amount, qint64 percent) {
    // Adding 100 before dividing by 200 adds one half to the result. For 1290 at 15 percent the
    // exact value is 193.5; the code computes 38800 / 200 = 194.
    return (2 * amount * percent + 100) / 200;
}

// Takes the amount as a positive number and stores it negated, so that the lines can be added to
// the original price. save() turns the sign back when it sums them.
FakeJson adjustment(const char* type, qint64 amount, FakeJson label, FakeJson meta = FakeJson::object()) {
    return FakeJson{{"type", type}, {"amount", -amount}, {"label", std::move(label)}, {"meta", std::move(meta)}};
}

bool listsOrEmpty(const FakeJson& list, const FakeJson& wanted) {
    // Null, a non-array and an empty list all mean no restriction.
    if (!list.is_array() || list.empty()) return true;
    for (const FakeJson& item : list)
        if (item == wanted) return true;
    return false;
}
}  // namespace

// Works out what an order costs without changing the balance or any coupon. On failure it returns
// nothing and fills `refusal`. Each reduction applies to what the one before left: 1800 with
// WELCOME20 becomes 1440, a personal 10 percent takes 144 and leaves 1296, and a balance of 1000
// leaves 296 to pay.
std::optional<FakeJson> FakeShop::price(const FakeAccounts::Account& account, const FakeJson& body, bool saving,
                                        FakeAnswer& refusal) {
    // The order of the tests matters: each key is known to exist before its type is read.
    const bool shaped = body.is_object() && body.contains("plan_id") && body["plan_id"].is_number_integer() &&
                        body.contains("period") && body["period"].is_string();
    bool membersKnown = shaped;
    if (shaped) {
        // Refuses any member it does not know. An empty coupon code is refused too, and a deposit
        // amount is accepted only when saving.
        for (const auto& [key, value] : body.items()) {
            const bool known = key == "plan_id" || key == "period" ||
                               (key == "coupon_code" && value.is_string() && !value.get<std::string>().empty()) ||
                               (saving && key == "deposit_amount" && value.is_number_integer());
            membersKnown = membersKnown && known;
        }
    }
    if (!membersKnown) {
        refusal = FakeAnswer::invalid(
            saving ? FakeText::required(QStringLiteral("plan_id, period (coupon_code, deposit_amount)"),
                                        "{\"plan_id\", \"period\"} with \"coupon_code\" or "
                                        "\"deposit_amount\" when given is required")
                   : FakeText::required(QStringLiteral("plan_id, period (coupon_code)"),
                                        "{\"plan_id\", \"period\"} and \"coupon_code\" only with a "
                                        "code are required"));
        return std::nullopt;
    }
    const qint64 planId = body["plan_id"].get<qint64>();
    const std::string period = body["period"].get<std::string>();
    FakeJson result = FakeJson::object();
    qint64 original = 0;
    if (period == "deposit") {
        // A deposit can be saved but not previewed. The loop above has already made sure that a
        // deposit amount, if present, is an integer.
        if (!saving || planId != 0 || !body.contains("deposit_amount") || body["deposit_amount"].get<qint64>() < 1) {
            refusal = FakeAnswer::invalid(FakeText("充值需要 plan_id 0 和大于 0 的充值金额",
                                                   "儲值需要 plan_id 0 和大於 0 的儲值金額",
                                                   "a top-up needs plan 0 and a deposit amount above 0",
                                                   "チャージには plan_id 0 と 0 より大きい金額が必要です",
                                                   "충전에는 plan_id 0과 0보다 큰 금액이 필요합니다"));
            return std::nullopt;
        }
        original = body["deposit_amount"].get<qint64>();
    } else {
        const FakeJson* plan = nullptr;
        for (const FakeJson& candidate : m_plans)
            if (candidate.contains("id") && candidate["id"] == planId) plan = &candidate;
        if (!plan) {
            refusal =
                FakeAnswer::error(400, "APP_PLAN_NOT_FOUND",
                                  FakeText("此套餐已下架", "此方案已下架", "This plan is no longer available",
                                           "このプランは販売を終了しました", "이 요금제는 더 이상 판매하지 않습니다"));
            return std::nullopt;
        }
        original = priceOf(*plan, period);
        // priceOf() returns 0 for a null, missing or unreadable price, and a price written as 0,
        // like the monthly one of plan 7, is treated alike. No plan can be had for nothing this
        // way.
        if (original <= 0) {
            refusal = FakeAnswer::error(
                400, "APP_PERIOD_UNAVAILABLE",
                FakeText("此套餐不能按该周期购买", "此方案不能按該週期購買",
                         "This plan cannot be bought for that period", "このプランはその期間では購入できません",
                         "이 요금제는 해당 기간으로 구매할 수 없습니다"));
            return std::nullopt;
        }
        // Carried along for save(), which writes the plan's name into the order.
        result["plan_record"] = *plan;
    }

    // What remains to be paid. Each reduction below is capped at this amount, so it cannot fall
    // under zero.
    qint64 left = original;
    FakeJson adjustments = FakeJson::array();
    FakeJson couponCode;
    if (body.contains("coupon_code")) {
        const std::string code = body["coupon_code"].get<std::string>();
        // Holds the coupon with the present time applied, so one whose start has come counts as
        // available even though the wallet still says pending.
        std::optional<FakeJson> found;
        for (const FakeJson& coupon : wallet(account.email).coupons)
            if (coupon.is_object() && coupon.value("code", std::string()) == code) found = effective(coupon, now());
        if (!found) {
            refusal = FakeAnswer::error(400, "APP_COUPON_INVALID",
                                        FakeText("优惠码不存在", "優惠碼不存在", "This coupon code does not exist",
                                                 "このクーポンコードは存在しません", "존재하지 않는 쿠폰 코드입니다"));
            return std::nullopt;
        }
        // A deposit accepts no coupon at all. Otherwise both limits must allow the order: PRO15 on
        // plan 1 fails because 1 is not in its list of 3 and 4.
        const bool usable = (*found)["state"] == "available" && period != "deposit" &&
                            listsOrEmpty((*found)["limit_plan_ids"], FakeJson(planId)) &&
                            listsOrEmpty((*found)["limit_period"], FakeJson(period));
        if (!usable) {
            refusal = FakeAnswer::error(
                400, "APP_COUPON_NOT_APPLICABLE",
                FakeText("此优惠券不适用于该订单", "此優惠券不適用於該訂單",
                         "This coupon cannot be used for this order", "このクーポンはこの注文には使えません",
                         "이 쿠폰은 이 주문에 사용할 수 없습니다"));
            return std::nullopt;
        }
        const qint64 value = (*found)["value"].get<qint64>();
        // Type 2 takes a percentage of the remainder, other types a fixed amount. The clamp stops
        // a fixed coupon at the price, so 1000 off 990 takes 990 and leaves 0.
        const qint64 off = std::clamp<qint64>((*found)["type"] == 2 ? percentOf(left, value) : value, 0, left);
        const FakeJson& name = (*found)["name"];
        // An unnamed coupon is shown by its code, so the line is never without a label.
        const bool named = isFakeDemoText(name) || (name.is_string() && !name.get<std::string>().empty());
        adjustments.push_back(adjustment("coupon", off, named ? name : FakeJson(code)));
        left -= off;
        couponCode = code;
    }
    // A deposit is paid in full: neither discounts nor the balance may reduce it.
    if (period != "deposit") {
        if (account.discount > 0 && left > 0) {
            const qint64 off = std::min(left, percentOf(left, account.discount));
            adjustments.push_back(adjustment("personal_discount", off, "", {{"rate", account.discount}}));
            left -= off;
        }
        // Applies to promoters alone, and to what the personal discount has left.
        if (account.promoter && account.planBenefitDiscount > 0 && left > 0) {
            const qint64 off = std::min(left, percentOf(left, account.planBenefitDiscount));
            adjustments.push_back(adjustment("partner_discount", off, "", {{"rate", account.planBenefitDiscount}}));
            left -= off;
        }
        // Credit for unused time is given on a change of plan, not when renewing the same plan or
        // buying a traffic reset.
        const bool changing = account.subscribed && account.plan.id != planId && period != "reset_price";
        const bool surplus = m_surplusEnabled && m_surplusEnabled();
        const qint64 secondsLeft = m_accounts.secondsLeft(account);
        if (surplus && changing && !account.plan.lifelong && secondsLeft > 0 && left > 0) {
            // The division comes first and drops the started day, so 12 and a half days left are
            // credited as 12. With less than one day the credit is 0 and no line is added.
            const qint64 off = std::min(left, secondsLeft / kDay * kSurplusPerDay);
            if (off > 0) adjustments.push_back(adjustment("surplus_credit", off, ""));
            left -= off;
        }
        // The balance comes last, so it pays only what the discounts and the credit have left.
        if (account.balance > 0 && left > 0) {
            const qint64 off = std::min(left, account.balance);
            adjustments.push_back(adjustment("balance_deduct", off, ""));
            left -= off;
        }
    }
    result["original_amount"] = original;
    result["total_amount"] = left;
    result["coupon_code"] = couponCode;
    result["adjustments"] = std::move(adjustments);
    return result;
}

// Places the order that price() has worked out. All refusals happen inside price(), before
// anything is written, so a refused order leaves the account, wallet and order list as they were.
FakeAnswer FakeShop::save(FakeAccounts::Account& account, const FakeJson& body) {
    FakeAnswer refusal;
    std::optional<FakeJson> priced = price(account, body, true, refusal);
    if (!priced) return refusal;
    const qint64 t = now();
    // The UTC time in 14 digits followed by 9000 plus a counter, so the first digits sort by time
    // and two orders in the same second still differ.
    const QString tradeNo = QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")) +
                            QStringLiteral("%1").arg(9000 + m_nextOrder++, 4, 10, QLatin1Char('0'));
    const std::string period = body["period"].get<std::string>();
    const qint64 planId = body["plan_id"].get<qint64>();
    qint64 deducted = 0;
    qint64 discounted = 0;
    qint64 surplus = 0;
    for (const FakeJson& line : (*priced)["adjustments"]) {
        // The lines hold negative amounts; the sign is turned back to sum what was taken off.
        const qint64 off = -line["amount"].get<qint64>();
        if (line["type"] == "balance_deduct") {
            deducted += off;
        } else if (line["type"] == "surplus_credit") {
            surplus += off;
        } else {
            // Everything that is neither balance nor surplus credit: the coupon and the personal
            // and partner discounts.
            discounted += off;
        }
    }
    const FakeJson null;
    // Deposit and reset are decided before the subscription is looked at. After them, 1 is a first
    // purchase, 2 a renewal of the same plan and 3 a change of plan.
    const int type = period == "deposit"         ? 9
                     : period == "reset_price"   ? 4
                     : !account.subscribed       ? 1
                     : account.plan.id == planId ? 2
                                                 : 3;
    FakeJson order = FakeJson::object();
    order["trade_no"] = tradeNo.toStdString();
    order["plan_id"] = period == "deposit" ? null : FakeJson(planId);
    order["period"] = period;
    order["total_amount"] = (*priced)["total_amount"];
    // Zero amounts are written as null, here and in the next two lines; applyCanceled()
    // accordingly checks for a number before it refunds.
    order["discount_amount"] = discounted ? FakeJson(discounted) : null;
    order["balance_amount"] = deducted ? FakeJson(deducted) : null;
    order["surplus_amount"] = surplus ? FakeJson(surplus) : null;
    order["status"] = 0;
    order["paid_at"] = null;
    order["created_at"] = t;
    order["updated_at"] = t;
    const FakeJson& plan = (*priced).contains("plan_record") ? (*priced)["plan_record"] : null;
    // The order keeps just the id and name of the plan; a deposit has no plan record and gets
    // null.
    order["plan"] = plan.is_object() ? FakeJson{{"id", planId}, {"name", plan["name"]}} : null;
    order["payment_name"] = null;
    order["payment_type"] = null;
    order["type"] = type;
    order["expires_at"] = t + kPendingMinutes * 60;
    order["pending_timeout_minutes"] = kPendingMinutes;
    // Left out without a coupon, which lets later code ask contains() to learn whether one was
    // used.
    if (!(*priced)["coupon_code"].is_null()) order["coupon_code"] = (*priced)["coupon_code"];
    if (period == "deposit") {
        const qint64 amount = body["deposit_amount"].get<qint64>();
        const qint64 bonus = depositBonus(depositTiers, amount);
        order["bounus"] = bonus;
        // The sum that applyCompleted() credits once the order is paid: 30000 with its flat bonus
        // of 3600 gives 33600.
        order["get_amount"] = amount + bonus;
    } else {
        order["original_amount"] = (*priced)["original_amount"];
        order["adjustments"] = (*priced)["adjustments"];
        for (const FakeJson& line : (*priced)["adjustments"])
            if (line["type"] == "coupon" && line.contains("label")) order["coupon_name"] = line["label"];
    }
    // Newest order first. The list belongs to the order part, and the order is copied into it.
    FakeJson& list = m_orders.orders(account.email);
    list.insert(list.begin(), order);
    // The balance pays its part, and the coupon is used, when the order is placed.
    if (deducted > 0) m_accounts.moveBalance(account, -deducted, "order_deduct", "order", tradeNo.toStdString());
    if (order.contains("coupon_code"))
        for (FakeJson& held : wallet(account.email).coupons)
            if (held.is_object() && held["code"] == order["coupon_code"]) held["state"] = "used";
    // The order is already placed at this point; the setting changes only the JSON type in which
    // the trade number is returned.
    switch (saveShape) {
        case SaveShape::number:
            // With a four-digit counter part the number has 18 digits and fits into 64 bits.
            return FakeAnswer::ok(FakeJson(tradeNo.toLongLong()));
        case SaveShape::object:
            return FakeAnswer::ok(FakeJson{{"trade_no", tradeNo.toStdString()}});
        case SaveShape::text:
            break;
    }
    return FakeAnswer::ok(tradeNo.toStdString());
}
