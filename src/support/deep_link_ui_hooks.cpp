/*
 * Keeps one process-wide set of callbacks through which a caller learns whether a screen is up and
 * has the user confirm a code.
 */
#include "support/deep_link_ui_hooks.h"

namespace {
DeepLinkUi::Presenter& installed() {
    static DeepLinkUi::Presenter presenter;
    return presenter;
}
}  // namespace

void DeepLinkUi::setPresenter(Presenter presenter) {
    installed() = std::move(presenter);
}

bool DeepLinkUi::hasScreen() {
    const Presenter& presenter = installed();
    // Both callbacks must be set, so a half-filled presenter counts as no screen.
    return presenter.confirmBind && presenter.hasScreen && presenter.hasScreen();
}

QCoro::Task<bool> DeepLinkUi::confirmBind(QString code) {
    // A copy: the presenter may be replaced while the question is up.
    const Presenter presenter = installed();
    if (!presenter.confirmBind) co_return false;
    QCoro::Task<bool> asking = presenter.confirmBind(std::move(code));
    co_return co_await asking;
}

void DeepLinkUi::resetForTesting() {
    installed() = Presenter{};
}
