/*
 * Forwards dialog requests to two replaceable presenter functions, one for the reward dialog and
 * one for the new-user coupon dialog. A show call hands its content to the current presenter by
 * move and completes when the presenter's task does. The wallet coupon path has no presenter of
 * its own: it converts the coupon into dialog content and goes through the new-user coupon one.
 */
#include "referral/activity_ui_hooks.h"

#include "core/app_translations.h"
#include "shop/coupon.h"

namespace {
// Created on first use, so a presenter can be installed whatever the order in which static objects
// are initialised.
ActivityUi::RewardDialogPresenter& rewardPresenter() {
    static ActivityUi::RewardDialogPresenter presenter;
    return presenter;
}

ActivityUi::NewUserCouponDialogPresenter& couponPresenter() {
    static ActivityUi::NewUserCouponDialogPresenter presenter;
    return presenter;
}
}  // namespace

void ActivityUi::setRewardDialogPresenter(RewardDialogPresenter presenter) {
    rewardPresenter() = std::move(presenter);
}

QCoro::Task<> ActivityUi::showRewardDialog(RewardDialogContent content) {
    // A copy: the presenter may be replaced while the dialog is up.
    const RewardDialogPresenter presenter = rewardPresenter();
    // Calling an empty std::function would throw std::bad_function_call.
    if (!presenter) co_return;
    QCoro::Task<> shown = presenter(std::move(content));
    co_await shown;
}

void ActivityUi::setNewUserCouponDialogPresenter(NewUserCouponDialogPresenter presenter) {
    couponPresenter() = std::move(presenter);
}

QCoro::Task<> ActivityUi::showNewUserCouponDialog(NewUserCoupon coupon, std::optional<QString> title,
                                                  std::optional<QString> body) {
    const NewUserCouponDialogPresenter presenter = couponPresenter();
    if (!presenter) co_return;
    QCoro::Task<> shown = presenter(std::move(coupon), std::move(title), std::move(body));
    co_await shown;
}

QCoro::Task<> ActivityUi::showWalletCouponDialog(Coupon coupon) {
    WalletCouponDialogContent content = WalletCouponDialogContent::of(coupon);
    QCoro::Task<> shown = showNewUserCouponDialog(std::move(content.coupon), std::move(content.title),
                                                  std::move(content.body));
    co_await shown;
}

WalletCouponDialogContent WalletCouponDialogContent::of(const Coupon& coupon) {
    WalletCouponDialogContent content;
    content.coupon.code = coupon.code;
    content.coupon.percent = coupon.isPercent;
    content.coupon.value = coupon.value;
    content.coupon.startedAt = coupon.startedAt;
    content.coupon.endedAt = coupon.endedAt;
    content.title = coupon.name;
    // One limit is enough: no plan ids but one period sets the body. With both lists empty it
    // stays nullopt.
    if (!coupon.limitPlanIds.isEmpty() || !coupon.limitPeriods.isEmpty())
        content.body = appText(QStringLiteral("activity.newUserCoupon.dialog.bodyLimited"));
    return content;
}

void ActivityUi::resetForTesting() {
    rewardPresenter() = nullptr;
    couponPresenter() = nullptr;
}
