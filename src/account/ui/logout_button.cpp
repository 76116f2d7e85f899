/*
 * Turns a tap on the button into a confirmed logout. The guard runs the confirmation, the
 * confirmation shows the dialog, and the dialog's confirm action ends the session through the
 * service found in the registry. The two coroutines take nothing from the button, so they do not
 * touch it when they resume.
 */
#include "account/ui/logout_button.h"

#include "account/session_service.h"
#include "account/ui/account_icons.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/secondary_button.h"

#include <QVBoxLayout>

namespace {
QCoro::Task<> logoutSession() {
    auto* session = ServiceRegistry::instance().find<SessionService>();
    // With no session service registered the task ends normally, without an exception for the
    // dialog to handle.
    if (!session) co_return;
    QCoro::Task<> leaving = session->logout();
    co_await leaving;
}

QCoro::Task<> confirmLogout() {
    AppDialogOptions options;
    options.message = appText(QStringLiteral("profile.logout.confirm"));
    options.confirmLabel = appText(QStringLiteral("profile.logout"));
    options.destructive = true;
    // The logout happens in this action, so the dialog's answer is not read after the wait.
    options.confirmAction = [] { return logoutSession(); };
    QCoro::Task<bool> asking = showAppDialog(appText(QStringLiteral("profile.logout")), std::move(options));
    co_await asking;
}
}  // namespace

LogoutButton::LogoutButton(QWidget* parent) : QWidget(parent) {
    m_button = new SecondaryButton(appText(QStringLiteral("profile.logout")), [this] { tap(); }, this);
    m_button->setLabelKey(QStringLiteral("profile.logout"));
    m_button->setIcon(AccountIcons::logout);
    m_button->setDanger(true);
    m_button->setFullWidth(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
}

void LogoutButton::tap() {
    fireAndForget(m_guard.run([] { return confirmLogout(); }));
}

#include "moc_logout_button.cpp"
