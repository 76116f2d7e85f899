/*
 * Passes questions, links and dialogs on to callbacks held in one process-wide set. A setter swaps
 * one callback; each request copies its callback out, falls back when it is empty, and otherwise
 * runs the copy. The set has no lock, so installing and asking belong on one thread.
 */
#include "connection/connection_ui_hooks.h"

#include "core/app_log.h"

namespace {

struct Presenters {
    ConnectionUi::QuestionPresenter question;
    ConnectionUi::UrlOpener urlOpener;
    ConnectionUi::SysexDialogPresenter sysexDialog;
    ConnectionUi::ScreenCheck screen;
};

// Built on first use, so a setter works even when called during static initialisation elsewhere.
Presenters& presenters() {
    static Presenters installed;
    return installed;
}

}  // namespace

void ConnectionUi::setQuestionPresenter(QuestionPresenter presenter) {
    presenters().question = std::move(presenter);
}

void ConnectionUi::setUrlOpener(UrlOpener opener) {
    presenters().urlOpener = std::move(opener);
}

void ConnectionUi::setSysexDialogPresenter(SysexDialogPresenter presenter) {
    presenters().sysexDialog = std::move(presenter);
}

void ConnectionUi::setScreenCheck(ScreenCheck check) {
    presenters().screen = std::move(check);
}

QCoro::Task<bool> ConnectionUi::askQuestion(QString title, QString message, std::optional<QString> confirmLabel) {
    // The copy lives in the coroutine frame until the answer arrives. A presenter may itself be a
    // coroutine lambda whose captures sit in the function object, so replacing or resetting the
    // installed one must not destroy it mid-question.
    const QuestionPresenter presenter = presenters().question;
    if (!presenter) co_return false;
    QCoro::Task<bool> answer = presenter(std::move(title), std::move(message), std::move(confirmLabel));
    const bool confirmed = co_await answer;
    co_return confirmed;
}

void ConnectionUi::openExternal(const QString& url) {
    const UrlOpener opener = presenters().urlOpener;
    if (!opener) {
        AppLog::warn(QStringLiteral("open url: no launcher on this screen"));
        return;
    }
    if (!opener(url)) AppLog::warn(QStringLiteral("open url: the launcher did not start"));
}

QCoro::Task<std::optional<SysexGateOutcome>> ConnectionUi::showSysexDialog(SystemExtensionService& service) {
    const SysexDialogPresenter presenter = presenters().sysexDialog;
    if (!presenter) co_return std::nullopt;
    QCoro::Task<std::optional<SysexGateOutcome>> shown = presenter(service);
    const std::optional<SysexGateOutcome> outcome = co_await shown;
    co_return outcome;
}

bool ConnectionUi::hasScreen() {
    const ScreenCheck check = presenters().screen;
    return check && check();
}

void ConnectionUi::resetForTesting() {
    presenters() = Presenters{};
}
