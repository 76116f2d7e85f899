/*
 * Connects the notices service to the dialogs that show notices. installNoticesUi registers the
 * presenters through NoticesUi, and openNoticeById finds a notice by its id and shows it. Both
 * paths depend on state that may be absent, a window or a registered service, and have an answer
 * for that case.
 */
#include "referral/ui/notices_ui.h"

#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/overlay_host.h"
#include "home/open_named_route.h"
#include "referral/notices_service.h"
#include "referral/notices_ui_hooks.h"
#include "referral/ui/notice_detail_dialog.h"
#include "referral/ui/notice_html_body.h"
#include "referral/ui/unread_popup.h"

namespace {
const QString kNotificationsRoute = QStringLiteral("/notifications");

// The result has three states: true or false is the user's answer from the dialog, and nullopt
// means that the question was never asked.
QCoro::Task<std::optional<bool>> showUrgentNotice(QString title, QString content) {
    // Without a window nothing is shown, and nothing may count as dismissed.
    if (!OverlayHost::current()) co_return std::nullopt;
    AppDialogOptions options;
    options.content = new NoticeHtmlBody(content);
    options.confirmLabel = appText(QStringLiteral("common.ok"));
    options.cancelLabel = appText(QStringLiteral("common.dontShowAgain"));
    QCoro::Task<bool> asking = showAppDialog(title, std::move(options));
    co_return co_await asking;
}
}  // namespace

QCoro::Task<> openNoticeById(qint64 id) {
    NoticesService* service = ServiceRegistry::instance().find<NoticesService>();
    if (!service) {
        openNamedRoute(kNotificationsRoute);
        co_return;
    }
    std::optional<Notice> notice = service->noticeById(id);
    if (!notice) {
        // One refresh is the only retry; an id that is still unknown after it leads to the
        // notification centre.
        QCoro::Task<> refreshing = service->refresh();
        co_await refreshing;
        notice = service->noticeById(id);
    }
    if (!notice) {
        openNamedRoute(kNotificationsRoute);
        co_return;
    }
    // Not awaited, so the dialog opens without waiting for the mark to be stored.
    fireAndForget(service->markRead(*notice));
    QCoro::Task<> showing = showNoticeDialog(*notice);
    co_await showing;
}

void installNoticesUi() {
    NoticesUi::setUrgentNoticePresenter(&showUrgentNotice);
    NoticesUi::setUnreadPopupPresenter([](QList<Notice> notices) { return showUnreadPopup(std::move(notices)); });
}
