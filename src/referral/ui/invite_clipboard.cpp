/*
 * Puts an invite code, or a share text built around it, on the system clipboard and confirms with
 * a toast; the website address for the share link is absent without a site config service.
 */
#include "referral/ui/invite_clipboard.h"

#include "api/site_config_service.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/service_registry.h"
#include "referral/invite_share.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

void copyInviteCode(const QString& code) {
    QGuiApplication::clipboard()->setText(code);
    AppToast::success(appText(QStringLiteral("invite.code.copied")));
}

std::optional<QString> inviteWebsiteUrl() {
    const SiteConfigService* site = ServiceRegistry::instance().find<SiteConfigService>();
    if (!site) return std::nullopt;
    return site->config().websiteUrl;
}

void copyInviteShareText(const QString& code, QWidget* row) {
    const QPointer<QWidget> held(row);
    const QString text = inviteShareText(code, inviteShareUrl(inviteWebsiteUrl(), code));
    QGuiApplication::clipboard()->setText(text);
    // The text is copied either way; only the toast is dropped when the given row is gone or
    // hidden. A null row skips this test.
    if (row && (!held || !held->isVisible())) return;
    AppToast::success(appText(QStringLiteral("invite.code.shareCopied")));
}
