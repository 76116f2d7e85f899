#pragma once

#include "account/sign_in_ui_hooks.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AppTextField;
class PrimaryButton;

// The two-factor step of a login, the body of its sheet: a six-digit code
// and the button that signs in with it. A rejected code is shown as an error
// toast and the step stays open; a login that meets the device limit closes
// the step with false and that exception (kept in `deviceLimit`) for the
// sign-in flow to resolve; a signed-in code closes it with true.
class TotpLoginDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCodeLength = 6;

    TotpLoginDialog(SignInUi::TwoFactorSubmit submit, std::shared_ptr<std::optional<DeviceLimitException>> deviceLimit,
                    QWidget* parent = nullptr);

    AppTextField* codeField() const { return m_field; }
    PrimaryButton* submitButton() const { return m_button; }
    bool isSubmitting() const { return m_submitting; }

    // Checks the code and, when it has six digits, signs in with it.
    void submit();

private:
    static QCoro::Task<> send(QPointer<TotpLoginDialog> self, SignInUi::TwoFactorSubmit submit, QString code);
    void beginSubmit();
    void endSubmit();

    SignInUi::TwoFactorSubmit m_submit;
    std::shared_ptr<std::optional<DeviceLimitException>> m_deviceLimit;
    AppTextField* m_field;
    PrimaryButton* m_button;
    bool m_submitting = false;
};

// Shows the step in the shared sheet ("login.totp.title", not scrolled) and
// answers how it ended; none when the user dismissed it.
QCoro::Task<std::optional<TwoFactorOutcome>> showTwoFactorStep(SignInUi::TwoFactorSubmit submit);
