// The user data readers: the answers of "/api/v1/app/user/info",
// "/api/v1/app/user/subscribe" and "/api/v1/app/user/stat", read by the real
// UserApi and UserRepository behind an API client whose last link answers
// with the input. Invariants: each fetch gives its record or fails with the
// client's own errors, and fails exactly for an answer without a "data"
// object or with a text member of another type; a record written back with
// its members reads back equal; the derived traffic test is defined for any
// numbers; the statistics have one number per element of a "data" list.

#include "account/user_api.h"
#include "account/user_repository.h"
#include "fuzz_app.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <initializer_list>

namespace {

struct Stack : FuzzApiStack {
    UserApi api{*client};
    UserRepository repository{api};
};

Stack* g_stack = nullptr;

WireJson optionalInt(const std::optional<qint64>& value) {
    return value ? WireJson(*value) : WireJson(nullptr);
}

// Whether every member read as text is a text or null.
bool textsWellTyped(const WireJson& data, std::initializer_list<const char*> members) {
    for (const char* member : members) {
        const WireJson& value = jsonMember(data, member);
        if (!value.is_null() && !value.is_string()) return false;
    }
    return true;
}

WireJson written(const UserInfo& info) {
    WireJson data = WireJson::object();
    data["email"] = info.email;
    data["device_limit"] = info.deviceLimit;
    data["last_login_at"] = optionalInt(info.lastLoginAt);
    data["created_at"] = optionalInt(info.createdAt);
    data["auto_renewal"] = info.autoRenewal;
    data["remind_expire"] = info.remindExpire;
    data["remind_traffic"] = info.remindTraffic;
    data["expired_at"] = optionalInt(info.expiredAt);
    data["balance"] = info.balance;
    data["commission_balance"] = info.commissionBalance;
    data["plan_id"] = optionalInt(info.planId);
    data["uuid"] = info.uuid;
    data["is_promoter"] = info.isPromoter;
    data["promoter_plan_id"] = optionalInt(info.promoterPlanId);
    data["discount"] = info.discount;
    data["plan_benefit_discount"] = info.planBenefitDiscount;
    data["plan_benefit_commission_rate"] = info.planBenefitCommissionRate;
    data["is_anonymous"] = info.isAnonymous ? 1 : 0;
    data["invite_build_enabled"] = info.inviteBuildEnabled;
    data["totp_enabled"] = info.totpEnabled;
    return data;
}

WireJson written(const UserSubscription& subscription) {
    WireJson data = WireJson::object();
    data["plan_id"] = optionalInt(subscription.planId);
    data["expired_at"] = optionalInt(subscription.expiredAt);
    data["u"] = subscription.u;
    data["d"] = subscription.d;
    data["transfer_enable"] = subscription.transferEnable;
    if (subscription.plan) {
        WireJson plan = WireJson::object();
        plan["name"] = subscription.plan->name;
        plan["reset_price"] = optionalInt(subscription.plan->resetPrice);
        plan["renew"] = subscription.plan->renew;
        data["plan"] = std::move(plan);
    }
    data["reset_day"] = optionalInt(subscription.resetDay);
    data["allow_new_period"] = subscription.allowNewPeriod;
    data["renew_order_event_id"] = subscription.renewOrderEventId;
    data["reset_period"] = optionalInt(subscription.resetPeriod);
    data["nodes_version"] = subscription.nodesVersion ? WireJson(*subscription.nodesVersion) : WireJson(nullptr);
    return data;
}

void checkInfo(const WireJson& answer) {
    UserInfo info;
    const bool read = readsOrFailsCleanly("UserRepository::fetchUserInfo", [&] {
        info = finishTask(g_stack->repository.fetchUserInfo(), "the user info fetch");
    });
    const WireJson& data = jsonMember(answer, "data");
    FUZZ_CHECK(read == (data.is_object() && textsWellTyped(data, {"email", "uuid", "avatar_url"})),
               "the user info read or failed against its answer");
    if (!read) return;
    FUZZ_CHECK(UserInfo::fromJson(written(info)) == info, "a written user info reads back differently");
}

void checkSubscription(const WireJson& answer) {
    UserSubscription subscription;
    const bool read = readsOrFailsCleanly("UserRepository::fetchSubscription", [&] {
        subscription = finishTask(g_stack->repository.fetchSubscription(), "the subscription fetch");
    });
    const WireJson& data = jsonMember(answer, "data");
    const WireJson& plan = jsonMember(data, "plan");
    const bool wellTyped = textsWellTyped(data, {"nodes_version", "token", "email", "uuid", "subscribe_url"}) &&
                           (!plan.is_object() || textsWellTyped(plan, {"name"}));
    FUZZ_CHECK(read == (data.is_object() && wellTyped), "the subscription read or failed against its answer");
    if (!read) return;
    FUZZ_CHECK(subscription.plan.has_value() == plan.is_object(), "a plan from something that is no object");
    const bool usedUp = subscription.isTrafficUsedUp();
    if (subscription.transferEnable < 1) FUZZ_CHECK(!usedUp, "used up without an allowance");
    if (subscription.u >= 0 && subscription.d >= subscription.transferEnable && subscription.transferEnable >= 1)
        FUZZ_CHECK(usedUp, "not used up with the download alone past the allowance");
    FUZZ_CHECK(UserSubscription::fromJson(written(subscription)) == subscription,
               "a written subscription reads back differently");
}

void checkStats(const WireJson& answer) {
    QList<qint64> stats;
    if (!readsOrFailsCleanly("UserRepository::fetchStats",
                             [&] { stats = finishTask(g_stack->repository.fetchStats(), "the statistics fetch"); }))
        return;
    const WireJson& data = jsonMember(answer, "data");
    FUZZ_CHECK(stats.size() == (data.is_array() ? qsizetype(data.size()) : 0), "one number per element");
    for (qsizetype i = 0; i < stats.size(); ++i) {
        const WireJson& element = data[size_t(i)];
        if (element.is_number_integer() && !element.is_number_unsigned())
            FUZZ_CHECK(stats[i] == element.get<qint64>(), "an integer element changed");
        if (!element.is_number()) FUZZ_CHECK(stats[i] == 0, "an element that is no number counted");
    }
}

}  // namespace

FUZZ_APP_INITIALIZE(g_stack)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const QByteArray stat = bytesOf(input.ConsumeRandomLengthString(256));
    const QByteArray subscribe = bytesOf(input.ConsumeRandomLengthString(2048));
    const QByteArray info = bytesOf(input.ConsumeRemainingBytesAsString());
    g_stack->answer->setBytesFor(QString::fromLatin1(UserApi::kInfoPath), info);
    g_stack->answer->setBytesFor(QString::fromLatin1(UserApi::kSubscribePath), subscribe);
    g_stack->answer->setBytesFor(QString::fromLatin1(UserApi::kStatPath), stat);
    checkInfo(decodeLikeTheTransport(info));
    checkSubscription(decodeLikeTheTransport(subscribe));
    checkStats(decodeLikeTheTransport(stat));
    return 0;
}
