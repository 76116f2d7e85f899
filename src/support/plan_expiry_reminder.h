#pragma once

#include <optional>

struct UserInfo;
struct UserSubscription;

// The two listeners the user controller runs on its data.

// On every new subscription: once per plan end time (kept under
// "notify.expiry_notified_for", across restarts and sign-outs) the
// notification that the plan ends within three days. The end time is
// recorded even when nothing could be shown.
void remindPlanExpiry(const std::optional<UserSubscription>& subscription);
// Notification id 4 with "notify.expiry.title" and "notify.expiry.body" (days).
void showPlanExpiryNotification(int days);

// On every new user record: the partner force-direct flag, mirrored into
// the process-wide flag and "partner.force_direct".
void storePartnerForceDirect(const std::optional<UserInfo>& info);
