#pragma once

#include "fake_answer.h"
#include "fake_request.h"
#include "fake_units.h"

#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

// The account half of the fake service: accounts with e-mail and password,
// the sign-in paths (e-mail codes, password reset, registration, anonymous
// registration, login with its migration, two-factor and device-limit
// answers), the user's records, and the sessions those sign-ins open. A test
// ends a session on the service's side to drive the client's session clear.
// A token the service never issued counts as the demo account's, so requests
// made with a hand-set token keep working.
//
// Times of an account are fixed when it is made: a subscription's end is
// kept in seconds after the service's start (`startedAt`, the first moment
// it was asked for, remembered across restarts), so every answer names the
// same end however often it is asked. The balance and the commission move
// only through moveBalance and moveCommission, which log each movement.
class FakeAccounts {
public:
    static constexpr qint64 kGiB = FakeUnits::kGiB;
    // A new account's commission (123.45): enough to transfer and withdraw.
    static constexpr qint64 kDefaultCommission = 12'345;

    struct Account {
        QString email;
        QString password;
        qint64 userId = 0;
        QString uuid;
        // The subscription's own token (its link carries the uuid).
        QString subscribeToken;
        bool anonymous = false;
        // The login answers "APP_MIGRATE_REQUIRED" until one carries the consent,
        // which moves the account for good.
        bool migrateRequired = false;
        // When set, the login needs this two-factor code.
        std::optional<QString> totpCode;
        // Two-factor turned on through "/api/v1/app/user/totp/confirm": the
        // login needs the current code of this base32 secret (FakeTotp).
        std::optional<QString> totpSecret;
        // The secret of a setup not confirmed yet.
        std::optional<QString> pendingTotpSecret;
        // The options of "/api/v1/app/user/update" (1 on, anything else off).
        qint64 autoRenewal = 0;
        qint64 remindExpire = 1;
        qint64 remindTraffic = 1;
        // Most signed-in devices (0: no limit) and the devices signed in now,
        // each a device record as the device list gives it (a device the
        // service registered is listed with what it registered, see
        // setDeviceFacts).
        int deviceLimit = 0;
        QList<FakeJson> devices;
        // When the account was made and last signed in (epoch seconds; the
        // service's start and none until then).
        std::optional<qint64> createdAt;
        std::optional<qint64> lastLoginAt;
        // With a subscription (plan 3) or without a plan.
        bool subscribed = false;
        // Minutes after which the exported subscription URL expires; 0: it
        // does not expire.
        qint64 subscribeUrlTtlMinutes = 0;
        // The subscription's state while subscribed. Its name, id, allowance,
        // renewal, reset price and prices are those of the catalogue's plan
        // (plan 3 by default; adopt() takes another's).
        struct Plan {
            QString name = QStringLiteral("Pro 100 GB");
            // The end in seconds after the service's start (FakeAccounts::startedAt);
            // FakeAccounts::endIn and secondsLeft count from now.
            qint64 endsAfterStart = 30 * 86'400;
            // Bytes of the period; 0 is unlimited.
            qint64 allowance = 100 * kGiB;
            qint64 upload = 3 * kGiB + 123'456'789;
            qint64 download = 41 * kGiB + 987'654'321;
            // 1: the plan can be renewed.
            int renew = 1;
            // Days to the next traffic reset; none without resets.
            std::optional<qint64> resetDay = 12;
            // The catalogue plan it is (3 is "Pro 100 GB").
            qint64 id = 3;
            // A plan for ever: no end.
            bool lifelong = false;
            // "allow_new_period": 1 lets "/api/v1/app/user/newPeriod" start the next period.
            int allowNewPeriod = 0;
            // "renew_order_event_id": 1 when a renewal resets the traffic.
            int renewOrderEventId = 0;
            // "reset_period": 1 monthly, 12 yearly, else days; none without resets.
            std::optional<qint64> resetPeriod = 1;
            // The subscription's plan's "reset_price"; none leaves it out.
            std::optional<qint64> resetPrice = 1500;
            // The plan's prices as the subscription's "plan" shows them.
            std::optional<qint64> monthPrice = 1800;
            std::optional<qint64> quarterPrice = 4800;
            std::optional<qint64> yearPrice = 16800;

