/*
 * Connects the connection code's presenter hooks to the concrete dialogs, URL launcher and
 * overlay, so that it can ask the user without depending on those widgets.
 */
#include "connection/ui/connection_ui.h"

#include "connection/connection_ui_hooks.h"
#include "connection/ui/connection_choice_dialog.h"
#include "connection/ui/sysex_approval_dialog.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/brand_links.h"
#include "core/ui/kit/overlay_host.h"

#include <QUrl>

namespace {
QCoro::Task<bool> askWithAppDialog(QString title, QString message, std::optional<QString> confirmLabel) {
    AppDialogOptions options;
    options.message = std::move(message);
    options.confirmLabel = std::move(confirmLabel);
    // The title and options are moved into the call, so neither is used after it.
    QCoro::Task<bool> answer = showAppDialog(std::move(title), std::move(options));
    const bool confirmed = co_await answer;
    co_return confirmed;
}
}  // namespace

void installConnectionUi() {
    ConnectionUi::setQuestionPresenter(askWithAppDialog);
    ConnectionUi::setSysexDialogPresenter(showSysexApprovalDialog);
    ConnectionUi::setChoicePresenter(showConnectionChoice);
    ConnectionUi::setUrlOpener([](const QString& url) { return launchExternalUrl(QUrl(url)); });
    // The host is looked up at each check, not once at installation, so the result follows the
    // overlay as it comes and goes.
    ConnectionUi::setScreenCheck([] { return OverlayHost::current() != nullptr; });
}
