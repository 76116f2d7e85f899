/*
 * Turns activities, rewards, grants and check-in data into what the screens show: translation keys
 * with parameters, finished texts, progress values and small state structs. Functions that give an
 * ActivityText leave the lookup for later, and their QString counterparts call text() on the
 * result at once. Nothing is cached: the time window and plan checks read the clock on each call,
 * and the reward fallback looks up the signed-in user, so a result can go stale and must be asked
 * for again when time, user or language changes.
 */
#include "referral/activity_presentation.h"

#include "account/user_controller.h"
#include "core/app_format.h"
#include "core/clock.h"
#include "core/enum_text.h"
#include "core/saturating_math.h"
#include "core/service_registry.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kMaxMilestone = qint64(1) << 30;

// A whole value without decimals, else one decimal.
QString unitNumber(double value) {
    // 2.0 gives "2" and 1.5 gives "1.5". The test is made before rounding, so 2.04 gives "2.0".
    if (value == std::floor(value)) return QString::number(saturatedFromReal(value));
    return QString::number(value, 'f', 1);
}

ActivityText keyed(const char* key, TranslationParams params = {}) {
    return {QString::fromLatin1(key), std::move(params)};
}
}  // namespace

QString ActivityText::text() const {
    return params.isEmpty() ? appText(key) : appText(key, params);
}

QString activityTypeLabelKey(ActivityType type) {
    return QStringLiteral("activity.center.type.") + enumValueName(type);
}

QString activityTypeLabel(ActivityType type) {
    return appText(activityTypeLabelKey(type));
}

EffectiveActivityReward effectiveActivityReward(const ActivityReward& reward) {
    // The cheap test comes first: other kinds, and plan days without a fallback, never need the
    // user. Without a user controller or loaded user info the reward is returned as it is.
    if (reward.kind != ActivityRewardKind::planDays || !reward.fallback()) return {reward, false};
    auto* user = ServiceRegistry::instance().find<UserController>();
    if (!user || !user->userInfo()) return {reward, false};
    const UserInfo& info = *user->userInfo();
    // Both conditions must hold. Plan id 5 without an expiry gets the fallback, since there is no
    // end date for extra days to move; plan id 5 with an expiry, or no plan at all, keeps the plan
    // days.
    if (info.planId.value_or(0) > 0 && !info.expiredAt) return {*reward.fallback(), true};
    return {reward, false};
}

// Cents, days and bytes are rounded to whole numbers before formatting, so 1250.4 cents is shown
// as 1250 cents, while percentages keep their fraction. The unknown kind leaves the switch and
// gets the generic text after it.
ActivityText activityRewardTextOf(const ActivityReward& reward) {
    switch (reward.kind) {
        case ActivityRewardKind::balanceCents:
            return keyed("activity.center.reward.balance",
                         {{QStringLiteral("v"), formatMoneyWithCurrency(saturatedFromReal(std::round(reward.value)))}});
        case ActivityRewardKind::balancePercent:
            return keyed("activity.center.reward.balancePercent",
                         {{QStringLiteral("n"), formatPlainNumber(reward.value)}});
        case ActivityRewardKind::planDays:
            return keyed("activity.center.reward.planDays",
                         {{QStringLiteral("n"), QString::number(saturatedFromReal(std::round(reward.value)))}});
        case ActivityRewardKind::trafficBytes:
            return keyed("activity.center.reward.traffic",
                         {{QStringLiteral("v"), formatBytes(saturatedFromReal(std::round(reward.value)))}});
        case ActivityRewardKind::trafficPercent:
            return keyed("activity.center.reward.trafficPercent",
                         {{QStringLiteral("n"), formatPlainNumber(reward.value)}});
        case ActivityRewardKind::coupon:
            return keyed("activity.center.reward.coupon");
        case ActivityRewardKind::unknown:
            break;
    }
    return keyed("activity.center.reward.unknown");
}

QString activityRewardText(const ActivityReward& reward) {
    return activityRewardTextOf(reward).text();
}

