/*
 * Keeps two process-wide presenter slots, one for the urgent notice and one for the unread popup,
 * and forwards each show request to the callable installed at that moment. An empty slot completes
 * the request at once with an empty answer.
 */
#include "referral/notices_ui_hooks.h"

namespace {
NoticesUi::UrgentNoticePresenter& urgentPresenter() {
    static NoticesUi::UrgentNoticePresenter presenter;
    return presenter;
}

NoticesUi::UnreadPopupPresenter& unreadPresenter() {
    static NoticesUi::UnreadPopupPresenter presenter;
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

void NoticesUi::setUnreadPopupPresenter(UnreadPopupPresenter presenter) {
    unreadPresenter() = std::move(presenter);
}

QCoro::Task<UnreadPopupResult> NoticesUi::showUnreadPopup(QList<Notice> notices) {
    // Copied into the coroutine frame, as above: the callable and whatever it captured stay alive
    // until the popup's task has completed.
    const UnreadPopupPresenter presenter = unreadPresenter();
    if (!presenter) co_return UnreadPopupResult{};
    QCoro::Task<UnreadPopupResult> shown = presenter(std::move(notices));
    co_return co_await shown;
}

void NoticesUi::resetForTesting() {
    urgentPresenter() = nullptr;
    unreadPresenter() = nullptr;
}
