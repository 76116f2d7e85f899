#include "referral/notices_ui_hooks.h"

namespace {
NoticesUi::UrgentNoticePresenter& urgentPresenter() {
    static NoticesUi::UrgentNoticePresenter presenter;
    return presenter;
}
}  // namespace

void NoticesUi::setUrgentNoticePresenter(UrgentNoticePresenter presenter) {
    urgentPresenter() = std::move(presenter);
}

QCoro::Task<std::optional<bool>> NoticesUi::showUrgentNotice(QString title, QString content) {
    // A copy: the presenter may be replaced while the dialog is up.
    const UrgentNoticePresenter presenter = urgentPresenter();
    if (!presenter) co_return std::nullopt;
    QCoro::Task<std::optional<bool>> shown = presenter(std::move(title), std::move(content));
    co_return co_await shown;
}

void NoticesUi::resetForTesting() {
    urgentPresenter() = nullptr;
}
