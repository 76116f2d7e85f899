#include "core/ui/kit/brand_links.h"

#include "core/app_format.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/neighbour_services.h"

#include <QUrl>
#include "platform/url_launcher.h"

namespace {
QString bundleUrl(const QString& key) {
    return nonEmptyTextOrNull(NeighbourServices::configItem(key)).value_or(QString());
}

void showNotConfigured() {
    AppToast::info(appText(QStringLiteral("profile.not_configured")));
}
}  // namespace

QString legalTermsUrl() {
    return bundleUrl(QStringLiteral("app.brand.tos_url"));
}

QString legalPrivacyUrl() {
    return bundleUrl(QStringLiteral("app.brand.privacy_url"));
}

void openBrandLink(const std::function<QString()>& url) {
    if (!NeighbourServices::hasConfigBundle()) {
        showNotConfigured();
        return;
    }
    const QString text = url ? url().trimmed() : QString();
    if (text.isEmpty()) {
        showNotConfigured();
        return;
    }
    const QUrl parsed(text, QUrl::StrictMode);
    // A configured link is a web page; any other scheme (file:, a custom
    // handler) could start something else on the machine.
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        AppLog::warn(QStringLiteral("brand link refused: not a web address"));
        showLaunchFailed();
        return;
    }
    // An address that is there but that nothing opened is a failed launch,
    // told as the profile's links tell it, not as a missing address.
    launchExternalUrl(parsed, showLaunchFailed);
}

void showLaunchFailed() {
    AppToast::error(appText(QStringLiteral("profile.website.failed")));
}

bool launchExternalUrl(const QUrl& url, LaunchFailure onFailed) {
    if (UrlLauncher::open(url, onFailed)) return true;
    AppLog::warn(QStringLiteral("open link: the URL launcher did not start (") + url.scheme() + u')');
    if (onFailed) onFailed();
    return false;
}