            // Takes the id, name, allowance, renewal, reset price and prices of
            // a plan record of the catalogue.
            void adopt(const FakeJson& record);
        };
        Plan plan;
        // Whether `plan` is what the account holds (made or remembered so); a
        // demo account whose plan is not known yet gets its showcase plan.
        bool planKnown = false;
        // Hundredths of the currency unit; moveBalance changes it.
        qint64 balance = 0;
        // The available invite commission, in hundredths; the invite
        // statistics, the transfer and the withdrawal move it (moveCommission).
        qint64 commission = kDefaultCommission;
        // The balance and commission logs, newest first; none until first used.
        std::optional<FakeJson> balanceLog;
        std::optional<FakeJson> commissionLog;
        // The partner side and the discounts the plans tab shows.
        bool promoter = false;
        std::optional<qint64> promoterPlanId;
        qint64 discount = 0;
        qint64 planBenefitDiscount = 0;
        qint64 planBenefitCommissionRate = 0;
        // "invite_build_enabled": the account may order invite builds.
        bool inviteBuildEnabled = false;
    };

    // An account whose subscription shows one state of the home cards.
    struct CardStateAccount {
        QString email;
        QString password;
        QString state;
    };

    static constexpr char kDemoEmail[] = "traveller@veskvpn.example";
    static constexpr char kNewPeriodPath[] = "/api/v1/app/user/newPeriod";

    // What "/api/v1/app/user/newPeriod" answers instead of starting a period.
    struct NewPeriodSwitches {
        // "data": false, changing nothing.
        bool answerFalse = false;
        // Fail the next this many requests with `errorStatus` and a message.
        int failNext = 0;
        int errorStatus = 500;
    };
    NewPeriodSwitches newPeriod;

    FakeAccounts();

    // The answer of an account path; none for the paths it does not serve.
    std::optional<FakeAnswer> answer(const FakeRequest& request);

    // A new account with a subscription; the existing one when the e-mail is taken.
    Account& addAccount(const QString& email, const QString& password);
    Account* account(const QString& email);
    // One account per state of the home subscription cards (60 % left, low,
    // used up, 2 days left, hours left, ended and renewable, ended for good,
    // unlimited, no plan), each with a password made here; `make run`
    // prints them.
    QList<CardStateAccount> addCardStateAccounts();
    // Accounts for the plans tab: a partner (membership plan 11 with its
    // discount and commission rate), one with a personal discount, and one
    // whose plan is no longer on sale; `make run` prints them.
    QList<CardStateAccount> addPlanDemoAccounts();
    // Accounts for the check-in card and the one-time activity rewards: a
    // plan that never ends, and a subscription that ended a second ago.
    QList<CardStateAccount> addActivityDemoAccounts();
    // An account signed in on as many devices as it may be (three), so that
    // a sign-in from this client meets the device-limit sheet and, after a
    // removal, the devices page shows a full limit bar.
    QList<CardStateAccount> addDeviceDemoAccounts();
    const Account& demoAccount() const { return m_accounts.front(); }

    // Registration needs the e-mail code (the site configuration says so too).
    void setEmailVerifyRequired(bool required) { m_emailVerifyRequired = required; }
    // The code last sent to the e-mail.
    std::optional<QString> emailCode(const QString& email) const;
    // Told every code it sends (`make run` prints them).
    void setEmailCodeListener(std::function<void(const QString& email, const QString& code)> listener) {
        m_codeListener = std::move(listener);
    }

    // Ends a session on the service's side: every later request with the
    // token is refused with `code` (and "terminal" when given).
    void endSession(const QString& token, const QString& code, std::optional<bool> terminal = true);
    // The same for every session issued so far.
    void endAllSessions(const QString& code, std::optional<bool> terminal = true);
    // The tokens issued so far, oldest first, and whether one still works.
    QStringList issuedTokens() const { return m_issued; }
    bool isSessionActive(const QString& token) const;

    // The device ids removed through "/api/v1/app/device/kick", in order.
    QStringList kickedDevices() const { return m_kicked; }

    // The service's clock in epoch seconds; its start is taken anew from it
    // unless a remembered start holds.
    void setClock(std::function<qint64()> epochSeconds);
    qint64 now() const;
    // The service's start: the first moment it was asked for (or remembered).
    qint64 startedAt() const;

    // The subscription's end in epoch seconds; none without a plan or for a
    // plan for ever.
    std::optional<qint64> expiredAt(const Account& account) const;
    // Seconds from now to the subscription's end (0 or less: ended).
    qint64 secondsLeft(const Account& account) const;
    // Moves the subscription's end to `seconds` from now.
    void endIn(Account& account, qint64 seconds);

