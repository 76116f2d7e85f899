/*
 * Builds the obscured text field with its eye, and holds the closing steps of flows that end in a
 * logout. The visible flag lives with the caller: its callback flips the flag, then passes it to
 * both setFieldObscured and setShowsText, or the text and the eye would disagree.
 */
#include "account/ui/password_field.h"

#include "account/session_service.h"
#include "account/ui/account_icons.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/service_registry.h"
#include "core/timer_service.h"
#include "core/ui/kit/app_text_field.h"

#include <QLineEdit>

namespace {
constexpr std::chrono::milliseconds kLogoutPause{600};
}  // namespace

PasswordVisibilityToggle::PasswordVisibilityToggle(std::function<void()> onToggle, QWidget* parent)
    : FieldIconButton(AccountIcons::visibility, 20, std::move(onToggle), {}, parent) {}

void PasswordVisibilityToggle::setShowsText(bool shows) {
    setIcon(shows ? AccountIcons::visibilityOff : AccountIcons::visibility);
}

void setFieldObscured(AppTextField* field, bool obscured) {
    // An editor that is not a QLineEdit has no echo mode to set and is left as it is.
    if (auto* line = qobject_cast<QLineEdit*>(field->editor()))
        line->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
}

AppTextField* makePasswordField(const QString& label, const QString& hint, AppIcon icon,
                                std::function<void()> onToggle, PasswordVisibilityToggle** toggle, QWidget* parent) {
    auto* eye = new PasswordVisibilityToggle(std::move(onToggle));
    AppTextField::Fields fields;
    fields.label = label;
    if (!hint.isEmpty()) fields.hint = hint;
    fields.obscure = true;
    fields.leadingIcon = icon;
    fields.trailing = eye;
    fields.reservesErrorLine = false;
    auto* field = new AppTextField(std::move(fields), parent);
    // Written before the field is returned, so a callback that reads the caller's pointer finds it
    // set by the first tap; null means the caller does not want the eye.
    if (toggle) *toggle = eye;
    return field;
}

QCoro::Task<> toastThenLogout(QString toastKey) {
    AppToast::success(appText(toastKey));
    QCoro::Task<> pause = TimerService::instance().sleepFor(kLogoutPause);
    co_await pause;
    // Looked up after the pause, so no service pointer is held while the coroutine sleeps.
    auto* session = ServiceRegistry::instance().find<SessionService>();
    if (!session) co_return;
    QCoro::Task<> leaving = session->logout();
    co_await leaving;
}

#include "moc_password_field.cpp"
