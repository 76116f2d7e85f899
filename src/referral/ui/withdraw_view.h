#pragma once

#include "api/site_config.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class AmountText;
class AppTextField;
class LinkButton;
class PlainTextView;
class PrimaryButton;
class WithdrawMethodOption;

// The commission withdrawal form of the "withdraw.title" sheet: the
// available commission and the minimum, the payout method (the first at
// first), the amount (digits and one point, at most two decimals, checked
// leniently on every edit) and the payout account, and the submit button.
// The available amount is the current user info's commission balance (the
// amount handed over while no user is held) and the minimum the site's
// "withdraw_limit_yuan", both read anew at every check and rebuild; below
// the minimum the form is read-only with the amounts in the error colour.
// A sent request refreshes the user, the tickets and the invite page side
// by side, then closes the sheet with true; a refused one keeps the sheet
// and what was typed.
class WithdrawView : public QWidget {
    Q_OBJECT

public:
    WithdrawView(QList<WithdrawMethod> methods, qint64 availableCents, QWidget* parent = nullptr);

    qint64 available() const;
    qint64 minimum() const;
    bool belowMinimum() const { return available() < minimum(); }
    const WithdrawMethod& selectedMethod() const { return m_methods.at(m_selected); }
    bool submitting() const { return m_submitting; }

    AppTextField* amountField() const { return m_amount; }
    AppTextField* accountField() const { return m_account; }
    AmountText* availableText() const { return m_availableText; }
    PlainTextView* limitText() const { return m_limit; }
    LinkButton* maxButton() const { return m_max; }
    PrimaryButton* submitButton() const { return m_submit; }
    const QList<WithdrawMethodOption*>& options() const { return m_options; }

    // The amount's message or none; empty text has none when lenient.
    std::optional<QString> validateAmount(bool lenient) const;
    void fillMax();
    void selectMethod(qsizetype index);
    QCoro::Task<> submit();
    // Reads the available amount and the minimum again and redraws.
    void rebuild();

private:
    static QCoro::Task<> runSubmit(QPointer<WithdrawView> self);
    void setSubmitting(bool submitting);

    QList<WithdrawMethod> m_methods;
    qint64 m_handedAvailable;
    qsizetype m_selected = 0;
    bool m_submitting = false;
    AmountText* m_availableText;
    PlainTextView* m_limit;
    QList<WithdrawMethodOption*> m_options;
    AppTextField* m_amount;
    LinkButton* m_max;
    AppTextField* m_account;
    PrimaryButton* m_submit;
};

// Shows the withdrawal sheet for `availableCents` when the site allows
// withdrawals and offers a method; answers true when a withdrawal was
// sent, false when the sheet was dismissed. Otherwise shows the error toast
// "withdraw.unavailable" and answers false.
QCoro::Task<bool> openWithdrawSheet(qint64 availableCents);