ActivityWindowState activityWindowState(const Activity& activity) {
    if (!activity.endedAt) return {keyed("activity.center.card.permanent"), false};
    // Integer division drops the part day: with 3 days and 23 hours left this is 3, which is still
    // urgent, and with 4 full days it is not. An end already past gives zero or less and so also
    // reads "ends today". The saturating subtraction keeps extreme timestamps from overflowing.
    const qint64 days = saturatingSub(*activity.endedAt, Clock::instance().epochSeconds()) / kSecondsPerDay;
    if (days < 1) return {keyed("activity.center.card.endsToday"), true};
    return {keyed("activity.center.card.endsIn", {{QStringLiteral("n"), QString::number(days)}}), days <= 3};
}

QString activityWindowText(const Activity& activity) {
    const QString start = formatDateOrDash(activity.startedAt);
    if (!activity.endedAt)
        return appText(QStringLiteral("activity.center.card.windowPermanent"), {{QStringLiteral("start"), start}});
    return appText(QStringLiteral("activity.center.card.window"),
                   {{QStringLiteral("start"), start}, {QStringLiteral("end"), formatDateOrDash(activity.endedAt)}});
}

QList<ActivityText> activityCardMetaParts(const Activity& activity) {
    QList<ActivityText> parts;
    // The type label is left out when the activity's name already says the same. The label is
    // translated, so whether it appears can depend on the language in use.
    if (activity.name.trimmed() != activityTypeLabel(activity.type)) parts.append({activityTypeLabelKey(activity.type), {}});
    const ActivityProgress& progress = activity.progress;
    switch (activity.type) {
        case ActivityType::purchaseGift:
        case ActivityType::purchaseCashback:
            if (progress.myGrantCount < 1)
                parts.append(keyed("activity.center.card.purchase.none"));
            else
                parts.append(keyed("activity.center.card.purchase.count",
                                   {{QStringLiteral("n"), QString::number(progress.myGrantCount)}}));
            break;
        case ActivityType::inviteReward:
            parts.append(keyed("activity.center.card.invite.progress",
                               {{QStringLiteral("n"), QString::number(progress.inviteCount)}}));
            break;
        case ActivityType::newUserCoupon:
            if (progress.coupon) parts.append(keyed("activity.newUserCoupon.claimed"));
            break;
        default:
            break;
    }
    return parts;
}

// Translates the parts at the moment of the call; without parts the result is an empty string.
QString activityCardMeta(const Activity& activity) {
    QStringList texts;
    for (const ActivityText& part : activityCardMetaParts(activity)) texts.append(part.text());
    return texts.join(QStringLiteral(" · "));
}

qint64 inviteProgressMax(const QList<InviteMilestone>& milestones) {
    // Starting at 1 keeps the divisor in inviteProgressFraction above zero, even with no
    // milestones or only zero counts.
    qint64 max = 1;
    for (const InviteMilestone& milestone : milestones) max = std::max(max, milestone.count);
    return std::min(max, kMaxMilestone);
}

double inviteProgressFraction(qint64 inviteCount, const QList<InviteMilestone>& milestones) {
    // With 3 invites and milestones at 5 and 10 the fraction is 3 / 10 = 0.3. The clamp holds the
    // bar at full once the count passes the largest milestone.
    return std::clamp(static_cast<double>(inviteCount) / static_cast<double>(inviteProgressMax(milestones)), 0.0, 1.0);
}

bool inviteMilestoneDone(const InviteMilestone& milestone) {
    // The code itself is not looked at: having a grant status is enough, even 0 for pending.
    return milestone.reached || milestone.grantStatus.has_value();
}

