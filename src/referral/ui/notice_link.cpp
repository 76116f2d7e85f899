/*
 * Takes a tapped address through two gates, a parse by openableWebLink and the user's
 * confirmation, before UrlLauncher gets the parsed URL; a stop at either gate ends the coroutine
 * normally, so the caller is not told.
 */
#include "referral/ui/notice_link.h"

#include "core/app_log.h"
#include "core/ui/kit/web_link.h"
#include "platform/url_launcher.h"

QCoro::Task<> openNoticeLink(QString address) {
    const std::optional<QUrl> url = openableWebLink(address);
    if (!url) {
        // Only the scheme: the address itself may carry anything.
        AppLog::debug(QStringLiteral("notice link not opened (scheme \"") + QUrl(address.trimmed()).scheme() +
                      QStringLiteral("\")"));
        co_return;
    }
    QCoro::Task<bool> asking = confirmWebLink(*url);
    const bool confirmed = co_await asking;
    if (!confirmed) co_return;
    if (!UrlLauncher::open(*url)) AppLog::warn(QStringLiteral("launch notice link fail: no application opened it"));
}
