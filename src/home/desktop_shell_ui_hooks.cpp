/*
 * Keeps one process-wide presenter for the close dialog and puts the close question to it,
 * answering true when none is installed.
 */
#include "home/desktop_shell_ui_hooks.h"

namespace {
DesktopShellUi::CloseDialogPresenter& closeDialogPresenter() {
    // Built on first use, so installing a presenter does not depend on static initialisation
    // order.
    static DesktopShellUi::CloseDialogPresenter installed;
    return installed;
}
}  // namespace

void DesktopShellUi::setCloseDialogPresenter(CloseDialogPresenter presenter) {
    closeDialogPresenter() = std::move(presenter);
}

void DesktopShellUi::resetForTesting() {
    closeDialogPresenter() = {};
}

QCoro::Task<std::optional<bool>> DesktopShellUi::showCloseDialog() {
    // A copy: the presenter may be replaced while its answer is awaited.
    const CloseDialogPresenter presenter = closeDialogPresenter();
    if (!presenter) co_return true;
    QCoro::Task<std::optional<bool>> asking = presenter();
    co_return co_await asking;
}
