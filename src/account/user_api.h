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

private:
    ApiClient& m_client;
};
