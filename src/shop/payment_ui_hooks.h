#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

// How the shop's payment checks reach the screen without knowing widgets:
// the shop's interface layer installs the presenter at start-up
// (installPaymentUi, src/shop/ui/); tests install their own. Without a
// presenter a question answers false.
class PaymentUi {
public:
    // The shared confirm dialog with its own button labels: true when confirmed.
    using QuestionPresenter =
        std::function<QCoro::Task<bool>(QString title, QString message, QString confirmLabel, QString cancelLabel)>;

    static void setQuestionPresenter(QuestionPresenter presenter);
    static QCoro::Task<bool> askQuestion(QString title, QString message, QString confirmLabel, QString cancelLabel);

    static void resetForTesting();
};
