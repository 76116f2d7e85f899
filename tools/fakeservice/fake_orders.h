#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class FakeAccounts;

// The orders half of the fake shop: every account's order history (23
// orders on first use, newest first: every status and category, top-ups
// with "bonus", the older "bounus" and "get_amount" (each the bonus the
// top-up ladder gives), pending orders with "expires_at", one already past
// it; payment methods named in Chinese and English), the payment methods, the checkout
// and the status each order goes through: pending until paid, then
// provisioning for a few seconds, then completed (told to the completion). It also serves the
// methods' icons and a payment page on its own address
// ("/pay/<trade no>"; its "Pay now" link, "/pay/<trade no>/confirm",
// marks the order paid), which the checkout's QR texts and links point at.
//
// Paths (POST, a live session each): "/api/v1/app/order/fetch" wants
// exactly {"current": n ≥ 1, "page_size": 10} and answers "total" beside
// "data"; ".../detail", ".../check" and ".../cancel" want {"trade_no"};
// ".../getPaymentMethod" {"amount": integer} or no body; ".../checkout"
// {"trade_no", "method"}, answering "type" and "data" at the top level.
class FakeOrders {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/order/fetch";
    static constexpr char kDetailPath[] = "/api/v1/app/order/detail";
    static constexpr char kPaymentMethodsPath[] = "/api/v1/app/order/getPaymentMethod";
    static constexpr char kCheckoutPath[] = "/api/v1/app/order/checkout";
    static constexpr char kCheckPath[] = "/api/v1/app/order/check";
    static constexpr char kCancelPath[] = "/api/v1/app/order/cancel";
    static constexpr char kIconPrefix[] = "/payment-icons/";
    static constexpr char kPayPagePrefix[] = "/pay/";
    static constexpr int kPageSize = 10;
    static constexpr int kSeededOrders = 23;
    // How long a paid order stays provisioning.
    static constexpr qint64 kProvisioningSeconds = 4;

    // What "/api/v1/app/order/check" answers instead of the timeline.
    struct CheckSwitches {
        // Moves every order asked about to this status (2 canceled, 4
        // dissolved …) before answering, so its detail says the same.
        std::optional<qint64> forcedStatus;
        // Send the status as a text ("1") instead of a number.
        bool statusAsText = false;
        // Fail the next this many checks with `errorStatus`.
        int failNext = 0;
        int errorStatus = 500;
    };

    FakeOrders(FakeAccounts& accounts, std::function<qint64()> now);

    // The answer of an orders path, icon or payment page; none for the others.
    std::optional<FakeAnswer> answer(const FakeRequest& request);

    // The account's orders (the e-mail), newest first, seeded on first use.
    FakeJson& orders(const QString& email);
    // The order with that trade number in any account; nullptr when none has it.
    FakeJson* order(const QString& tradeNo);
    // Pays the order as the payment page does: pending → provisioning, then
    // completed after kProvisioningSeconds. False when it is not pending.
    bool markPaid(const QString& tradeNo);
    // The methods as the service lists them, icons on `base`; one of them
    // is of the channel the client leaves out.
    static FakeJson defaultMethods(const QString& base);
    // Replaces the listed methods (icons are then as given); none restores the default.
    void setMethods(std::optional<FakeJson> methods) { m_methods = std::move(methods); }

    // Told when a paid order becomes completed, with its account's e-mail,
    // so the shop applies it to the account.
    using Completion = std::function<void(const QString& email, const FakeJson& order)>;
    void setCompletion(Completion completion) { m_completion = std::move(completion); }
    // Told when a pending order is canceled, so the shop gives back what it took.
    void setCancellation(Completion cancellation) { m_cancellation = std::move(cancellation); }

    // Every account's orders and the paid orders still provisioning, as a
    // restarted service remembers them.
    FakeJson memory() const;
    // Takes up a memory written by memory(); false, changing nothing, when it is not one.
    bool remember(const FakeJson& memory);

    CheckSwitches check;
    // "/api/v1/app/order/cancel" answers false and changes nothing.
    bool cancelRefuses = false;

private:
    qint64 now() const { return m_now(); }
    FakeJson seed() const;
    // Moves a paid order on along its timeline.
    void advance(FakeJson& order);
    FakeJson methods(const QString& base) const;
    FakeAnswer fetch(const QString& email, const FakeJson& body);
    FakeAnswer detail(const QString& email, const FakeJson& body);
    FakeAnswer paymentMethods(const FakeRequest& request, const FakeJson& body) const;
    FakeAnswer checkout(const FakeRequest& request, const QString& email, const FakeJson& body);
    FakeAnswer status(const QString& email, const FakeJson& body);
    FakeAnswer cancel(const QString& email, const FakeJson& body);
    std::optional<FakeAnswer> page(const FakeRequest& request);
    // The account's order named by a {"trade_no"} body, else the refusal.
    FakeJson* orderOf(const QString& email, const FakeJson& body, FakeAnswer& refusal);

    FakeAccounts& m_accounts;
    std::function<qint64()> m_now;
    QHash<QString, FakeJson> m_orders;
    // Trade number → when it was paid (service time).
    QHash<QString, qint64> m_paidAt;
    std::optional<FakeJson> m_methods;
    Completion m_completion;
    Completion m_cancellation;
};
