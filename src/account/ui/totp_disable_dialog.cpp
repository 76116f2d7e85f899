/*
 * Runs the sheet that turns two-factor off with either a code or the password. One slot in the
 * layout holds the input field, and buildField() replaces the field whenever the mode changes.
 * submit() checks the input locally, marks the dialog as submitting and starts send(), which hands
 * the request to TotpPage and then closes the sheet or releases the button. The submitting flag
 * blocks a second submit and a mode switch while a request runs.
 */
#include "account/ui/totp_disable_dialog.h"

#include "account/ui/account_boxes.h"
#include "account/ui/account_icons.h"
#include "account/ui/password_field.h"
#include "account/ui/totp_page.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/input_formatters.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/primary_button.h"

#include <QRegularExpression>
#include <QVBoxLayout>

AppTextField* makeTotpCodeField(const QString& labelKey, bool autofocus, QWidget* parent) {
    AppTextField::Fields fields;
    fields.label = appText(labelKey);
    fields.hint = QStringLiteral("000000");
    fields.keyboardType = AppTextField::KeyboardType::number;
    fields.leadingIcon = AccountIcons::shield;
    fields.autofocus = autofocus;
    fields.formatters = {filteringInputFormatter(QRegularExpression(QStringLiteral("[0-9]"))),
                                          lengthLimitingInputFormatter(TotpPage::kCodeLength)};
    return new AppTextField(std::move(fields), parent);
}

TotpDisableDialog::TotpDisableDialog(QPointer<TotpPage> page, QWidget* parent)
    : QWidget(parent), m_page(std::move(page)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(accountKeyText(QStringLiteral("totp.disable.body"), TextStyle{14, 400, 1.5, QColor()},
                                     [](const AppPalette& palette) { return palette.textPrimary; }, this));
    // A layout of its own keeps the field's place between the text and the buttons while
    // buildField() swaps the widget inside it.
    m_fieldSlot = new QVBoxLayout;
    m_fieldSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_fieldSlot);
    m_confirm = new PrimaryButton(
        appText(QStringLiteral("totp.disable.confirm")), [this] { submit(); }, this);
    m_confirm->setLabelKey(QStringLiteral("totp.disable.confirm"));
    m_confirm->setDanger(true);
    m_confirm->setFullWidth(true);
    m_switch = new LinkButton(
        appText(QStringLiteral("totp.disable.byPassword")), [this] { toggleMode(); }, this);
    // The confirm button and the switch: the sheet's action row.
    m_actions = new ActionColumn(this, 16);
    m_actions->addAction(m_confirm);
    m_actions->addAction(m_switch, Qt::AlignHCenter);
    layout->addWidget(m_actions);
    // Comes last because buildField() uses both the slot and the switch link created above.
    buildField();
}

QWidget* TotpDisableDialog::actionRow() const {
    return m_actions;
}

// Replaces the field with a fresh one for the current mode. Text, error and password visibility
// live in the old field or are reset here, so nothing carries over.
void TotpDisableDialog::buildField() {
    if (m_field) {
        m_fieldSlot->removeWidget(m_field);
        m_field->hide();
        // Deletion waits for the event loop, so handlers still running on the old field stay
        // valid; hiding it first keeps the two fields from showing together until then.
        m_field->deleteLater();
        // The toggle belongs to the password field being removed. In code mode nothing sets it
        // again, so visibilityToggle() must give null and not a stale pointer.
        m_toggle = nullptr;
    }
    if (m_mode == Mode::code) {
        m_field = makeTotpCodeField(QStringLiteral("totp.setup.codeLabel"), true, this);
    } else {
        m_passwordVisible = false;
        m_field = makePasswordField(
            appText(QStringLiteral("totp.disable.passwordLabel")), QString(), AccountIcons::lockOutline,
            [this] {
                // Runs on a tap, long after makePasswordField() has returned, so m_field and
                // m_toggle are read through the dialog and already point to the new widgets.
                m_passwordVisible = !m_passwordVisible;
                setFieldObscured(m_field, !m_passwordVisible);
                m_toggle->setShowsText(m_passwordVisible);
            },
            &m_toggle, this);
    }
    connect(m_field, &AppTextField::submitted, this, [this] { submit(); });
    m_fieldSlot->addWidget(m_field);
    // Qt does not show a child at once when it is created under a visible parent, and toggleMode()
    // focuses the editor right after this. During construction the dialog is still hidden and the
    // field appears along with it.
    if (isVisible()) m_field->show();
    // The link names the mode it leads to, not the current one.
    m_switch->setLabelKey(m_mode == Mode::code ? QStringLiteral("totp.disable.byPassword")
                                               : QStringLiteral("totp.disable.byCode"));
}

void TotpDisableDialog::toggleMode() {
    // A switch during a request would throw away the input that a failure has to leave in place.
    if (m_submitting) return;
    m_mode = m_mode == Mode::code ? Mode::password : Mode::code;
    // A new field: the input and its error start empty.
    buildField();
    // Typing goes on in the new field, whichever it is.
    if (isVisible()) m_field->editor()->setFocus();
}

void TotpDisableDialog::submit() {
    if (m_submitting) return;
    const QString typed = m_field->text();
    std::optional<QString> password;
    std::optional<QString> code;
    if (m_mode == Mode::code) {
        // Just one of the two optionals is filled, which tells the request which proof is meant.
        // For example, " 12345 " trims to five characters and is refused here without a request.
        code = typed.trimmed();
        if (code->size() != TotpPage::kCodeLength) {
            m_field->setErrorText(appText(QStringLiteral("login.totp.invalid")));
            return;
        }
    } else {
        // The password goes as typed, like at sign-in; only a blank one is refused.
        if (typed.trimmed().isEmpty()) {
            m_field->setErrorText(appText(QStringLiteral("validator.password.required")));
            return;
        }
        password = typed;
    }
    // Must precede send(): a QCoro task starts running at once, and if the page is busy it can
    // finish and reset the flag before this call returns.
    setSubmitting(true);
    m_field->setErrorText(std::nullopt);
    fireAndForget(send(QPointer<TotpDisableDialog>(this), m_page, std::move(password), std::move(code)));
}

void TotpDisableDialog::setSubmitting(bool submitting) {
    m_submitting = submitting;
    m_confirm->setLoading(submitting);
}

// Static, with guarded pointers held in the coroutine frame, because the dialog or the page may be
// destroyed while the request is awaited.
QCoro::Task<> TotpDisableDialog::send(QPointer<TotpDisableDialog> self, QPointer<TotpPage> page,
                                      std::optional<QString> password, std::optional<QString> code) {
    bool disabled = false;
    // With the page gone the result stays false, so a sheet that is still open just becomes usable
    // again.
    if (page) {
        QCoro::Task<bool> disabling = page->disableTwoFactor(std::move(password), std::move(code));
        disabled = co_await disabling;
    }
    // The user may have dismissed the sheet during the request; one that is gone or already
    // closing must not be closed a second time.
    const ModalLayer* layer = self ? ModalLayer::enclosing(self) : nullptr;
    if (!self || !layer || layer->isClosing()) co_return;
    if (disabled)
        closeAppSheet(self, true);
    else
        self->setSubmitting(false);
}

#include "moc_totp_disable_dialog.cpp"
