#pragma once

#include "account/subscribe_url_info.h"
#include "core/wire_json.h"

#include <QCoro/QCoroTask>

class ApiClient;

// The account requests of the service API. Each posts without a body
// unless it says otherwise; the client adds the envelope, the signature and the session token.
class UserApi {
public:
    static constexpr char kInfoPath[] = "/api/v1/app/user/info";
    static constexpr char kSubscribePath[] = "/api/v1/app/user/subscribe";
    static constexpr char kStatPath[] = "/api/v1/app/user/stat";
    static constexpr char kSubscribeUrlPath[] = "/api/v1/app/user/subscribeUrl";
    static constexpr char kRedeemGiftCardPath[] = "/api/v1/app/user/redeemgiftcard";
    static constexpr char kNewPeriodPath[] = "/api/v1/app/user/newPeriod";
    static constexpr char kTransferPath[] = "/api/v1/app/user/transfer";
    static constexpr char kChangePasswordPath[] = "/api/v1/app/user/changePassword";
    static constexpr char kUpdatePath[] = "/api/v1/app/user/update";
    static constexpr char kResetSubscribeTokenPath[] = "/api/v1/app/user/resetSubscribeToken";
    static constexpr char kDeleteAccountPath[] = "/api/v1/app/user/deleteAccount";
    static constexpr char kTotpSetupPath[] = "/api/v1/app/user/totp/setup";
    static constexpr char kTotpConfirmPath[] = "/api/v1/app/user/totp/confirm";
    static constexpr char kTotpDisablePath[] = "/api/v1/app/user/totp/disable";

    // The otpauth URL and the secret of a two-factor setup.
    struct TwoFactorSetup {
        QString otpauthUrl;
        QString secret;
    };

    explicit UserApi(ApiClient& client);

    // The "data" object; StateError "Invalid response: …" when it is not one.
    QCoro::Task<WireJson> fetchInfo();
    QCoro::Task<WireJson> fetchSubscribe();
    // "data" when it is a list, else the empty list.
    QCoro::Task<WireJson> fetchStat();
    // The subscription URL for other clients; the empty info when "data" is
    // not an object. Request errors propagate.
    QCoro::Task<SubscribeUrlInfo> requestSubscribeUrl();
    // Posts {"giftcard": code}; answers the whole answer body (its reward
    // stands at the top level, beside "data").
    QCoro::Task<WireJson> redeemGiftCard(QString code);
    // Posts without a body; answers the whole answer body.
    QCoro::Task<WireJson> newPeriod();
    // Posts {"transfer_amount": cents}: moves commission into the balance;
    // answers the answer's "data" as sent.
    QCoro::Task<WireJson> transfer(qint64 cents);

    // The account changes below succeed when the request completes without
    // an error; their "data" is not read unless said otherwise.
    // Posts {"old_password", "new_password"} exactly as given.
    QCoro::Task<> requestChangePassword(QString oldPassword, QString newPassword);
    // Posts only the given members among "auto_renewal", "remind_expire"
    // and "remind_traffic".
    QCoro::Task<> updateProfileOptions(std::optional<qint64> autoRenewal, std::optional<qint64> remindExpire,
                                       std::optional<qint64> remindTraffic);
    // "data" as text (absent: empty); StateError when it is another type.
    QCoro::Task<QString> resetSubscribeToken();
    // Posts {"password": password} as given.
    QCoro::Task<> deleteAccount(QString password);
    // "data" must be an object; absent "secret" or "otpauth_url" give empty texts.
    QCoro::Task<TwoFactorSetup> setupTwoFactor();
    QCoro::Task<> confirmTwoFactor(QString code);
    // Holds "totp_code" and "password" only when each is given and not empty.
    QCoro::Task<> requestDisableTwoFactor(std::optional<QString> password, std::optional<QString> code);

private:
    ApiClient& m_client;
};
