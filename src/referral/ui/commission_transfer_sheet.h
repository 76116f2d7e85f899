#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AmountText;
class AppTextField;
class InviteController;
class PrimaryButton;

// The body of the "invite.transfer.title" sheet: moves part or all of the
// available commission of the page's InviteController into the balance.
// The amount is checked on submit ("invite.transfer.invalid",
// "invite.transfer.exceed" under the field; any edit clears the message);
// the confirm button shows progress and takes no taps while the controller
// transfers. The sheet closes itself after a transfer that went through; a
// refused one keeps it open with the typed amount.
class CommissionTransferSheet : public QWidget {
    Q_OBJECT

public:
    explicit CommissionTransferSheet(InviteController& controller, QWidget* parent = nullptr);

    AppTextField* amountField() const { return m_amount; }
    AmountText* availableText() const { return m_available; }
    PrimaryButton* confirmButton() const { return m_confirm; }
    std::optional<QString> errorText() const;

    // Fills the whole available commission ("123.45") and clears the message.
    void fillMax();
    QCoro::Task<> submit();

private:
    static QCoro::Task<> runSubmit(QPointer<CommissionTransferSheet> self);
    void setError(std::optional<QString> error);
    void followStats();
    void followTransferring();

    // The page's controller; the sheet may outlive the page, and then does nothing.
    QPointer<InviteController> m_controller;
    AmountText* m_available;
    AppTextField* m_amount;
    PrimaryButton* m_confirm;
};

// Opens the transfer sheet over the current screen (not scrolling) and
// completes when it closes.
QCoro::Task<> showCommissionTransferSheet(InviteController& controller);
