#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppTextField;
class CompactActionButton;
class PlainTextView;
struct GiftcardReward;

// The content of the redeem-code sheet: the subtitle, a tinted note that
// coupon codes belong at checkout, the code field and the redeem button.
// A submit sends the code (white space and "-" removed) once it is 1 to 64
// ASCII letters and digits; anything else shows its error under the field
// and sends nothing. While the request runs the button spins. Success
// refreshes the user, closes the sheet and announces the reward; a refusal,
// a time-out or no connection is an error toast, the sheet staying open
// with its text.
class RedeemCodeDialog : public QWidget {
    Q_OBJECT

public:
    explicit RedeemCodeDialog(QWidget* parent = nullptr);

    AppTextField* field() const { return m_field; }
    CompactActionButton* submitButton() const { return m_submit; }
    const std::optional<QString>& errorText() const { return m_error; }
    bool isBusy() const { return m_busy; }

    // The dialog's submit; does nothing while a request runs.
    QCoro::Task<> submit();

private:
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    static QCoro::Task<> run(QPointer<RedeemCodeDialog> dialog, QString code);

    AppTextField* m_field;
    CompactActionButton* m_submit;
    std::optional<QString> m_error;
    bool m_busy = false;
};

// Opens the sheet "plans.redeem.title" with a RedeemCodeDialog; completes
// when it closes (at once without a window).
QCoro::Task<> showRedeemCodeDialog();
// The openers' redeem action: the sheet, then, once it closed, the coupon
// wallet's refresh when the wallet is registered.
QCoro::Task<> redeemAndRefreshWallet();
