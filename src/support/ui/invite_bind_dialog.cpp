/*
 * Asks the user to confirm an invite code from a deep link, and hands that question to DeepLinkUi.
 * installDeepLinkUi has to run first: it registers the presenter whose confirmBind callback builds
 * the body, shows the dialog and returns the answer.
 */
#include "support/ui/invite_bind_dialog.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "support/deep_link_ui_hooks.h"

#include <QVBoxLayout>

namespace {
const TextStyle kBodyStyle{14, 400, 1.4, {}};
const TextStyle kCodeStyle{22, 700, 1.3, {}};
constexpr int kCodeGap = 16;
}  // namespace

QWidget* inviteBindConfirmationBody(const QString& code) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCodeGap);
    auto* message = new PlainTextView(appText(QStringLiteral("invite.bind.confirm_body")), kBodyStyle);
    message->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    // The code comes from a link: shown as plain text.
    auto* shownCode = new PlainTextView(code, kCodeStyle);
    shownCode->setObjectName(QStringLiteral("InviteBindCode"));
    shownCode->setAlignment(Qt::AlignHCenter);
    shownCode->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    column->addWidget(message);
    column->addWidget(shownCode);
    return body;
}

// The code is taken by value, because a reference could dangle once the coroutine is suspended.
QCoro::Task<bool> confirmInviteBind(QString code) {
    AppDialogOptions options;
    options.content = inviteBindConfirmationBody(code);
    options.confirmLabel = appText(QStringLiteral("common.confirm"));
    // Kept in a local, so the task lives in this coroutine's frame until the answer arrives.
    QCoro::Task<bool> asking = showAppDialog(appText(QStringLiteral("invite.bind.confirm_title")), std::move(options));
    co_return co_await asking;
}

void installDeepLinkUi() {
    DeepLinkUi::Presenter presenter;
    // Looked up at each call, so the answer follows the overlay host of that moment.
    presenter.hasScreen = [] { return OverlayHost::current() != nullptr; };
    presenter.confirmBind = &confirmInviteBind;
    DeepLinkUi::setPresenter(std::move(presenter));
}
