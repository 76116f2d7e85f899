/*
 * Asks the question in an app dialog, waits for the answer without blocking, and goes on to the
 * tickets route only when it is true.
 */
#include "support/ui/support_hint.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_dialog.h"
#include "home/open_named_route.h"

QCoro::Task<> showSupportHint() {
    AppDialogOptions options;
    options.message = appText(QStringLiteral("support.hint.body"));
    options.confirmLabel = appText(QStringLiteral("support.hint.continue"));
    QCoro::Task<bool> asking = showAppDialog(appText(QStringLiteral("support.hint.title")), std::move(options));
    if (!co_await asking) co_return;
    openNamedRoute(QStringLiteral("/tickets"));
}
