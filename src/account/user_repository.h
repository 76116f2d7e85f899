#pragma once

#include "account/subscribe_url_info.h"
#include "account/user_info.h"
#include "account/user_subscription.h"

#include <QCoro/QCoroTask>
#include <QList>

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

private:
    UserApi& m_api;
};
