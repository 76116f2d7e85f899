/*
 * Asks for a gift card code, redeems it for the signed-in user and shows the reward. submit()
 * validates the text and starts run(), which calls the user's repository, refreshes the user,
 * closes the sheet and opens the reward dialog. The dialog can be closed during either wait, so
 * run() is static, holds a guarded pointer and checks it again after waiting.
 * redeemAndRefreshWallet() wraps the whole sheet and brings the coupon wallet up to date
 * afterwards.
 */
#include "shop/ui/redeem_code_dialog.h"

#include "account/user_controller.h"
#include "account/user_repository.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/coupon_wallet_controller.h"
#include "shop/giftcard_reward.h"
#include "shop/ui/compact_action_button.h"
#include "shop/ui/plans_icons.h"
#include "shop/ui/redeem_reward_dialog.h"
#include "shop/user_code.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
const TextStyle kSubtitleStyle{14, 400, 1.45, {}};
const TextStyle kNoteStyle{12.5, 400, 1.45, {}};

// The tinted information note above the field.
class HintNote final : public QWidget {
public:
    explicit HintNote(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        // An empty widget that only reserves 18 by 18 pixels in the row. paintEvent() draws the
        // icon at its geometry, so the layout decides where the icon goes.
        auto* icon = new QWidget(this);
        icon->setFixedSize(18, 18);
        m_icon = icon;
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new PlainTextView(this);
        text->setStyle(kNoteStyle);
        text->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
        text->setTranslationKey(QStringLiteral("plans.redeem.couponHint"));
        row->addWidget(text, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette.brand, 0.08));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        AppIcons::paint(painter, QRectF(m_icon->geometry()), PlansIcons::info, 18, palette.brand);
    }

private:
    QWidget* m_icon;
};
}  // namespace

RedeemCodeDialog::RedeemCodeDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RedeemCodeDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 20);
    layout->setSpacing(14);
    auto* subtitle = new PlainTextView(this);
    subtitle->setStyle(kSubtitleStyle);
    subtitle->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    subtitle->setTranslationKey(QStringLiteral("plans.redeem.subtitle"));
    layout->addWidget(subtitle);
    layout->addWidget(new HintNote(this));

    AppTextField::Fields fields;
    fields.label = appText(QStringLiteral("plans.redeem.label"));
    fields.hint = appText(QStringLiteral("plans.redeem.hint"));
    fields.leadingIcon = PlansIcons::confirmationNumber;
    fields.maxLines = 1;
    m_field = new AppTextField(fields, this);
    connect(m_field, &AppTextField::submitted, this, [this] { fireAndForget(submit()); });
    // The light brand colour is just the starting value; the colour role set next takes it from
    // the current palette.
    m_submit = new CompactActionButton(AppPalette::light().brand, QStringLiteral("plans.redeem.submit"), this);
    m_submit->setColorRole([](const AppPalette& palette) { return palette.brand; });
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(m_field, 1, Qt::AlignTop);
    row->addWidget(m_submit, 0, Qt::AlignTop);
    layout->addLayout(row);
    // Gives the button its action, which it does not have until this call.
    setBusy(false);
}

// The text field stays enabled during a request, so Enter can still call submit(); the m_busy test
// there is what stops a second redemption.
void RedeemCodeDialog::setBusy(bool busy) {
    m_busy = busy;
    m_submit->setBusy(busy);
    // Without an action while the request runs.
    if (busy) {
        m_submit->setAction({});
    } else {
        m_submit->setAction([this] { fireAndForget(submit()); });
    }
}

// Keeps a copy of the message beside the one handed to the field; an empty optional clears both.
void RedeemCodeDialog::setError(std::optional<QString> error) {
    m_error = std::move(error);
    m_field->setErrorText(m_error);
}

QCoro::Task<> RedeemCodeDialog::submit() {
    if (m_busy) co_return;
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    // The code is normalised before it is checked, and the same normalised text is what gets sent.
    const QString code = redeemCodeOf(m_field->text());
    if (const std::optional<QString> error = redeemCodeError(code)) {
        setError(appText(*error));
        co_return;
    }
    // Set before run() starts, so a further submit during the request returns at its first line.
    setBusy(true);
    setError(std::nullopt);
    // After this call only the guarded pointer may be used to reach the dialog, as the sheet may
    // be gone when the await returns.
    QCoro::Task<> running = run(QPointer<RedeemCodeDialog>(this), code);
    co_await running;
}

QCoro::Task<> RedeemCodeDialog::run(QPointer<RedeemCodeDialog> dialog, QString code) {
    // True while the dialog exists and the layer around it, if there is one, is not closing. The
    // capture by reference is valid throughout because the parameter lives in the coroutine's
    // frame.
    const auto shown = [&dialog] {
        const ModalLayer* layer = dialog ? ModalLayer::enclosing(dialog) : nullptr;
        return dialog && (!layer || !layer->isClosing());
    };
    auto* user = ServiceRegistry::instance().find<UserController>();
    // With no user controller there is nothing to redeem against, so the form is simply unlocked
    // again.
    if (!user) {
        if (dialog) dialog->setBusy(false);
        co_return;
    }
    // The controller may be unregistered and destroyed during the request, so it is watched and
    // tested before the refresh.
    QPointer<UserController> users(user);
    GiftcardReward reward;
    std::exception_ptr failure;
    try {
        QCoro::Task<GiftcardReward> redeeming = user->repository().redeemGiftCard(code);
        reward = co_await redeeming;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // If the user has closed the sheet meanwhile, a failure raises no toast.
        if (shown()) {
            dialog->setBusy(false);
            showErrorToast(failure);
        }
        co_return;
    }
    // The refresh answers false on failure; the reward shows either way.
    if (users) {
        // Runs even when the dialog has been closed, since the card is redeemed by now and the
        // user's data may have changed.
        QCoro::Task<bool> refreshing = users->refresh();
        co_await refreshing;
    }
    // Checked afresh because the refresh was another wait in which the sheet could close; in that
    // case no reward dialog appears.
    if (!shown()) co_return;
    // The sheet closes before the reward opens, so the two are not stacked. The reward is a local
    // value and does not depend on the dialog that is going away.
    closeAppSheet(dialog, QVariant());
    if (OverlayHost::current()) fireAndForget(showRedeemRewardDialog(reward));
}

// Finishes when the sheet has closed, however that came about; the sheet's result is not used.
QCoro::Task<> showRedeemCodeDialog() {
    // A body that does not scroll: the sheet follows its height as the
    // field's error comes and goes.
    QCoro::Task<std::optional<QVariant>> sheet =
        showAppSheet<QVariant>(new RedeemCodeDialog, appText(QStringLiteral("plans.redeem.title")));
    co_await sheet;
}

QCoro::Task<> redeemAndRefreshWallet() {
    QCoro::Task<> redeeming = showRedeemCodeDialog();
    co_await redeeming;
    // The wallet is looked up only after the sheet has closed, so no pointer is held across that
    // wait. The refresh runs whether or not a code was redeemed, and does not wait for the reward
    // dialog.
    if (auto* wallet = ServiceRegistry::instance().find<CouponWalletController>()) {
        QCoro::Task<> refreshing = wallet->refresh();
        co_await refreshing;
    }
}

#include "moc_redeem_code_dialog.cpp"
