#include "shop/payment_ui_hooks.h"

namespace {
PaymentUi::QuestionPresenter& questionPresenter() {
    static PaymentUi::QuestionPresenter installed;
    return installed;
}
}  // namespace

void PaymentUi::setQuestionPresenter(QuestionPresenter presenter) {
    questionPresenter() = std::move(presenter);
}

QCoro::Task<bool> PaymentUi::askQuestion(QString title, QString message, QString confirmLabel, QString cancelLabel) {
    const QuestionPresenter presenter = questionPresenter();
    if (!presenter) co_return false;
    QCoro::Task<bool> asking =
        presenter(std::move(title), std::move(message), std::move(confirmLabel), std::move(cancelLabel));
    const bool confirmed = co_await asking;
    co_return confirmed;
}

void PaymentUi::resetForTesting() {
    questionPresenter() = {};
}
