/*
 * Connects the sign-in flow to its dialogs by handing functions to SignInUi, and builds the login
 * page. The presenters are coroutines or plain functions stored for later, so installing them
 * opens nothing.
 */
#include "account/ui/sign_in_ui.h"

#include "account/login_controller.h"
#include "account/sign_in_ui_hooks.h"
#include "account/ui/device_limit_sheet.h"
#include "account/ui/login_layout.h"
#include "account/ui/quick_register_result_dialog.h"
#include "account/ui/totp_login_dialog.h"
#include "core/app_translations.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_dialog.h"

#include <QApplication>
#include <QWidget>

namespace {
// Asks for a yes or no and passes the dialog's bool on; the texts are looked up at each call, in
// the language of that moment.
QCoro::Task<bool> askMigration() {
    AppDialogOptions options;
    options.message = appText(QStringLiteral("auth.migrate.body"));
    options.confirmLabel = appText(QStringLiteral("auth.migrate.confirm"));
    options.cancelLabel = appText(QStringLiteral("common.cancel"));
    QCoro::Task<bool> asking = showAppDialog(appText(QStringLiteral("auth.migrate.title")), std::move(options));
    const bool confirmed = co_await asking;
    co_return confirmed;
}
}  // namespace

void installSignInUi() {
    SignInUi::setMigrationPresenter(askMigration);
    SignInUi::setTwoFactorPresenter(showTwoFactorStep);
    SignInUi::setDeviceLimitPresenter(showDeviceLimitDialog);
    SignInUi::setQuickRegisterResultPresenter(showQuickRegisterResult);
    SignInUi::setFocusClearer([] {
        // focusWidget() is null when nothing in the application has the keyboard focus.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    });
}

QWidget* createLoginPage(QWidget* parent) {
    // The LoginController must be registered before this runs, because the layout is built on it
    // straight away.
    return new LoginLayout(ServiceRegistry::instance().get<LoginController>(), parent);
}
