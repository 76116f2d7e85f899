/*
 * Builds the card that announces a completed purchase and turns the button pressed into a yes or
 * no for the caller. The constructor makes the header, the texts and the buttons and hands them to
 * the base card through setParts(). A button calls close(), which ends the enclosing modal layer
 * with a boolean; showPurchaseSuccessDialog() awaits that layer and returns the value.
 */
#include "shop/ui/purchase_success_dialog.h"

#include "core/app_translations.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/success_burst_header.h"

#include <QVBoxLayout>

namespace {
constexpr int kSuccessPadding = 20;
constexpr int kSuccessActionsGap = 16;
}  // namespace

// The base card is constructed first, which is what lets the header below take its burst and
// particles from the card's motion driver.
PurchaseSuccessDialog::PurchaseSuccessDialog(PurchaseSuccess success, QWidget* parent)
    : CelebrationCard(BurstSpec::purchaseSuccess(), kRadius, kSuccessPadding, 0, kSuccessActionsGap, {}, parent),
      m_success(std::move(success)) {
    setObjectName(QStringLiteral("PurchaseSuccessDialog"));
    m_header =
        new SuccessBurstHeader(motionDriver()->burst(), motionDriver()->particles(), AppPalette::of(this).success);

    // The title and the message scroll in a low window; the buttons stay.
    auto* texts = new QWidget;
    auto* inner = new QVBoxLayout(texts);
    inner->setContentsMargins(kSuccessPadding, 0, kSuccessPadding, 0);
    inner->setSpacing(8);
    m_title = new PlainTextView(m_success.title, TextStyle{18, 700, 1.35, {}}, texts);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_title->setAlignment(Qt::AlignHCenter);
    inner->addWidget(m_title);
    m_message = new PlainTextView(m_success.message, TextStyle{13, 400, 1.5, {}}, texts);
    m_message->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_message->setAlignment(Qt::AlignHCenter);
    inner->addWidget(m_message);

    auto* actions = new ActionColumn;
    actions->setMargins(QMargins(kSuccessPadding, 0, kSuccessPadding, 0));
    // Labels given by the caller win over the translated defaults.
    const QString ok = m_success.okLabel.value_or(appText(QStringLiteral("common.ok")));
    // With the go-home flag that button becomes the primary one and OK steps down to secondary.
    // The two OK variants are different classes, so m_ok holds either as a QWidget.
    if (m_success.showGoHome) {
        m_goHome = new PrimaryButton(
            m_success.goHomeLabel.value_or(appText(QStringLiteral("purchase.success.goHome"))), [this] { close(true); },
            actions);
        m_goHome->setFullWidth(true);
        actions->addAction(m_goHome);
        auto* secondary = new SecondaryButton(
            ok, [this] { close(false); }, actions);
        secondary->setFullWidth(true);
        actions->addAction(secondary);
        m_ok = secondary;
    } else {
        auto* primary = new PrimaryButton(
            ok, [this] { close(false); }, actions);
        primary->setFullWidth(true);
        actions->addAction(primary);
        m_ok = primary;
    }
    // Comes last because the card needs all three parts finished.
    setParts(m_header, texts, true, actions);
}

void PurchaseSuccessDialog::close(bool goHome) {
    // Only the value is handed over here; the coroutine waiting on the layer's completion decides
    // what it means.
    ModalLayer::closeEnclosing(this, QVariant(goHome));
}

QCoro::Task<bool> showPurchaseSuccessDialog(PurchaseSuccess success) {
    // Without a window to draw over, the caller gets the same answer as for OK and does not wait.
    OverlayHost* host = OverlayHost::current();
    if (!host) co_return false;
    auto* layer =
        new ModalLayer(host, new PurchaseSuccessDialog(std::move(success)), CelebrationCard::layerOptions(false));
    QCoro::Task<std::optional<QVariant>> closing = awaitModal(layer->completion());
    const std::optional<QVariant> answer = co_await closing;
    // A layer that closes without a value counts as false, so only the go-home button leads to
    // true.
    co_return answer && answer->toBool();
}

#include "moc_purchase_success_dialog.cpp"
