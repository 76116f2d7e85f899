/*
 * Holds one process-wide set of callbacks through which the boot reaches the screen: the setters
 * replace them, and the other calls forward to whichever is installed at that moment. A missing
 * callback is a normal state with a fixed result, so callers need no check of their own. No lock
 * guards the set, so installing and calling belong on the same thread.
 */
#include "app/boot_ui_hooks.h"

namespace {
struct Presenters {
    BootUi::AlertPresenter alert;
    BootUi::ConfirmPresenter confirm;
    BootUi::ConsentPresenter consent;
    BootUi::ClipboardWriter clipboard;
};

// Built on first use, so a setter may run even while other files' statics are still being
// initialised.
Presenters& presenters() {
    static Presenters installed;
    return installed;
}
}  // namespace

void BootUi::setAlertPresenter(AlertPresenter presenter) {
    presenters().alert = std::move(presenter);
}

void BootUi::setConfirmPresenter(ConfirmPresenter presenter) {
    presenters().confirm = std::move(presenter);
}

void BootUi::setConsentPresenter(ConsentPresenter presenter) {
    presenters().consent = std::move(presenter);
}

void BootUi::setClipboardWriter(ClipboardWriter writer) {
    presenters().clipboard = std::move(writer);
}

QCoro::Task<> BootUi::showAlert(QString title, QString message, QString button) {
    // A copy: the presenter may be replaced while its answer is awaited.
    const AlertPresenter presenter = presenters().alert;
    if (!presenter) co_return;
    QCoro::Task<> shown = presenter(std::move(title), std::move(message), std::move(button));
    co_await shown;
}

QCoro::Task<bool> BootUi::confirm(QString title, QString message, QString confirmLabel) {
    // The copy also keeps a coroutine lambda's captures alive: they live in the function object,
    // not in the coroutine's frame, and would be destroyed if the installed one were replaced
    // mid-question.
    const ConfirmPresenter presenter = presenters().confirm;
    if (!presenter) co_return false;
    QCoro::Task<bool> answer = presenter(std::move(title), std::move(message), std::move(confirmLabel));
    const bool confirmed = co_await answer;
    co_return confirmed;
}

QCoro::Task<bool> BootUi::showLegalConsent() {
    const ConsentPresenter presenter = presenters().consent;
    if (!presenter) co_return false;
    QCoro::Task<bool> answer = presenter();
    const bool accepted = co_await answer;
    co_return accepted;
}

void BootUi::copyText(const QString& text) {
    if (presenters().clipboard) presenters().clipboard(text);
}

void BootUi::resetForTesting() {
    presenters() = {};
}
