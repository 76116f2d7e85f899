/*
 * Shows the password form, checks the typed values and sends one change request. A submit, from
 * the button or the confirmation field, runs the checks in submit(), sets the submitting flag and
 * starts the coroutine change(), which outlives the call. A failure shows a toast and leaves the
 * page ready for another try, while success stores the new password and then logs out. The fields,
 * toggles and visibility flags are parallel arrays indexed by the Field enum.
 */
#include "account/ui/change_password_page.h"

#include "account/auth_validators.h"
#include "account/credentials_store.h"
#include "account/ui/account_boxes.h"
#include "account/ui/account_icons.h"
#include "account/ui/password_field.h"
#include "account/user_repository.h"
#include "connection/ui/settings_page_scaffold.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/primary_button.h"

#include <QApplication>
#include <QVBoxLayout>

namespace {
// The keys are plain character pointers so that the table can be constexpr; they become QStrings
// when the fields are built.
struct FieldTexts {
    const char* label;
    const char* hint;
    AppIcon icon;
};
// The rows follow the order of the Field enum, because the constructor uses one index for both. A
// reordered row would put its label on the wrong input.
constexpr FieldTexts kFieldTexts[] = {
    {"password.old.label", "password.old.hint", AccountIcons::lockOutline},
    {"password.new.label", "password.new.hint", AccountIcons::lockReset},
    {"password.confirm.label", "password.confirm.hint", AccountIcons::lockReset},
};

// Takes the keyboard focus away from whatever holds it inside `page`.
void dropFocus(QWidget* page) {
    // The focus widget is null when no widget of the application has the focus, and it may belong
    // to another page, whose focus is left alone.
    QWidget* focused = QApplication::focusWidget();
    if (focused && page->isAncestorOf(focused)) focused->clearFocus();
}
}  // namespace

ChangePasswordPage::ChangePasswordPage(UserRepository& repository, QWidget* parent)
    : QWidget(parent), m_repository(repository) {
    setObjectName(QStringLiteral("ChangePasswordPage"));
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 12, 0, 24);
    layout->setSpacing(16);
    layout->addWidget(new AccountNoticeBox(AccountNoticeBox::Tone::hint, AccountIcons::info, std::nullopt,
                                           QStringLiteral("password.tip"), column));
    for (int index = 0; index < 3; ++index) {
        const FieldTexts& texts = kFieldTexts[index];
        const auto which = static_cast<Field>(index);
        // The toggle's callback captures the field, not the loop index, and the toggle itself is
        // handed back through the pointer into m_toggles.
        m_fields[index] = makePasswordField(
            appText(QString::fromLatin1(texts.label)), appText(QString::fromLatin1(texts.hint)), texts.icon,
            [this, which] { toggleVisibility(which); }, &m_toggles[index], column);
        layout->addWidget(m_fields[index]);
    }
    // Only the confirmation submits from the keyboard.
    connect(field(Field::confirmation), &AppTextField::submitted, this, [this] { submit(); });

    m_submit = new PrimaryButton(
        appText(QStringLiteral("password.submit")), [this] { submit(); }, column);
    m_submit->setLabelKey(QStringLiteral("password.submit"));
    m_submit->setFullWidth(true);
    layout->addSpacing(8);
    layout->addWidget(m_submit);
    layout->addStretch(1);

    m_scaffold = frameAccountPage(this, column, kMaxContentWidth, QStringLiteral("password.title"));
}

void ChangePasswordPage::toggleVisibility(Field which) {
    const int index = static_cast<int>(which);
    m_visible[index] = !m_visible[index];
    // Obscured is the opposite of visible, so the field gets the negated flag and the toggle the
    // flag itself.
    setFieldObscured(m_fields[index], !m_visible[index]);
    m_toggles[index]->setShowsText(m_visible[index]);
}

void ChangePasswordPage::submit() {
    // Enter in the confirmation field also leads here, so the flag, not just the button's loading
    // state, keeps a second request from starting.
    if (m_submitting) return;
    dropFocus(this);
    const QString oldPassword = field(Field::oldPassword)->text();
    const QString newPassword = field(Field::newPassword)->text();
    const QString confirmation = field(Field::confirmation)->text();

    std::optional<QString> oldError = validateRequired(oldPassword);
    // Checked only when the required check passed, so that its message is not overwritten. The
    // size counts UTF-16 units: 128 pass, 129 do not.
    if (!oldError && oldPassword.size() > kMaxPasswordLength)
        oldError = appText(QStringLiteral("validator.password.tooLong"),
                           {{QStringLiteral("max"), QString::number(kMaxPasswordLength)}});
    const std::optional<QString> newError = validatePassword(newPassword);
    std::optional<QString> confirmationError;
    // The confirmation is judged only once the new password is valid, and the first matching case
    // wins. With the same valid password in all three fields, neither of the first two cases
    // applies and the confirmation field reports that it equals the old one.
    if (!newError) {
        if (confirmation.isEmpty())
            confirmationError = appText(QStringLiteral("validator.password.required"));
        else if (confirmation != newPassword)
            confirmationError = appText(QStringLiteral("password.mismatch"));
        else if (!oldPassword.isEmpty() && oldPassword == newPassword)
            confirmationError = appText(QStringLiteral("password.sameAsOld"));
    }
    // Each field is set on every submit, also with no error, so that a message from an earlier try
    // does not stay on a corrected input.
    field(Field::oldPassword)->setErrorText(oldError);
    field(Field::newPassword)->setErrorText(newError);
    field(Field::confirmation)->setErrorText(confirmationError);
    if (oldError || newError || confirmationError) return;

    // Set before the coroutine starts, since change() clears the flag and may do so before
    // fireAndForget returns.
    setSubmitting(true);
    fireAndForget(change(QPointer<ChangePasswordPage>(this), &m_repository, oldPassword, newPassword));
}

void ChangePasswordPage::setSubmitting(bool submitting) {
    m_submitting = submitting;
    m_submit->setLoading(submitting);
}

// Static and given copies, because the page may be destroyed while the request runs. The
// repository is a raw pointer and must outlive the coroutine.
QCoro::Task<> ChangePasswordPage::change(QPointer<ChangePasswordPage> self, UserRepository* repository,
                                         QString oldPassword, QString newPassword) {
    std::exception_ptr error;
    try {
        QCoro::Task<> changing = repository->changePassword(oldPassword, newPassword);
        co_await changing;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        showErrorToast(error);
    } else {
        // The sign-in page that follows must not offer the old password.
        QCoro::Task<> remembering = rememberChangedPassword(newPassword);
        co_await remembering;
        QCoro::Task<> ending = toastThenLogout(QStringLiteral("password.success"));
        co_await ending;
    }
    // The page may be gone by now, in particular after the logout; the QPointer is then null.
    if (self) self->setSubmitting(false);
}

QWidget* createChangePasswordPage() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<UserRepository>()) return nullptr;
    return new ChangePasswordPage(registry.get<UserRepository>());
}

#include "moc_change_password_page.cpp"
