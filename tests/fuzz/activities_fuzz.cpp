// The activities' readers: the answers of "/api/v1/app/activity/fetch",
// "/api/v1/app/activity/grants" and the new-user coupon's claim, read by the
// real ActivityApi and ActivityRepository, the check-in status and result
// read by CheckinApi and CheckinRepository, and what the activity screens
// make of each record (rewards, windows, cards, the invite bar, the call to
// action, the check-in texts). Invariants: a load fails exactly for a list
// element that is no object or a strict text member of another type; one
// record per element, in order; a reward's value is finite and whole for
// the kinds counted in units; the invite bar's scale lies in 1 … 2^30 and
// its fraction in 0 … 1; a claimed coupon has a code.

#include "fuzz_app.h"
#include "referral/activity.h"
#include "referral/activity_api.h"
#include "referral/activity_grant.h"
#include "referral/activity_presentation.h"
#include "referral/activity_repository.h"
#include "referral/activity_reward.h"
#include "referral/checkin.h"
#include "referral/checkin_api.h"
#include "referral/checkin_repository.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// One fuzz input is split into four answer bodies, which a shared FuzzAnswer serves by path to the
// real client, APIs and repositories. For activities and grants, the same bytes are also decoded
// apart from the repositories, and the predicates ending in Reads work out whether the load should
// succeed; the outcome must agree. Records that were read then go through the presentation
// functions. Members of Stack are initialised from earlier ones, so their declaration order
// matters, and g_stack is null until LLVMFuzzerInitialize has run.
struct Stack {
    std::shared_ptr<FuzzAnswer> answer = std::make_shared<FuzzAnswer>();
    std::unique_ptr<ApiClient> client = fuzzApiClient(answer);
    ActivityApi activityApi{*client};
    ActivityRepository activities{activityApi};
    CheckinApi checkinApi{*client};
    CheckinRepository checkins{checkinApi};
};

Stack* g_stack = nullptr;

// The size is passed along because fuzz text may hold zero bytes, at which a plain C string would
// end.
QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// A number, boolean, list or object gives false, so an activity with "name": 5 counts as
// unreadable.
bool textOrNull(const WireJson& object, const char* member) {
    const WireJson& value = jsonMember(object, member);
    return value.is_null() || value.is_string();
}

bool textsOrNull(const WireJson& object, std::initializer_list<const char*> members) {
    return std::all_of(members.begin(), members.end(), [&](const char* member) { return textOrNull(object, member); });
}

// A reward object reads when its "reward_type" (and its fallback's, down the chain) is a text or null.
bool rewardReads(const WireJson& reward) {
    // A reward that is no object counts as readable: "rewards": 7 must not fail the load.
    if (!reward.is_object()) return true;
    if (!textOrNull(reward, "reward_type")) return false;
    const WireJson& fallback = jsonMember(reward, "fallback");
    // The chain runs through "fallback"."onetime", one nesting level per step, so it ends with the
    // document's depth. A number as "reward_type" at any level makes the whole reward unreadable.
    return !fallback.is_object() || rewardReads(jsonMember(fallback, "onetime"));
}

// Anything but a list passes, as does an empty list; [{}, 4] fails on the 4. The object test comes
// first, so the callback is handed nothing but objects.
bool listOfObjects(const WireJson& list, const std::function<bool(const WireJson&)>& reads) {
    if (!list.is_array()) return true;
    return std::all_of(list.begin(), list.end(),
                       [&](const WireJson& element) { return element.is_object() && reads(element); });
}

bool activityReads(const WireJson& activity) {
    if (!textsOrNull(activity, {"name", "type"}) || !rewardReads(jsonMember(activity, "rewards"))) return false;
    const WireJson& progress = jsonMember(activity, "progress");
    if (!progress.is_object()) return true;
    const WireJson& type = jsonMember(activity, "type");
    // Rewards of tiers count for this type alone, while the tiers must be objects for every type.
    // So "tiers": [3] always fails, but a tier whose reward has a numeric "reward_type" fails just
    // for "invite_reward". A type that is neither text nor null was already turned away above.
    const bool invite = type == WireJson("invite_reward");
    return listOfObjects(jsonMember(progress, "tiers"), [&](const WireJson& tier) {
        return !invite || rewardReads(jsonMember(tier, "reward"));
    });
}

