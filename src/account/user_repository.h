#pragma once

#include "account/subscribe_url_info.h"
#include "account/user_info.h"
#include "account/user_subscription.h"
#include "shop/giftcard_reward.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

class UserApi;

// The account records built from UserApi's answers.
class UserRepository {
public:
    explicit UserRepository(UserApi& api);

    QCoro::Task<UserInfo> fetchUserInfo();
    QCoro::Task<UserSubscription> fetchSubscription();
    // Each element through parseIntOrZero (a text counts as 0).
    QCoro::Task<QList<qint64>> fetchStats();
    QCoro::Task<SubscribeUrlInfo> fetchSubscribeUrl();
    // Redeems a gift-card code; the reward is read from the answer's top
    // level. API and transport errors pass on.
    QCoro::Task<GiftcardReward> redeemGiftCard(QString code);
    // Starts the subscription's next traffic period now; true only when the
    // answer's "data" is JSON true. API and transport errors pass on.
    QCoro::Task<bool> startNewPeriod();
    // Moves `cents` of the available commission into the balance; true when
    // the answer's "data" is JSON true. A refusal (more than the service
    // holds) arrives as the API client's ApiException.
    QCoro::Task<bool> transferCommission(qint64 cents);
    // The account changes, forwarded unchanged to UserApi.
    QCoro::Task<> changePassword(QString oldPassword, QString newPassword);
    QCoro::Task<> updateProfileOptions(std::optional<qint64> autoRenewal, std::optional<qint64> remindExpire,
                                       std::optional<qint64> remindTraffic);
    QCoro::Task<QString> resetSubscribeToken();
    QCoro::Task<> deleteAccount(QString password);

private:
    UserApi& m_api;
};
