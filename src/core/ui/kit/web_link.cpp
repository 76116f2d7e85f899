/*
 * Screens addresses for outside links and asks the user before one is opened. The two functions
 * are separate steps: the first yields a URL only if it qualifies, and the second shows a dialog
 * and returns the answer, opening nothing itself.
 */
#include "core/ui/kit/web_link.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"

#include <QVBoxLayout>

namespace {
// The colour stays unset in both styles because the views take theirs from a palette role.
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
    shownHost->setObjectName(QStringLiteral("WebLinkHost"));
    shownHost->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    column->addWidget(message);
    column->addWidget(shownHost);
    return body;
}
}  // namespace

std::optional<QUrl> openableWebLink(const QString& address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    return url;
}

QCoro::Task<bool> confirmWebLink(QUrl url) {
    AppDialogOptions options;
    // Only the host is shown, so a long path or query cannot crowd out where the link leads.
    options.content = confirmationBody(url.host());
    options.confirmLabel = appText(QStringLiteral("profile.external_link.open"));
    options.cancelLabel = appText(QStringLiteral("common.cancel"));
    QCoro::Task<bool> asking =
        showAppDialog(appText(QStringLiteral("profile.external_link.title")), std::move(options));
    co_return co_await asking;
}
