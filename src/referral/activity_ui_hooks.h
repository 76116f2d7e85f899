#pragma once

#include "referral/activity_reward.h"
#include "referral/new_user_coupon.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct Coupon;

// What the new-user coupon dialog shows for a coupon of the wallet: the
// coupon's code, kind, value and times, its name as the title, and the
// translation of "activity.newUserCoupon.dialog.bodyLimited" as the body when
// plans or periods limit it (none otherwise: the dialog's own body).
struct WalletCouponDialogContent {
    NewUserCoupon coupon;
    std::optional<QString> title;
    std::optional<QString> body;

    static WalletCouponDialogContent of(const Coupon& coupon);
};

// How the activity services reach the reward dialog without knowing
// widgets: the screens' layer installs the presenter at start-up
// (installActivityUi, src/referral/ui/); tests install their own. Without
// one nothing is shown.
class ActivityUi {
public:
    struct RewardDialogContent {
        QString title;
        QString subtitle;
        QList<ActivityRewardLabel> labels;
        // Shown in place of the rows when there are none.
        QString emptyText;
    };
    // Shows the reward dialog; completes when it has closed (at once when
    // nothing can be shown).
    using RewardDialogPresenter = std::function<QCoro::Task<>(RewardDialogContent content)>;

    static void setRewardDialogPresenter(RewardDialogPresenter presenter);
    static QCoro::Task<> showRewardDialog(RewardDialogContent content);

    // Shows the new-user coupon dialog (showNewUserCouponDialog); completes
    // when it has closed, at once when nothing can be shown.
    using NewUserCouponDialogPresenter = std::function<QCoro::Task<>(
        NewUserCoupon coupon, std::optional<QString> title, std::optional<QString> body)>;
    static void setNewUserCouponDialogPresenter(NewUserCouponDialogPresenter presenter);
    static QCoro::Task<> showNewUserCouponDialog(NewUserCoupon coupon, std::optional<QString> title = std::nullopt,
                                                 std::optional<QString> body = std::nullopt);
    // The same dialog for a wallet coupon (WalletCouponDialogContent).
    static QCoro::Task<> showWalletCouponDialog(Coupon coupon);

    static void resetForTesting();
};
