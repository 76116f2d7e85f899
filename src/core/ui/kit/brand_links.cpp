#include "core/ui/kit/brand_links.h"

#include "core/app_format.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/neighbour_services.h"

#include <QUrl>
#include "platform/url_launcher.h"

namespace {
const QString kDefaultTermsUrl = QStringLiteral("https://veskvpn.com/terms");
const QString kDefaultPrivacyUrl = QStringLiteral("https://veskvpn.com/privacy");

QString bundleUrl(const QString& key, const QString& fallback) {
    return nonEmptyTextOrNull(NeighbourServices::configItem(key)).value_or(fallback);
}

void showNotConfigured() {
    AppToast::info(appText(QStringLiteral("profile.not_configured")));
}
}  // namespace

QString legalTermsUrl() {
    return bundleUrl(QStringLiteral("app.brand.tos_url"), kDefaultTermsUrl);
}

QString legalPrivacyUrl() {
    return bundleUrl(QStringLiteral("app.brand.privacy_url"), kDefaultPrivacyUrl);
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
        showNotConfigured();
        return;
    }
    launchExternalUrl(parsed);
}

bool launchExternalUrl(const QUrl& url) {
    if (UrlLauncher::open(url)) return true;
    AppLog::warn(QStringLiteral("open link: the URL launcher did not start (") + url.scheme() + u')');
    AppToast::error(appText(QStringLiteral("profile.website.failed")));
    return false;
}
