#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class FakeAccounts;

// The invite programme of each account, seeded on first use: three invite
// codes ({"id", "code", "reg_count", "paid_count", "commission_sum", "pv",
// "created_at"}; the last one made has "code": null) and 25 commission
// details ({"id", "invite_code", "order_amount", "get_amount",
// "created_at"}, newest first). Paths (POST, a live session each):
// - "/api/v1/app/invite/fetch", no body: "data" {"codes", "stat": [invited,
//   settled, pending, rate, available]}; available is the account's
//   commission, which the user info reports as "commission_balance".
// - "/api/v1/app/invite/details" {"current": n ≥ 1, "page_size": 10}: that
//   page in "data" and "total" beside it.
// - "/api/v1/app/invite/save", no body: one more code, "data" true; refused
//   with the service's message once the account holds `codeLimit` codes.
// - "/api/v1/app/user/transfer" {"transfer_amount": cents ≥ 1}: moves the
//   cents from the commission to the balance, "data" true; more than the
//   commission is refused with the service's message.
class FakeInvites {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/invite/fetch";
    static constexpr char kDetailsPath[] = "/api/v1/app/invite/details";
    static constexpr char kSavePath[] = "/api/v1/app/invite/save";
    static constexpr char kTransferPath[] = "/api/v1/app/user/transfer";
    static constexpr int kPageSize = 10;
    static constexpr int kSeededDetails = 25;
    static constexpr int kSeededCodes = 3;
    static constexpr char kCodeLimitMessage[] = "You can have at most 5 invite codes";
    static constexpr char kTransferExceedsMessage[] = "The amount is more than your available commission";

    explicit FakeInvites(FakeAccounts& accounts);

    // The answer of an invite path or of the transfer; none for the other paths.
    std::optional<FakeAnswer> answer(const FakeRequest& request);

    // The account's codes (oldest first) and details (newest first).
    FakeJson& codes(const QString& email);
    FakeJson& details(const QString& email);
    // The account's "stat" as the service answers it now.
    FakeJson stat(const QString& email);

    // How many codes an account may hold.
    int codeLimit = 5;
    // The service's clock in epoch seconds.
    void setClock(std::function<qint64()> epochSeconds) { m_clock = std::move(epochSeconds); }

private:
    struct Account {
        FakeJson codes = FakeJson::array();
        FakeJson details = FakeJson::array();
        qint64 nextCodeId = 0;
    };

    qint64 now() const;
    Account& account(const QString& email);
    FakeAnswer detailsPage(Account& account, const FakeJson& body);
    FakeAnswer save(Account& account);
    FakeAnswer transfer(const QString& email, const FakeJson& body);

    FakeAccounts& m_accounts;
    QHash<QString, Account> m_byAccount;
    std::function<qint64()> m_clock;
};
