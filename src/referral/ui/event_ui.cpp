/*
 * Registers a coroutine that looks up an alert's title and message by key and completes once the
 * shown alert has finished.
 */
#include "referral/ui/event_ui.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_dialog.h"
#include "referral/event_ui_hooks.h"

namespace {
QCoro::Task<> alert(QString titleKey, QString messageKey) {
    QCoro::Task<> shown = showAlertDialog(appText(titleKey), appText(messageKey), appText(QStringLiteral("common.ok")));
    co_await shown;
}
}  // namespace

void installEventUi() {
    EventUi::setAlertPresenter(&alert);
}
