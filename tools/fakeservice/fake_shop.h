#pragma once

#include "fake_accounts.h"
#include "fake_answer.h"
#include "fake_orders.h"
#include "fake_request.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class FakeAccounts;

// The shop of the service: the plan catalogue and, per account, the
// coupon wallet (the later shop paths keep their per-account state here
// too). "/api/v1/app/plan/fetch" wants exactly {"channel": "direct"};
// "/api/v1/app/coupon/mine" takes no body. "/api/v1/app/order/preview"
// wants {"plan_id", "period"} and "coupon_code" only with a code, and
// prices the order from the account: the coupon of its wallet, its personal
// and partner discounts (each with its "meta" rate), the surplus credit of
// a running plan being changed (while the site's "surplus_enable" is on)
// and the balance; an unknown or inapplicable code (one past its end is
// expired, see effective()) is refused with a message.
// "/api/v1/app/order/save" takes the same members plus "deposit_amount"
// for a top-up and makes a pending order with "expires_at", answering its
// trade number; the part the balance pays is taken from the balance then
// and the coupon is used (a cancel gives both back). A plan order keeps its
// "original_amount", "adjustments" and the coupon's "coupon_name"; a
// top-up ("plan_id" 0, "deposit_amount") carries the bonus of its step of
// the ladder as "bounus" and what it credits as "get_amount".
// "/api/v1/app/order/depositTiers" takes no body and answers the ladder
// with the bonus under "bounus" (one step also carries "bonus", one is not
// linear). All need a live session.
class FakeShop {
public:
    static constexpr char kPlanFetchPath[] = "/api/v1/app/plan/fetch";
    static constexpr char kCouponMinePath[] = "/api/v1/app/coupon/mine";
    static constexpr char kOrderPreviewPath[] = "/api/v1/app/order/preview";
    static constexpr char kOrderSavePath[] = "/api/v1/app/order/save";
    static constexpr char kDepositTiersPath[] = "/api/v1/app/order/depositTiers";
    // Minutes a new order waits for its payment.
    static constexpr qint64 kPendingMinutes = 30;
    // The surplus credit of a running plan, per whole day left.
    static constexpr qint64 kSurplusPerDay = 40;

    // How "order/save" writes the trade number in "data".
    enum class SaveShape { text, number, object };

    enum class WalletList { coupons, giftcards };

    // One account's wallet as the service lists it.
    struct Wallet {
        FakeJson coupons = FakeJson::array();
        FakeJson giftcards = FakeJson::array();
        // The list that also carries an element that is not an object.
        std::optional<WalletList> nonObjectIn;
    };

    explicit FakeShop(FakeAccounts& accounts);

    // The answer of a shop path; none for the other paths.
    std::optional<FakeAnswer> answer(const FakeRequest& request);

    // The catalogue every account sees, in the service's (unsorted) order.
    const FakeJson& plans() const { return m_plans; }
    void setPlans(FakeJson plans) { m_plans = std::move(plans); }

    // The account's wallet (the e-mail), made on first use with one coupon
    // or gift card of every kind and state, times from the service clock.
    Wallet& wallet(const QString& email);

    // Adds an available coupon at the end of the account's wallet and answers it.
    FakeJson addCoupon(const QString& email, const QString& code, FakeJson name, int type, qint64 value,
                       FakeJson limitPlanIds, std::optional<qint64> endedAt);
    // New wallets also hold the short-lived coupons of `make run`: fixed 10.00
    // ending in 20 minutes, 15 % ending in 50 minutes, and 12 % limited to plan 3.
    bool timedCoupons = false;

    // The accounts' orders, payment methods and checkouts.
    FakeOrders& orders() { return m_orders; }

    // The wallets and the orders, as a restarted service remembers them.
    FakeJson memory() const;
    // Takes up a memory written by memory(); false, changing nothing, when it is not one.
    bool remember(const FakeJson& memory);

    // Whether the site's "surplus_enable" is on (the service wires it to its site configuration).
    void setSurplusSwitch(std::function<bool()> enabled) { m_surplusEnabled = std::move(enabled); }
    SaveShape saveShape = SaveShape::text;

    // The service's clock in epoch seconds.
    void setClock(std::function<qint64()> epochSeconds) { m_clock = std::move(epochSeconds); }
    qint64 now() const;

    static FakeJson defaultPlans();
    // Plans no longer on sale that accounts may still hold (2 "Classic 60
    // GB", 6 "Spring trial 7 days"): their subscription names them.
    static FakeJson retiredPlans();
    // A coupon or gift card as it stands at `now`: past its end it is
    // expired, a pending one past its start available, a used one used.
    static FakeJson effective(FakeJson item, qint64 now);
    // The top-up ladder as "order/depositTiers" answers it.
    static FakeJson defaultDepositTiers();
    // The bonus a top-up of `amount` gets from `tiers`: the last listed step
    // not above it; amount × bonus ÷ step amount (rounded down) when linear.
    static qint64 depositBonus(const FakeJson& tiers, qint64 amount);
    FakeJson depositTiers = defaultDepositTiers();

private:
    struct Account {
        Wallet wallet;
    };

    FakeJson defaultCoupons() const;
    FakeJson defaultGiftcards() const;
    FakeAnswer mine(const QString& email);
    // The price of an order body, or the refusal in `refusal`.
    std::optional<FakeJson> price(const FakeAccounts::Account& account, const FakeJson& body, bool saving,
                                  FakeAnswer& refusal);
    // Places the order: the balance pays its part and the coupon is used now.
    FakeAnswer save(FakeAccounts::Account& account, const FakeJson& body);
    // A completed order on its account: a plan's name, traffic and time
    // (a new plan starts a fresh period, the same plan adds its time), a
    // reset pack clears the traffic used, a deposit credits the balance.
    void applyCompleted(const QString& email, const FakeJson& order);
    // A canceled order gives back the balance it took and its coupon.
    void applyCanceled(const QString& email, const FakeJson& order);

    FakeAccounts& m_accounts;
    FakeJson m_plans = defaultPlans();
    QHash<QString, Account> m_state;
    std::function<qint64()> m_clock;
    std::function<bool()> m_surplusEnabled;
    int m_nextOrder = 1;
    FakeOrders m_orders{m_accounts, [this] { return now(); }};
};