// Anything but a list counts as 0, in step with listOfObjects, which lets it pass: such a load
// must succeed with no records.
qsizetype elementsOf(const WireJson& list) {
    return list.is_array() ? qsizetype(list.size()) : 0;
}

void checkReward(const ActivityReward& reward) {
    // This has to be tested apart from the whole-number check, because infinity equals its own
    // truncation and would pass there.
    FUZZ_CHECK(std::isfinite(reward.value), "a reward value that is no finite number");
    switch (reward.kind) {
        case ActivityRewardKind::balanceCents:
        case ActivityRewardKind::planDays:
        case ActivityRewardKind::trafficBytes:
            FUZZ_CHECK(reward.value == std::trunc(reward.value), "a reward in units that is no whole number");
            break;
        case ActivityRewardKind::coupon:
        case ActivityRewardKind::unknown:
            FUZZ_CHECK(reward.value == 0, "a value for a reward without one");
            break;
        default:
            break;
    }
    // The label's result is dropped, as with the other bare calls here: they are run for the
    // failures they might raise, not for their text.
    rewardKindLabel(reward.kind);
    FUZZ_CHECK(!rewardValueText(reward).isEmpty(), "a reward without a value text");
    activityRewardText(reward);
    effectiveActivityReward(reward);
    if (const ActivityReward* fallback = reward.fallback()) {
        // A fallback is checked like any reward, and so in turn is its own fallback, until one has
        // none.
        FUZZ_CHECK(fallback->kind != ActivityRewardKind::unknown, "an unknown fallback kept");
        checkReward(*fallback);
    }
}

void checkActivity(const Activity& activity) {
    activityTypeLabel(activity.type);
    if (activity.rewards) checkReward(*activity.rewards);
    activityWindowState(activity).text.text();
    activityWindowText(activity);
    activityCardMeta(activity);
    for (const InviteMilestone& milestone : activity.progress.milestones) {
        if (milestone.reward) checkReward(*milestone.reward);
        inviteMilestoneDone(milestone);
    }
    // No test for an empty milestone list stands before this, so the scale must be at least 1 even
    // without milestones.
    const qint64 scale = inviteProgressMax(activity.progress.milestones);
    FUZZ_CHECK(scale >= 1 && scale <= (qint64(1) << 30), "an invite bar's scale out of range");
    const double fraction = inviteProgressFraction(activity.progress.inviteCount, activity.progress.milestones);
    // A fraction that is not a number fails too, since both comparisons are then false.
    FUZZ_CHECK(fraction >= 0 && fraction <= 1, "an invite bar's fraction out of range");
    if (const std::optional<ActivityText> line =
            inviteNextLine(activity.progress.inviteCount, activity.progress.milestones))
        line->text();
    if (const std::optional<ActivityCtaKind> cta = resolveActivityCtaKind(activity)) activityCtaLabelKey(*cta);
    FUZZ_CHECK(largestRechargeBonus(activity) >= 0, "a negative largest bonus");
    if (activity.progress.coupon) FUZZ_CHECK(!activity.progress.coupon->code.isEmpty(), "a coupon without a code");
}

void checkActivities(const WireJson& body) {
    QList<Activity> activities;
    const bool read = readsOrFailsCleanly("ActivityRepository::fetchActivities", [&] {
        activities = finishTask(g_stack->activities.fetchActivities(), "the activity fetch");
    });
    const WireJson& data = jsonMember(body, "data");
    // The equality works both ways: refusing a good answer is as wrong as accepting a bad one.
    // With "data": [{"name": 5}] the fetch must fail; with "data": null it must succeed and give 0
    // activities.
    FUZZ_CHECK(read == listOfObjects(data, activityReads), "the activities read or failed against their answer");
    if (!read) return;
    FUZZ_CHECK(activities.size() == elementsOf(data), "one activity per element");
    for (const Activity& activity : std::as_const(activities)) checkActivity(activity);
}

