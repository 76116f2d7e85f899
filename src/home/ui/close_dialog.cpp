/*
 * Asks whether closing the window keeps the client in the background, and registers that question
 * with the desktop shell. The shell can present it only after installDesktopShellUi has run.
 */
#include "home/ui/close_dialog.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/overlay_host.h"
#include "home/desktop_shell_ui_hooks.h"

QCoro::Task<std::optional<bool>> showCloseDialog() {
    if (!OverlayHost::current()) co_return true;
    AppDialogOptions options;
    options.message = appText(QStringLiteral("tray.close_dialog.message"));
    // Confirming means staying in the background, so quitting is the cancel answer.
    options.confirmLabel = appText(QStringLiteral("tray.close_dialog.background"));
    options.cancelLabel = appText(QStringLiteral("tray.close_dialog.quit"));
    QCoro::Task<std::optional<bool>> asking =
        showAppChoiceDialog(appText(QStringLiteral("tray.close_dialog.title")), std::move(options));
    co_return co_await asking;
}

void installDesktopShellUi() {
    DesktopShellUi::setCloseDialogPresenter(showCloseDialog);
}
