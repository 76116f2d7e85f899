#include "referral/activity_ui_hooks.h"

namespace {
ActivityUi::RewardDialogPresenter& rewardPresenter() {
    static ActivityUi::RewardDialogPresenter presenter;
    return presenter;
}
}  // namespace

void ActivityUi::setRewardDialogPresenter(RewardDialogPresenter presenter) {
    rewardPresenter() = std::move(presenter);
}

QCoro::Task<> ActivityUi::showRewardDialog(RewardDialogContent content) {
    // A copy: the presenter may be replaced while the dialog is up.
    const RewardDialogPresenter presenter = rewardPresenter();
    if (!presenter) co_return;
    QCoro::Task<> shown = presenter(std::move(content));
    co_await shown;
}

void ActivityUi::resetForTesting() {
    rewardPresenter() = nullptr;
}
