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
//   cents from the commission to the balance (each log lists the
//   movement), "data" true; more than the commission is refused with the
//   service's message.
// - "/api/v1/app/invite-build/status" {"invite_code_id"}: "data"
//   {"global_enabled", "can_build" (the account's invite builds),
//   "buildable_versions" (Android one minor version ahead of the client,
//   the others the client's own), "builds", "used_code_id" (the code that
//   has builds, once one has)}. The first code starts with a completed
//   Windows build of an older version and a failed Linux build of the
//   client's version. Each status answer moves that code's builds on:
//   pending, then building, then completed with a download URL.
// - "/api/v1/app/invite-build/trigger" {"invite_code_id", "platforms",
//   "app_version"}: queues a pending build per platform; refused without
//   invite builds, for another code than the used one, for an unknown
//   platform or one whose buildable version is not "app_version", and for
//   one already built or building.
class FakeInvites {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/invite/fetch";
    static constexpr char kDetailsPath[] = "/api/v1/app/invite/details";
    static constexpr char kSavePath[] = "/api/v1/app/invite/save";
    static constexpr char kTransferPath[] = "/api/v1/app/user/transfer";
    static constexpr char kBuildStatusPath[] = "/api/v1/app/invite-build/status";
    static constexpr char kBuildTriggerPath[] = "/api/v1/app/invite-build/trigger";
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
    // The client version the buildable versions follow.
    QString clientVersion = QStringLiteral(VESK_VERSION);
    // Builds switched off for everybody ("global_enabled" false).
    bool buildsEnabled = true;
    // The account's builds (every code), each with "invite_code_id".
    FakeJson& builds(const QString& email);
    // The service's clock in epoch seconds.
    void setClock(std::function<qint64()> epochSeconds) { m_clock = std::move(epochSeconds); }

    // Every account's codes, details and builds, as a restarted service remembers them.
    FakeJson memory() const;
    // Takes up a memory written by memory(); false, changing nothing, when it is not one.
    bool remember(const FakeJson& memory);

private:
    struct Account {
        FakeJson codes = FakeJson::array();
        FakeJson details = FakeJson::array();
        qint64 nextCodeId = 0;
        FakeJson builds = FakeJson::array();
        qint64 nextBuildId = 0;
    };

    qint64 now() const;
    Account& account(const QString& email);
    FakeAnswer detailsPage(Account& account, const FakeJson& body);
    FakeAnswer save(Account& account);
    FakeAnswer transfer(const QString& email, const FakeJson& body);
    FakeAnswer buildStatus(const QString& email, const FakeJson& body);
    FakeAnswer triggerBuild(const QString& email, const FakeJson& body);
    FakeJson buildableVersions() const;
    std::optional<qint64> usedCode(const Account& account) const;

    FakeAccounts& m_accounts;
    QHash<QString, Account> m_byAccount;
    std::function<qint64()> m_clock;
};