std::optional<ActivityText> inviteNextLine(qint64 inviteCount, const QList<InviteMilestone>& milestones) {
    if (milestones.isEmpty()) return std::nullopt;
    std::optional<qint64> next;
    // Takes the smallest count among the milestones not reached, so the list may be in any order.
    // With 5 reached, 10 and 20 open and 7 invites, next is 10 and the line says 3. Only the
    // reached flag matters here; a grant status, which is enough for inviteMilestoneDone, does not
    // skip a milestone.
    for (const InviteMilestone& milestone : milestones)
        if (!milestone.reached && (!next || milestone.count < *next)) next = milestone.count;
    if (!next) return keyed("activity.center.card.invite.maxed");
    return keyed("activity.center.card.invite.next",
                 {{QStringLiteral("n"), QString::number(saturatingSub(*next, inviteCount))}});
}

std::optional<ActivityCtaKind> resolveActivityCtaKind(const Activity& activity) {
    switch (activity.type) {
        case ActivityType::rechargeBonus:
            return ActivityCtaKind::recharge;
        case ActivityType::purchaseGift:
        case ActivityType::purchaseCashback:
            return ActivityCtaKind::buy;
        case ActivityType::inviteReward:
            return ActivityCtaKind::invite;
        case ActivityType::newUserCoupon: {
            const std::optional<NewUserCoupon>& coupon = activity.progress.coupon;
            // Expiry is tested before anything else about the coupon, so an expired one offers no
            // action, even if the state still says available. A coupon that is present and valid
            // likewise wins over the state.
            if (coupon && coupon->isExpired()) return std::nullopt;
            if (coupon) return ActivityCtaKind::useCoupon;
            if (activity.progress.state == NewUserCouponState::available) return ActivityCtaKind::claimCoupon;
            return std::nullopt;
        }
        case ActivityType::unknown:
            break;
    }
    return std::nullopt;
}

QString activityCtaLabelKey(ActivityCtaKind kind) {
    switch (kind) {
        case ActivityCtaKind::recharge:
            return QStringLiteral("activity.center.cta.recharge");
        case ActivityCtaKind::buy:
            return QStringLiteral("activity.center.cta.buy");
        case ActivityCtaKind::invite:
            return QStringLiteral("activity.center.cta.invite");
        case ActivityCtaKind::useCoupon:
            return QStringLiteral("activity.center.cta.useCoupon");
        case ActivityCtaKind::claimCoupon:
            break;
    }
    // Serves claimCoupon, whose case breaks out of the switch, and gives the function a return
    // value on every path.
    return QStringLiteral("activity.center.cta.claimCoupon");
}

qint64 largestRechargeBonus(const Activity& activity) {
    // Starting from 0 means that no tiers, or only negative bonuses, give 0.
    qint64 largest = 0;
    for (const RechargeTier& tier : activity.progress.rechargeTiers) largest = std::max(largest, tier.bonus);
    return largest;
}

ActivityGrantStatus grantStatusOfCode(std::optional<qint64> code) {
    // A missing code is treated as pending here, unlike in parseGrantStatus, where a null value is
    // unknown.
    switch (code.value_or(0)) {
        case 0:
            return ActivityGrantStatus::pending;
        case 1:
            return ActivityGrantStatus::granted;
        case 2:
            return ActivityGrantStatus::revoked;
        default:
            return ActivityGrantStatus::unknown;
    }
}

QString grantStatusKey(ActivityGrantStatus status) {
    switch (status) {
        case ActivityGrantStatus::granted:
            return QStringLiteral("activity.center.status.granted");
        case ActivityGrantStatus::revoked:
            return QStringLiteral("activity.center.status.revoked");
        // Unknown shares the pending text, so an unfamiliar code is shown as pending and not as an
        // error.
        default:
            return QStringLiteral("activity.center.status.pending");
    }
}

bool hasActivePlan(const UserController* user) {
    if (!user || !user->subscription() || !user->subscription()->planId) return false;
    std::optional<qint64> expiry = user->subscription()->expiredAt;
    if (!expiry && user->userInfo()) expiry = user->userInfo()->expiredAt;
    if (!expiry) return true;
    // An expiry equal to the current second still counts as active: with expiry 1000 the plan is
    // active at 1000 and no longer at 1001. Zero and negative values never expire.
    return !(*expiry > 0 && *expiry < Clock::instance().epochSeconds());
}

