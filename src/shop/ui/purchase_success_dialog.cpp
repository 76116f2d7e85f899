#include "shop/ui/purchase_success_dialog.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/success_burst_header.h"

#include <QVBoxLayout>

namespace {
constexpr int kPadding = 20;
}  // namespace

PurchaseSuccessDialog::PurchaseSuccessDialog(PurchaseSuccess success, QWidget* parent)
    : CelebrationCard(BurstSpec::purchaseSuccess(), kRadius, {}, parent), m_success(std::move(success)) {
    setObjectName(QStringLiteral("PurchaseSuccessDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin + kPadding);
    layout->setSpacing(0);
    m_header = new SuccessBurstHeader(motionDriver()->burst(), motionDriver()->particles(),
                                      AppPalette::of(this).success, this);
    layout->addWidget(m_header);

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(kPadding, 0, kPadding, 0);
    inner->setSpacing(8);
    m_title = new PlainTextView(m_success.title, TextStyle{18, 700, 1.35, {}}, this);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_title->setAlignment(Qt::AlignHCenter);
    inner->addWidget(m_title);
    m_message = new PlainTextView(m_success.message, TextStyle{13, 400, 1.5, {}}, this);
    m_message->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_message->setAlignment(Qt::AlignHCenter);
    inner->addWidget(m_message);
    inner->addSpacing(16);

    const QString ok = m_success.okLabel.value_or(appText(QStringLiteral("common.ok")));
    if (m_success.showGoHome) {
        m_goHome = new PrimaryButton(
            m_success.goHomeLabel.value_or(appText(QStringLiteral("purchase.success.goHome"))), [this] { close(true); },
            this);
        m_goHome->setFullWidth(true);
        inner->addWidget(m_goHome);
        auto* secondary = new SecondaryButton(
            ok, [this] { close(false); }, this);
        secondary->setFullWidth(true);
        inner->addWidget(secondary);
        m_ok = secondary;
    } else {
        auto* primary = new PrimaryButton(
            ok, [this] { close(false); }, this);
        primary->setFullWidth(true);
        inner->addWidget(primary);
        m_ok = primary;
    }
    layout->addLayout(inner);
}

void PurchaseSuccessDialog::close(bool goHome) {
    ModalLayer::closeEnclosing(this, QVariant(goHome));
}

QCoro::Task<bool> showPurchaseSuccessDialog(PurchaseSuccess success) {
    OverlayHost* host = OverlayHost::current();
    if (!host) co_return false;
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::dialog;
    options.barrierDismissible = false;
    options.barrierColor = QColor(0, 0, 0, 140);
    options.maxWidth = PurchaseSuccessDialog::kCardWidth + 2 * PurchaseSuccessDialog::kShadowMargin;
    options.panelAnimatesItself = true;
    auto* layer = new ModalLayer(host, new PurchaseSuccessDialog(std::move(success)), options);
    QCoro::Task<std::optional<QVariant>> closing = awaitModal(layer->completion());
    const std::optional<QVariant> answer = co_await closing;
    co_return answer && answer->toBool();
}

#include "moc_purchase_success_dialog.cpp"
