/*
 * Turns the answers of UserApi into account records. Each coroutine makes one API call and awaits
 * it, then parses the JSON, reads a yes-or-no flag from it or hands the result straight on.
 * Nothing is kept between calls, and an exception from the call or from a parser reaches whoever
 * awaits the returned task. The API object is held by reference, so it must outlive the repository
 * and its running tasks.
 */
#include "account/user_repository.h"

#include "account/account_json.h"
#include "account/user_api.h"

UserRepository::UserRepository(UserApi& api) : m_api(api) {}

QCoro::Task<UserInfo> UserRepository::fetchUserInfo() {
    QCoro::Task<WireJson> fetching = m_api.fetchInfo();
    const WireJson data = co_await fetching;
    co_return UserInfo::fromJson(data);
}

QCoro::Task<UserSubscription> UserRepository::fetchSubscription() {
    QCoro::Task<WireJson> fetching = m_api.fetchSubscribe();
    const WireJson data = co_await fetching;
    co_return UserSubscription::fromJson(data);
}

QCoro::Task<QList<qint64>> UserRepository::fetchStats() {
    QCoro::Task<WireJson> fetching = m_api.fetchStat();
    const WireJson data = co_await fetching;
    QList<qint64> stats;
    // Each element gives one entry, so positions match the answer: 5, a text, 2 becomes 5, 0, 2.
    for (const WireJson& element : data) stats.append(parseIntOrZero(element));
    co_return stats;
}

QCoro::Task<SubscribeUrlInfo> UserRepository::fetchSubscribeUrl() {
    QCoro::Task<SubscribeUrlInfo> fetching = m_api.requestSubscribeUrl();
    co_return co_await fetching;
}

QCoro::Task<GiftcardReward> UserRepository::redeemGiftCard(QString code) {
    QCoro::Task<WireJson> redeeming = m_api.redeemGiftCard(std::move(code));
    const WireJson body = co_await redeeming;
    co_return GiftcardReward::fromJson(body);
}

QCoro::Task<bool> UserRepository::startNewPeriod() {
    QCoro::Task<WireJson> starting = m_api.newPeriod();
    const WireJson body = co_await starting;
    const WireJson& data = jsonMember(body, "data");
    // The type test comes first, so a number such as 1, or a null, gives false instead of being
    // read as a bool.
    co_return data.is_boolean() && data.get<bool>();
}

QCoro::Task<bool> UserRepository::transferCommission(qint64 cents) {
    QCoro::Task<WireJson> transferring = m_api.transfer(cents);
    const WireJson data = co_await transferring;
    // Unlike startNewPeriod, this tests the awaited value itself and looks up no member in it.
    co_return data.is_boolean() && data.get<bool>();
}

QCoro::Task<> UserRepository::changePassword(QString oldPassword, QString newPassword) {
    QCoro::Task<> changing = m_api.requestChangePassword(std::move(oldPassword), std::move(newPassword));
    co_await changing;
}

QCoro::Task<> UserRepository::updateProfileOptions(std::optional<qint64> autoRenewal,
                                                   std::optional<qint64> remindExpire,
                                                   std::optional<qint64> remindTraffic) {
    // An option without a value is passed on as such and stays distinct from an explicit 0.
    QCoro::Task<> updating = m_api.updateProfileOptions(autoRenewal, remindExpire, remindTraffic);
    co_await updating;
}

QCoro::Task<QString> UserRepository::resetSubscribeToken() {
    QCoro::Task<QString> resetting = m_api.resetSubscribeToken();
    co_return co_await resetting;
}

QCoro::Task<> UserRepository::deleteAccount(QString password) {
    QCoro::Task<> deleting = m_api.deleteAccount(std::move(password));
    co_await deleting;
}
