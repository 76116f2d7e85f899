#include "account/ui/external_links.h"

#include "account/profile_view.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/brand_links.h"
#include "core/ui/kit/plain_text_view.h"
#include "platform/url_launcher.h"

#include <QVBoxLayout>

namespace {
const TextStyle kMessageStyle{14, 400, 1.4, {}};
const TextStyle kHostStyle{14, 600, 1.4, {}};

// The message and, under it, the host that will open.
QWidget* confirmationBody(const QString& host) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* message = new PlainTextView(appText(QStringLiteral("profile.external_link.body")), kMessageStyle);
    message->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    auto* shownHost = new PlainTextView(host, kHostStyle);
    shownHost->setObjectName(QStringLiteral("ExternalLinkHost"));
    shownHost->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    column->addWidget(message);
    column->addWidget(shownHost);
    return body;
}

void showFailed() {
    AppToast::error(appText(QStringLiteral("profile.website.failed")));
}

QCoro::Task<> openBundleLink(QString (*url)()) {
    if (!tryFindConfigBundle()) {
        AppToast::info(appText(QStringLiteral("profile.not_configured")));
        co_return;
    }
    QCoro::Task<> opening = openExternalLinkWithConfirm(url());
    co_await opening;
}
}  // namespace

std::optional<QUrl> openableExternalLink(const QString& address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    return url;
}

QCoro::Task<> openExternalLinkWithConfirm(QString url) {
    const std::optional<QUrl> link = openableExternalLink(url);
    if (!link) {
        // Only the scheme: the address itself may carry anything.
        AppLog::warn(QStringLiteral("external link refused (scheme \"") + QUrl(url.trimmed()).scheme() +
                     QStringLiteral("\")"));
        showFailed();
        co_return;
    }
    AppDialogOptions options;
    options.content = confirmationBody(link->host());
    options.confirmLabel = appText(QStringLiteral("profile.external_link.open"));
    options.cancelLabel = appText(QStringLiteral("common.cancel"));
    QCoro::Task<bool> asking = showAppDialog(appText(QStringLiteral("profile.external_link.title")), std::move(options));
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
    QCoro::Task<> opening = openExternalLinkWithConfirm(url.value_or(builtInWebsiteUrl()));
    co_await opening;
}
