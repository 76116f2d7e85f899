/*
 * Keeps the sign-in screen's callbacks in one process-wide struct and calls them for the sign-in
 * flow. The setters replace one slot each; the asking methods copy their slot, return a fixed
 * answer if it is empty, and otherwise await the presenter and pass its answer on. An exception
 * from a presenter reaches the caller. The struct has no lock, so installing and calling belong on
 * one thread.
 */
#include "account/sign_in_ui_hooks.h"

namespace {
struct Presenters {
    SignInUi::MigrationPresenter migration;
    SignInUi::TwoFactorPresenter twoFactor;
    SignInUi::DeviceLimitPresenter deviceLimit;
    SignInUi::QuickRegisterResultPresenter quickRegisterResult;
    SignInUi::FocusClearer focusClearer;
};

// Created at the first use, with every slot empty, so installing does not depend on the
// initialization order of other statics.
Presenters& presenters() {
    static Presenters installed;
    return installed;
}
}  // namespace

// An empty function uninstalls the presenter, which brings back the fallback answer.
void SignInUi::setMigrationPresenter(MigrationPresenter presenter) {
    presenters().migration = std::move(presenter);
}

void SignInUi::setTwoFactorPresenter(TwoFactorPresenter presenter) {
    presenters().twoFactor = std::move(presenter);
}

void SignInUi::setDeviceLimitPresenter(DeviceLimitPresenter presenter) {
    presenters().deviceLimit = std::move(presenter);
}

void SignInUi::setQuickRegisterResultPresenter(QuickRegisterResultPresenter presenter) {
    presenters().quickRegisterResult = std::move(presenter);
}

void SignInUi::setFocusClearer(FocusClearer clearer) {
    presenters().focusClearer = std::move(clearer);
}

QCoro::Task<bool> SignInUi::confirmMigration() {
    // A copy: the presenter may be replaced while its answer is awaited.
    const MigrationPresenter presenter = presenters().migration;
    if (!presenter) co_return false;
    QCoro::Task<bool> answer = presenter();
    const bool confirmed = co_await answer;
    co_return confirmed;
}

QCoro::Task<std::optional<TwoFactorOutcome>> SignInUi::showTwoFactorStep(TwoFactorSubmit submit) {
    // The local copy also keeps a coroutine lambda's captures alive: they live in the function
    // object, not in the coroutine's own frame.
    const TwoFactorPresenter presenter = presenters().twoFactor;
    if (!presenter) co_return std::nullopt;
    QCoro::Task<std::optional<TwoFactorOutcome>> answer = presenter(std::move(submit));
    std::optional<TwoFactorOutcome> outcome = co_await answer;
    co_return outcome;
}

QCoro::Task<bool> SignInUi::showDeviceLimitDialog(DeviceLimitInfo info) {
    const DeviceLimitPresenter presenter = presenters().deviceLimit;
    if (!presenter) co_return false;
    QCoro::Task<bool> answer = presenter(std::move(info));
    const bool removed = co_await answer;
    co_return removed;
}

QCoro::Task<> SignInUi::showQuickRegisterResult(QString email, QString password) {
    const QuickRegisterResultPresenter presenter = presenters().quickRegisterResult;
    if (!presenter) co_return;
    QCoro::Task<> shown = presenter(std::move(email), std::move(password));
    co_await shown;
}

void SignInUi::clearFocus() {
    // Called in place without a copy, as nothing is awaited; the clearer must therefore not
    // replace itself while it runs.
    if (presenters().focusClearer) presenters().focusClearer();
}

void SignInUi::resetForTesting() {
    // Calls already waiting for an answer hold their own copies and finish with the old presenter.
    presenters() = Presenters{};
}
