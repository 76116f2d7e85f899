#include "referral/event_ui_hooks.h"

namespace {
EventUi::AlertPresenter& alertPresenter() {
    static EventUi::AlertPresenter presenter;
    return presenter;
}
}  // namespace

void EventUi::setAlertPresenter(AlertPresenter presenter) {
    alertPresenter() = std::move(presenter);
}

QCoro::Task<> EventUi::showAlert(QString titleKey, QString messageKey) {
    // A copy: the presenter may be replaced while the alert is up.
    const AlertPresenter presenter = alertPresenter();
    if (!presenter) co_return;
    QCoro::Task<> shown = presenter(std::move(titleKey), std::move(messageKey));
    co_await shown;
}

void EventUi::resetForTesting() {
    alertPresenter() = nullptr;
}