ActivityText formatCheckinTrafficText(qint64 megabytes) {
    if (megabytes < 1024)
        return keyed("activity.checkin.unit.mb", {{QStringLiteral("n"), QString::number(megabytes)}});
    // Divides by 1024.0 to keep the fraction: 1536 MB becomes "1.5" and 1024 MB becomes "1".
    return keyed("activity.checkin.unit.gb", {{QStringLiteral("n"), unitNumber(megabytes / 1024.0)}});
}

// The unit changes exactly at 60 and 1440 minutes: 59 stays in minutes, 90 becomes "1.5" hours,
// 1440 becomes "1" day and 2000 becomes "1.4" days.
ActivityText formatCheckinDurationText(qint64 minutes) {
    if (minutes < 60) return keyed("activity.checkin.unit.minutes", {{QStringLiteral("n"), QString::number(minutes)}});
    if (minutes < 1440)
        return keyed("activity.checkin.unit.hours", {{QStringLiteral("n"), unitNumber(minutes / 60.0)}});
    return keyed("activity.checkin.unit.days", {{QStringLiteral("n"), unitNumber(minutes / 1440.0)}});
}

QString formatCheckinTraffic(qint64 megabytes) {
    return formatCheckinTrafficText(megabytes).text();
}

QString formatCheckinDuration(qint64 minutes) {
    return formatCheckinDurationText(minutes).text();
}

// A reward of zero or less gets no row, so the list can be empty. The plus sign is added here,
// outside the translated unit text.
QList<ActivityRewardLabel> checkinRewardLabels(const CheckinResult& result) {
    QList<ActivityRewardLabel> labels;
    if (result.rewardTrafficMb > 0)
        labels.append({RewardGlyph::bolt, appText(QStringLiteral("activity.checkin.rewardTraffic.label")),
                       QStringLiteral("+") + formatCheckinTraffic(result.rewardTrafficMb), RewardTone::primary});
    if (result.rewardExpireMinutes > 0)
        labels.append({RewardGlyph::schedule, appText(QStringLiteral("activity.checkin.rewardExpire.label")),
                       QStringLiteral("+") + formatCheckinDuration(result.rewardExpireMinutes), RewardTone::accent});
    return labels;
}

CheckinCardState checkinCardState(bool loading, bool loaded, const CheckinStatus& status, bool activePlan,
                                  bool checkingIn) {
    using Trailing = CheckinCardState::Trailing;
    // Until the status has loaded, its fields must not decide anything, so this test leads both
    // chains below and also keeps disabled false.
    const bool notReady = loading || !loaded;
    const bool disabled = !notReady && !status.enable;
    const bool done = status.checkedInToday;
    const bool needPlan = !activePlan;
    CheckinCardState state;
    if (notReady)
        state.trailing = Trailing::spinner;
    else if (disabled || done)
        state.trailing = done ? Trailing::doneChip : Trailing::disabledChip;
    else if (needPlan)
        state.trailing = Trailing::needPlanChip;
    else if (checkingIn)
        state.trailing = Trailing::spinner;
    else
        state.trailing = Trailing::chevron;

    // A check-in under way has no subtitle of its own: the default line stays while the trailing
    // spinner shows the progress.
    if (notReady)
        state.subtitleKey = QStringLiteral("activity.checkin.subtitle");
    else if (!status.enable)
        state.subtitleKey = QStringLiteral("activity.checkin.disabled");
    else if (done)
        state.subtitleKey = QStringLiteral("activity.checkin.doneToday");
    else if (needPlan)
        state.subtitleKey = QStringLiteral("activity.checkin.needPlan");
    else
        state.subtitleKey = QStringLiteral("activity.checkin.subtitle");
    // True in exactly the case that shows the chevron. A new condition added to the trailing chain
    // must be added here too, or the card could be pressed while showing a chip or spinner.
    state.enabled = !notReady && !disabled && !done && !needPlan && !checkingIn;
    return state;
}
