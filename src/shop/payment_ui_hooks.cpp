/*
 * Holds one question presenter and one success presenter for the whole process and forwards each
 * request to the one installed, awaiting its answer. Installing replaces the earlier presenter.
 */
#include "shop/payment_ui_hooks.h"

namespace {
PaymentUi::QuestionPresenter& questionPresenter() {
    // Created on first use, so a presenter can be installed at any point of start-up.
    static PaymentUi::QuestionPresenter installed;
    return installed;
}
PaymentUi::SuccessPresenter& successPresenter() {
    static PaymentUi::SuccessPresenter installed;
    return installed;
}
}  // namespace

void PaymentUi::setQuestionPresenter(QuestionPresenter presenter) {
    questionPresenter() = std::move(presenter);
}

QCoro::Task<bool> PaymentUi::askQuestion(QString title, QString message, QString confirmLabel, QString cancelLabel) {
    // A copy, so the callable outlives the co_await even if another presenter is installed while
    // the question is open.
    const QuestionPresenter presenter = questionPresenter();
    if (!presenter) co_return false;
    QCoro::Task<bool> asking =
        presenter(std::move(title), std::move(message), std::move(confirmLabel), std::move(cancelLabel));
    const bool confirmed = co_await asking;
    co_return confirmed;
}

void PaymentUi::setSuccessPresenter(SuccessPresenter presenter) {
    successPresenter() = std::move(presenter);
}

QCoro::Task<bool> PaymentUi::showPurchaseSuccess(PurchaseSuccess success) {
    // Copied for the same reason as in askQuestion().
    const SuccessPresenter presenter = successPresenter();
    if (!presenter) co_return false;
    QCoro::Task<bool> showing = presenter(std::move(success));
    const bool goHome = co_await showing;
    co_return goHome;
}

void PaymentUi::resetForTesting() {
    questionPresenter() = {};
    successPresenter() = {};
}
