/*
 * Keeps one presenter for the whole process and forwards the controller's calls to it.
 */
#include "support/upgrade_ui_hooks.h"

namespace {
UpgradeUi::Presenter& installed() {
    static UpgradeUi::Presenter presenter;
    return presenter;
}
}  // namespace

void UpgradeUi::setPresenter(Presenter presenter) {
    installed() = std::move(presenter);
}

bool UpgradeUi::hasScreen() {
    const Presenter& presenter = installed();
    // Both hooks must be set: a screen without a way to show the sheet counts as no screen.
    return presenter.showSheet && presenter.hasScreen && presenter.hasScreen();
}

QCoro::Task<> UpgradeUi::showSheet(UpgradeController& controller, UpgradeInfo info, bool forced) {
    // A copy: the presenter may be replaced while the sheet is up.
    const Presenter presenter = installed();
    // Without a presenter the task completes at once, just as if the sheet had closed.
    if (!presenter.showSheet) co_return;
    QCoro::Task<> shown = presenter.showSheet(controller, std::move(info), forced);
    co_await shown;
}

void UpgradeUi::resetForTesting() {
    installed() = Presenter{};
}
