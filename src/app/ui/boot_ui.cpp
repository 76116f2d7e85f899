/*
 * Gives BootUi the functions that show an alert, ask a yes-or-no question, write the clipboard and
 * open the legal consent dialog. The consent presenter has its own install function, so the other
 * three can be set without it.
 */
#include "app/ui/boot_ui.h"

#include "app/boot_ui_hooks.h"
#include "core/ui/kit/app_dialog.h"
#include "home/ui/legal_consent_dialog.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
QCoro::Task<> alert(QString title, QString message, QString button) {
    QCoro::Task<> shown = showAlertDialog(std::move(title), std::move(message), std::move(button));
    co_await shown;
}

QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) {
    AppDialogOptions options;
    options.message = std::move(message);
    options.confirmLabel = std::move(confirmLabel);
    // This presenter asks the reset question, so its confirming choice is marked destructive.
    options.destructive = true;
    QCoro::Task<bool> answer = showAppDialog(std::move(title), std::move(options));
    const bool confirmed = co_await answer;
    co_return confirmed;
}
}  // namespace

void installBootUi() {
    BootUi::setAlertPresenter(&alert);
    BootUi::setConfirmPresenter(&confirm);
    BootUi::setClipboardWriter([](const QString& text) {
        // Without a clipboard object the text is dropped, and the caller is not told.
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text, QClipboard::Clipboard);
    });
}

void installLegalConsentUi() {
    BootUi::setConsentPresenter([]() -> QCoro::Task<bool> { return showLegalConsentDialog(); });
}
