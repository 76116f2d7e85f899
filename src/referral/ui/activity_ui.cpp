/*
 * Connects the activity hooks, which know no widgets, to the dialogs and panels that show them.
 * installActivityUi sets the presenters and registers the factories, so it has to run before code
 * that relies on them; the small coroutines adapt the hooks' arguments to the dialog functions.
 */
#include "referral/ui/activity_ui.h"

#include "core/service_registry.h"
#include "core/ui/kit/load_more_trigger.h"
#include "referral/activity_rewards_controller.h"
#include "referral/activity_ui_hooks.h"
#include "referral/ui/activity_sheet.h"
#include "referral/ui/new_user_coupon_banner.h"
#include "referral/ui/new_user_coupon_dialog.h"
#include "referral/ui/reward_dialog.h"

#include <QPointer>

namespace {
QCoro::Task<> presentRewardDialog(ActivityUi::RewardDialogContent content) {
    // The dialog takes the fields in the reverse of the order CheckinCard fills them in, and
    // several are plain strings, so a mix-up would still compile.
    QCoro::Task<> showing = showRewardDialog(std::move(content.emptyText), std::move(content.labels),
                                             std::move(content.subtitle), std::move(content.title));
    co_await showing;
}

QCoro::Task<> loadMoreRewards(QPointer<ActivityRewardsController> rewards) {
    // The list may be gone by the time the trigger fires; then there is nothing to load.
    if (!rewards) co_return;
    QCoro::Task<> loading = rewards->loadMore();
    co_await loading;
}

QCoro::Task<> presentNewUserCouponDialog(NewUserCoupon coupon, std::optional<QString> title,
                                         std::optional<QString> body) {
    QCoro::Task<> showing = showNewUserCouponDialog(std::move(coupon), std::move(title), std::move(body));
    co_await showing;
}
}  // namespace

void installActivityUi() {
    ActivityUi::setRewardDialogPresenter(&presentRewardDialog);
    ActivityUi::setNewUserCouponDialogPresenter(&presentNewUserCouponDialog);
    // Registered under the factory interface, so code that looks it up needs only that type and
    // not the maker.
    ServiceRegistry::instance().put<NewUserCouponBannerFactory>(std::make_shared<NewUserCouponBannerMaker>());
    ServiceRegistry::instance().put<ActivityCentrePanelFactory>(std::make_shared<ActivitySheetMaker>());
}

LoadMoreTrigger* watchRewardsScroll(QAbstractScrollArea* area, ActivityRewardsController& rewards) {
    // The callback keeps a guarded pointer and not the reference, since it can be called long
    // after this function returns.
    QPointer<ActivityRewardsController> list(&rewards);
    return new LoadMoreTrigger(area, rewards.pager(), [list] { return loadMoreRewards(list); });
}
