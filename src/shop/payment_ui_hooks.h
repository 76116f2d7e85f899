#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// What the purchase success dialog shows: its texts, and whether it offers
// the go-home button (its label defaults to "purchase.success.goHome", the
// ok label to "common.ok").
struct PurchaseSuccess {
    QString title;
    QString message;
    std::optional<QString> okLabel;
    std::optional<QString> goHomeLabel;
    bool showGoHome = false;
};

// How the shop's payment checks reach the screen without knowing widgets:
// the shop's interface layer installs the presenters at start-up
// (installPaymentUi, src/shop/ui/); tests install their own. Without a
// presenter a question answers false, and so does the success dialog.
class PaymentUi {
public:
    // The shared confirm dialog with its own button labels: true when confirmed.
    using QuestionPresenter =
        std::function<QCoro::Task<bool>(QString title, QString message, QString confirmLabel, QString cancelLabel)>;

    static void setQuestionPresenter(QuestionPresenter presenter);
    static QCoro::Task<bool> askQuestion(QString title, QString message, QString confirmLabel, QString cancelLabel);

    // The success dialog: true when the user chose the go-home button.
    using SuccessPresenter = std::function<QCoro::Task<bool>(PurchaseSuccess success)>;

    static void setSuccessPresenter(SuccessPresenter presenter);
    static QCoro::Task<bool> showPurchaseSuccess(PurchaseSuccess success);

    static void resetForTesting();
};
