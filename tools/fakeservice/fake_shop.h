#pragma once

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
// "/api/v1/app/coupon/mine" takes no body. Both need a live session.
class FakeShop {
public:
    static constexpr char kPlanFetchPath[] = "/api/v1/app/plan/fetch";
    static constexpr char kCouponMinePath[] = "/api/v1/app/coupon/mine";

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

    // The accounts' orders, payment methods and checkouts.
    FakeOrders& orders() { return m_orders; }

    // The service's clock in epoch seconds.
    void setClock(std::function<qint64()> epochSeconds) { m_clock = std::move(epochSeconds); }

    static FakeJson defaultPlans();

private:
    struct Account {
        Wallet wallet;
    };

    qint64 now() const;
    FakeJson defaultCoupons() const;
    FakeJson defaultGiftcards() const;
    FakeAnswer mine(const QString& email);

    FakeAccounts& m_accounts;
    FakeJson m_plans = defaultPlans();
    QHash<QString, Account> m_state;
    std::function<qint64()> m_clock;
    FakeOrders m_orders{m_accounts, [this] { return now(); }};
};
