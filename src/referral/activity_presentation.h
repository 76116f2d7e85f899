#pragma once

#include "core/app_translations.h"
#include "referral/activity.h"
#include "referral/activity_reward.h"
#include "referral/checkin.h"

#include <QList>
#include <QString>

#include <optional>

class UserController;

// A translation key with its parameters; `text()` looks it up now.
struct ActivityText {
    QString key;
    TranslationParams params;

    QString text() const;
    bool operator==(const ActivityText&) const = default;
};

// The label key of an activity type ("activity.center.type.<type>") and its text.
QString activityTypeLabelKey(ActivityType type);
QString activityTypeLabel(ActivityType type);

// The reward to show and whether it is the one-time fallback: a plan-days
// reward with a fallback gives the fallback for a signed-in user whose plan
// never expires (plan_id above 0, no expired_at); anything else itself.
struct EffectiveActivityReward {
    ActivityReward reward;
    bool usesFallback = false;
};
EffectiveActivityReward effectiveActivityReward(const ActivityReward& reward);

ActivityText activityRewardTextOf(const ActivityReward& reward);
QString activityRewardText(const ActivityReward& reward);

// The time-window chip: no end is "permanent" (calm); else the whole days
// from now until the end, truncated; below 1 "ends today", else "ends in n
// days", urgent up to 3 days.
struct ActivityWindowState {
    ActivityText text;
    bool urgent = false;
};
ActivityWindowState activityWindowState(const Activity& activity);

// The detail sheet's window line (dates, "—" for a missing start).
QString activityWindowText(const Activity& activity);

// The card's meta line parts (joined with " · "); none gives no line.
QList<ActivityText> activityCardMetaParts(const Activity& activity);
QString activityCardMeta(const Activity& activity);

// The invite bar's scale: the largest milestone count, from 1 up to 2^30.
qint64 inviteProgressMax(const QList<InviteMilestone>& milestones);
// invite count ÷ max, clamped to 0 … 1.
double inviteProgressFraction(qint64 inviteCount, const QList<InviteMilestone>& milestones);
// A milestone's marker is done when reached or when it has a grant status.
bool inviteMilestoneDone(const InviteMilestone& milestone);
// The line under the bar: the nearest milestone not reached, or "maxed";
// none without milestones.
std::optional<ActivityText> inviteNextLine(qint64 inviteCount, const QList<InviteMilestone>& milestones);

// The call to action of an activity, by type (the coupon's by its state).
enum class ActivityCtaKind { recharge, buy, invite, useCoupon, claimCoupon };
std::optional<ActivityCtaKind> resolveActivityCtaKind(const Activity& activity);
QString activityCtaLabelKey(ActivityCtaKind kind);

// The largest recharge bonus (from 0).
qint64 largestRechargeBonus(const Activity& activity);

// A grant status code read as a status (none counts as 0, pending).
ActivityGrantStatus grantStatusOfCode(std::optional<qint64> code);
QString grantStatusKey(ActivityGrantStatus status);

// The check-in card's inputs: the user has a subscription with a plan
// whose expiry (the subscription's, else the user info's) is none, 0 or
// less, or not yet passed (whole seconds).
bool hasActivePlan(const UserController* user);

ActivityText formatCheckinTrafficText(qint64 megabytes);
ActivityText formatCheckinDurationText(qint64 minutes);
QString formatCheckinTraffic(qint64 megabytes);
QString formatCheckinDuration(qint64 minutes);
// The reward dialog's rows of a check-in result (traffic, then time).
QList<ActivityRewardLabel> checkinRewardLabels(const CheckinResult& result);

// What the check-in card shows, first match wins.
struct CheckinCardState {
    enum class Trailing { spinner, doneChip, disabledChip, needPlanChip, chevron };
    Trailing trailing = Trailing::spinner;
    QString subtitleKey;
    bool enabled = false;
};
CheckinCardState checkinCardState(bool loading, bool loaded, const CheckinStatus& status, bool activePlan,
                                  bool checkingIn);
