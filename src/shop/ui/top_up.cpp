#include "shop/ui/top_up.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_sheet.h"
#include "home/ui/tab_placeholder_page.h"

QCoro::Task<> openTopUp() {
    auto* body = new TabPlaceholderPage(QStringLiteral("profile.topup.title"));
    body->setObjectName(QStringLiteral("TopUpPlaceholder"));
    body->setMinimumHeight(160);
    QCoro::Task<std::optional<QVariant>> showing =
        showAppSheet<QVariant>(body, appText(QStringLiteral("profile.topup.title")), false);
    co_await showing;
}
