#include "referral/ui/notice_link.h"

#include "core/app_log.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "platform/url_launcher.h"

#include <QVBoxLayout>

namespace {
const TextStyle kMessageStyle{14, 400, 1.4, {}};
const TextStyle kHostStyle{14, 600, 1.4, {}};

// The message and, under it, the host the link leads to.
QWidget* confirmationBody(const QString& host) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* message = new PlainTextView(appText(QStringLiteral("profile.external_link.body")), kMessageStyle);
    message->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    auto* shownHost = new PlainTextView(host, kHostStyle);
    shownHost->setObjectName(QStringLiteral("NoticeLinkHost"));
    shownHost->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    column->addWidget(message);
    column->addWidget(shownHost);
    return body;
}
}  // namespace

std::optional<QUrl> openableNoticeLink(const QString& address) {
    if (address.trimmed().isEmpty()) return std::nullopt;
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    return url;
}

QCoro::Task<> openNoticeLink(QString address) {
    const std::optional<QUrl> url = openableNoticeLink(address);
    if (!url) {
        // Only the scheme: the address itself may carry anything.
        AppLog::debug(QStringLiteral("notice link not opened (scheme \"") + QUrl(address.trimmed()).scheme() +
                      QStringLiteral("\")"));
        co_return;
    }
    AppDialogOptions options;
    options.content = confirmationBody(url->host());
    options.confirmLabel = appText(QStringLiteral("profile.external_link.open"));
    options.cancelLabel = appText(QStringLiteral("common.cancel"));
    QCoro::Task<bool> asking =
        showAppDialog(appText(QStringLiteral("profile.external_link.title")), std::move(options));
    const bool confirmed = co_await asking;
    if (!confirmed) co_return;
    if (!UrlLauncher::open(*url)) AppLog::warn(QStringLiteral("launch notice link fail: no application opened it"));
}
