/*
 * Opens web links in the system browser after asking the user. openExternalLinkWithConfirm checks
 * the address, asks, then launches, and the other functions only choose the address and end there.
 * Terms and privacy exist only in the configuration bundle, while the web site has a built-in
 * fallback.
 */
#include "account/ui/external_links.h"

#include "account/profile_view.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/ui/kit/brand_links.h"
#include "core/ui/kit/web_link.h"
#include "platform/url_launcher.h"

namespace {
void showFailed() {
    AppToast::error(appText(QStringLiteral("profile.website.failed")));
}

QCoro::Task<> openBundleLink(QString (*url)()) {
    // The getter runs only when a bundle is there. A missing bundle and a blank item both end as
    // an empty address, and so in the same toast.
    const QString address = tryFindConfigBundle() ? url().trimmed() : QString();
    if (address.isEmpty()) {
        AppToast::info(appText(QStringLiteral("profile.not_configured")));
        co_return;
    }
    QCoro::Task<> opening = openExternalLinkWithConfirm(address);
    co_await opening;
}
}  // namespace

QCoro::Task<> openExternalLinkWithConfirm(QString url) {
    const std::optional<QUrl> link = openableWebLink(url);
    if (!link) {
        // Only the scheme: the address itself may carry anything.
        AppLog::warn(QStringLiteral("external link refused (scheme \"") + QUrl(url.trimmed()).scheme() +
                     QStringLiteral("\")"));
        showFailed();
        co_return;
    }
    // The dialog and the launch both use the checked link, not the raw text, so the user confirms
    // exactly what is opened.
    QCoro::Task<bool> asking = confirmWebLink(*link);
    if (!co_await asking) co_return;
    launchExternalUrl(*link);
}

QCoro::Task<> openTermsLink() {
    QCoro::Task<> opening = openBundleLink(legalTermsUrl);
    co_await opening;
}

QCoro::Task<> openPrivacyLink() {
    QCoro::Task<> opening = openBundleLink(legalPrivacyUrl);
    co_await opening;
}

QCoro::Task<> openOfficialWebsite() {
    std::optional<QString> url;
    if (const AppConfigBundleService* bundle = tryFindConfigBundle()) url = websiteUrlForRegion(*bundle);
    // The built-in address stands in both without a bundle and when the bundle has none for the
    // region.
    QCoro::Task<> opening = openExternalLinkWithConfirm(url.value_or(builtInWebsiteUrl()));
    co_await opening;
}
