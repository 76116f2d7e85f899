/*
 * Gives PaymentUi its two presenters: a yes/no question shown through the app dialog, and the
 * purchase success dialog.
 */
#include "shop/ui/payment_ui.h"

#include "core/ui/kit/app_dialog.h"
#include "shop/payment_ui_hooks.h"
#include "shop/ui/purchase_success_dialog.h"

namespace {
// The strings come by value, so they live in the coroutine's frame and no caller has to keep its
// own alive.
QCoro::Task<bool> askWithAppDialog(QString title, QString message, QString confirmLabel, QString cancelLabel) {
    AppDialogOptions options;
    options.message = std::move(message);
    options.confirmLabel = std::move(confirmLabel);
    options.cancelLabel = std::move(cancelLabel);
    QCoro::Task<bool> answer = showAppDialog(std::move(title), std::move(options));
    const bool confirmed = co_await answer;
    co_return confirmed;
}
}  // namespace

void installPaymentUi() {
    PaymentUi::setQuestionPresenter(askWithAppDialog);
    PaymentUi::setSuccessPresenter(showPurchaseSuccessDialog);
}