    // The account's balance log, newest first: made on first use as a
    // history ending at the balance held then, and from then on the log of
    // every movement.
    FakeJson& balanceLog(Account& account);
    FakeJson& commissionLog(Account& account);
    // Moves the balance by `amount` hundredths (negative takes) and logs it
    // with its type ("order_deduct" …), what it refers to and a remark (a
    // text, a demo text or null).
    void moveBalance(Account& account, qint64 amount, const char* type, FakeJson refType = nullptr,
                     FakeJson refId = nullptr, FakeJson remark = nullptr);
    // Moves the commission by `change` hundredths and logs it ("transfer", "withdraw" …).
    void moveCommission(Account& account, qint64 change, const char* type, FakeJson refType = nullptr,
                        FakeJson refId = nullptr);

    // What the service knows of a registered device (its "device_name",
    // "platform", "app_version", "os_version", "country", "created_at" and
    // "last_seen_at"); none for a device it did not register. The service
    // wires it to its envelope.
    void setDeviceFacts(std::function<std::optional<FakeJson>(const QString& deviceId)> facts) {
        m_deviceFacts = std::move(facts);
    }
    // The account's devices as the device list gives them.
    FakeJson devicesOf(const Account& account) const;

    // What a restarted service remembers (`make run` keeps it between its
    // starts): every account with all of its state, the sessions opened so
    // far and the service's start.
    FakeJson memory() const;
    // Takes up a memory written by memory(); false, changing nothing, when
    // it is not one.
    bool remember(const FakeJson& memory);

    // The refusal a request with this token gets (no token, an ended
    // session); none when the session may go on.
    std::optional<FakeAnswer> refusal(const QString& token) const;
    // The account of the token's session; the demo account for a token the
    // service never issued.
    Account& accountOfToken(const QString& token);

private:
    struct Session {
        QString email;
        QString deviceId;
    };
    struct Ended {
        QString code;
        std::optional<bool> terminal;
    };

    FakeAnswer signIn(Account& account, const QString& deviceId, bool withCredentials = false);
    FakeAnswer sendEmailCode(const FakeJson& body);
    FakeAnswer resetPassword(const FakeJson& body);
    FakeAnswer registerAnonymously(const FakeJson& body, const QString& deviceId);
    FakeAnswer registerAccount(const FakeJson& body, const QString& deviceId);
    FakeAnswer login(const FakeJson& body, const QString& deviceId);
    FakeAnswer logoutDevice(const QString& token);
    // Removes a device of the session's account, or of the account a
    // management token ("Bearer " + token) was issued for.
    FakeAnswer kickDevice(const FakeJson& body, const QString& authorization);
    FakeJson userInfo(const Account& account) const;
    FakeJson subscription(const Account& account) const;
    // "/api/v1/app/user/subscribeUrl": the link for other clients, with its
    // time limit when the account has one.
    FakeJson subscribeUrl(const Account& account) const;
    FakeJson deviceRecord(const QString& deviceId) const;
    // Gives the account its showcase plan from the catalogue (or the
    // retired plans), unless its plan is known already.
    void showcase(Account& account, qint64 planId, qint64 endsAfterStart, qint64 upload, qint64 download,
                  std::optional<qint64> resetDay);
    // Starts the subscription's next period: the traffic used so far is
    // cleared and one period is taken off the time left.
    FakeAnswer startNewPeriod(Account& account, const FakeJson& body);
    // The account changes of the profile screens: password, options,
    // subscription token, deletion and two-factor.
    std::optional<FakeAnswer> changeAccount(const QString& path, const QString& token, const FakeJson& body);
    FakeAnswer deleteAccount(const QString& token, const FakeJson& body);
    bool twoFactorOn(const Account& account) const { return account.totpCode || account.totpSecret; }
    // The login's or the disable request's code against the account's two-factor.
    bool twoFactorCodeMatches(const Account& account, const QString& code) const;

    // A deque: references to its accounts stay valid as it grows.
    std::deque<Account> m_accounts;
    QHash<QString, Session> m_sessions;
    QHash<QString, Ended> m_ended;
    QStringList m_issued;
    QHash<QString, QString> m_emailCodes;
    // Management token → the e-mail of the account it may remove a device from.
    QHash<QString, QString> m_managementTokens;
    QStringList m_kicked;
    std::function<void(const QString&, const QString&)> m_codeListener;
    std::function<qint64()> m_clock;
    // Taken on first use (a clock set later takes it anew), or remembered.
    mutable std::optional<qint64> m_startedAt;
    bool m_startRemembered = false;
    std::function<std::optional<FakeJson>(const QString&)> m_deviceFacts;
    bool m_emailVerifyRequired = false;
    qint64 m_nextUserId = 1001;
    int m_nextAnonymous = 1;
};
