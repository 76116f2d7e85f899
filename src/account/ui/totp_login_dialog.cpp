/*
 * Asks for the two-factor code during sign-in and reports how the step ended. showTwoFactorStep()
 * opens the dialog in a sheet and waits; submit() checks the length and starts send(), which calls
 * the sign-in callback and sorts its result. Success and the device limit close the sheet, while
 * other errors keep it open for another try. The limit travels back through a shared slot, since
 * the sheet itself answers with a plain bool.
 */
#include "account/ui/totp_login_dialog.h"

#include "account/ui/totp_disable_dialog.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"

#include <QVBoxLayout>

TotpLoginDialog::TotpLoginDialog(SignInUi::TwoFactorSubmit submit,
                                 std::shared_ptr<std::optional<DeviceLimitException>> deviceLimit, QWidget* parent)
    : QWidget(parent), m_submit(std::move(submit)), m_deviceLimit(std::move(deviceLimit)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* body = new PlainTextView(this);
    body->setTranslationKey(QStringLiteral("login.totp.body"));
    body->setStyle(TextStyle{14, 400, 1.5, QColor()});
    body->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    layout->addWidget(body);
    layout->addSpacing(16);

    m_field = makeTotpCodeField(QStringLiteral("login.totp.field"), true, this);
    // The error describes the previous input, so the first edit removes it.
    connect(m_field, &AppTextField::textChanged, this, [this] { m_field->setErrorText(std::nullopt); });
    connect(m_field, &AppTextField::submitted, this, [this] { this->submit(); });
    layout->addWidget(m_field);

    m_button = new PrimaryButton(
        appText(QStringLiteral("login.totp.submit")), [this] { this->submit(); }, this);
    m_button->setLabelKey(QStringLiteral("login.totp.submit"));
    m_button->setFullWidth(true);
    layout->addWidget(m_button);
}

void TotpLoginDialog::submit() {
    if (m_submitting) return;
    const QString code = m_field->text().trimmed();
    if (code.size() != kCodeLength) {
        m_field->setErrorText(appText(QStringLiteral("login.totp.invalid")));
        return;
    }
    m_field->setErrorText(std::nullopt);
    // Set before send() starts, because the task runs at once and may reach endSubmit() before
    // returning here.
    beginSubmit();
    fireAndForget(send(QPointer<TotpLoginDialog>(this), m_submit, code));
}

void TotpLoginDialog::beginSubmit() {
    m_submitting = true;
    m_button->setLoading(true);
}

void TotpLoginDialog::endSubmit() {
    m_submitting = false;
    m_button->setLoading(false);
}

// The callback is taken by value, so it lives in the coroutine frame and stays valid if the dialog
// is destroyed during the await.
QCoro::Task<> TotpLoginDialog::send(QPointer<TotpLoginDialog> self, SignInUi::TwoFactorSubmit submit, QString code) {
    // Keeps the exception beyond its handler, so it can be sorted by type below and still be
    // passed to the toast.
    std::exception_ptr error;
    try {
        QCoro::Task<> signingIn = submit(code);
        co_await signingIn;
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        // Submitting stays set: the step closes.
        if (self) closeAppSheet(self, true);
        co_return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const DeviceLimitException& limit) {
        // The slot is filled before the sheet closes, because showTwoFactorStep() reads it as soon
        // as it has the answer.
        if (self) {
            *self->m_deviceLimit = limit;
            closeAppSheet(self, false);
        }
        co_return;
    } catch (...) {
    }
    // Reached by errors other than the device limit. The toast appears even if the dialog is gone;
    // only the button's release needs it.
    showErrorToast(error);
    if (self) self->endSubmit();
}

QCoro::Task<std::optional<TwoFactorOutcome>> showTwoFactorStep(SignInUi::TwoFactorSubmit submit) {
    // Owned jointly by this coroutine and the dialog, so it can be read after the sheet has
    // destroyed its content.
    auto deviceLimit = std::make_shared<std::optional<DeviceLimitException>>();
    auto* content = new TotpLoginDialog(std::move(submit), deviceLimit);
    QCoro::Task<std::optional<bool>> showing =
        showAppSheet<bool>(content, appText(QStringLiteral("login.totp.title")), true, content->submitButton());
    const std::optional<bool> answer = co_await showing;
    std::optional<TwoFactorOutcome> outcome;
    // The slot is checked first, since the bool alone cannot tell a limit from another false. A
    // filled slot gives {false, limit}, an answer of true gives {true, none}, and a dismissal
    // leaves the outcome empty.
    if (*deviceLimit)
        outcome = TwoFactorOutcome{false, **deviceLimit};
    else if (answer == true)
        outcome = TwoFactorOutcome{true, {}};
    co_return outcome;
}

#include "moc_totp_login_dialog.cpp"