void checkGrants(const WireJson& body) {
    ActivityGrantResult grants;
    const bool read = readsOrFailsCleanly("ActivityRepository::fetchActivityGrants", [&] {
        grants = finishTask(g_stack->activities.fetchActivityGrants(1), "the grant fetch");
    });
    const WireJson& data = jsonMember(body, "data");
    // A grant carries its texts directly, so rewardReads and its fallback chain play no part here.
    const bool readable = listOfObjects(
        data, [](const WireJson& grant) { return textsOrNull(grant, {"activity_name", "reward_type"}); });
    FUZZ_CHECK(read == readable, "the grants read or failed against their answer");
    if (!read) return;
    FUZZ_CHECK(grants.items.size() == elementsOf(data), "one grant per element");
    // Without a numeric "total" the count of items stands in: three grants must give 3. A numeric
    // one is not compared.
    if (!jsonMember(body, "total").is_number()) FUZZ_CHECK(grants.total == grants.items.size(), "the grants' total");
    for (const ActivityGrant& grant : std::as_const(grants.items)) {
        checkReward(grant.reward);
        FUZZ_CHECK(!grant.reward.fallback(), "a grant's reward with a fallback");
        grantStatusKey(grant.status);
    }
}

void checkClaim(const WireJson& body) {
    std::optional<NewUserCoupon> coupon;
    // The outcome is not compared with the body: a failed claim and one that ends without a coupon
    // are both accepted, and leave the optional empty.
    readsOrFailsCleanly("ActivityRepository::claimNewUserCoupon", [&] {
        coupon = finishTask(g_stack->activities.claimNewUserCoupon(), "the coupon claim");
    });
    if (coupon) {
        FUZZ_CHECK(!coupon->code.isEmpty(), "a claimed coupon without a code");
        coupon->timeLeft();
    }
}

void checkCheckin() {
    CheckinStatus status;
    if (readsOrFailsCleanly("CheckinRepository::fetchStatus",
                            [&] { status = finishTask(g_stack->checkins.fetchStatus(), "the check-in status"); })) {
        // The texts are made from whatever numbers the answer held, so the formatters must cope
        // with any of them.
        formatCheckinTrafficText(status.trafficMinMb).text();
        formatCheckinTrafficText(status.trafficMaxMb).text();
        formatCheckinDurationText(status.expireMinMinutes).text();
        formatCheckinDurationText(status.expireMaxMinutes).text();
        formatCheckinTraffic(status.trafficMaxMb);
    }
    // The check-in runs even when the status could not be read.
    CheckinResult result;
    if (readsOrFailsCleanly("CheckinRepository::checkIn",
                            [&] { result = finishTask(g_stack->checkins.checkIn(), "the check-in"); })) {
        formatCheckinTrafficText(result.rewardTrafficMb).text();
        formatCheckinDurationText(result.rewardExpireMinutes).text();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    // Built once and kept for the whole process, so every input goes through the same client and
    // repositories.
    g_stack = new Stack;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The three capped strings are taken from the front, and the activities get what is left. A
    // string ends at its cap, at the end of the input, or at a backslash followed by another
    // character. Ten bytes without a backslash thus all go to the grants and leave the other
    // bodies empty. Changing the order or the caps changes how saved inputs are split.
    const QByteArray grants = bytesOf(input.ConsumeRandomLengthString(2048));
    const QByteArray claim = bytesOf(input.ConsumeRandomLengthString(512));
    const QByteArray checkin = bytesOf(input.ConsumeRandomLengthString(512));
    const QByteArray activities = bytesOf(input.ConsumeRemainingBytesAsString());
    FuzzAnswer& answer = *g_stack->answer;
    // The answer object outlives the input, so all five paths are set anew before the first check;
    // one left out would still serve the previous input's bytes.
    answer.setBytesFor(QString::fromLatin1(ActivityApi::kFetchPath), activities);
    answer.setBytesFor(QString::fromLatin1(ActivityApi::kGrantsPath), grants);
    answer.setBytesFor(QString::fromLatin1(ActivityApi::kClaimCouponPath), claim);
    // The status and the check-in share one body, so the same bytes are read in both shapes.
    answer.setBytesFor(QString::fromLatin1(CheckinApi::kStatusPath), checkin);
    answer.setBytesFor(QString::fromLatin1(CheckinApi::kCheckinPath), checkin);
    checkActivities(decodeLikeTheTransport(activities));
    checkGrants(decodeLikeTheTransport(grants));
    checkClaim(decodeLikeTheTransport(claim));
    checkCheckin();
    return 0;
}
