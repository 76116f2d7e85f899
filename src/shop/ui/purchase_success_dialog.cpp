#include "shop/ui/purchase_success_dialog.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/success_burst_header.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"
#include "core/ui/paint/transition_effect.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kPadding = 20;

// The slight overshoot of the card's growth.
QEasingCurve backOutCurve() {
    return cubicCurve(0.175, 0.885, 0.32, 1.275);
}
}  // namespace

PurchaseSuccessDialog::PurchaseSuccessDialog(PurchaseSuccess success, QWidget* parent)
    : QWidget(parent),
      m_success(std::move(success)),
      m_motion(new EntranceAndBurst(BurstSpec::purchaseSuccess(), this, QEasingCurve(QEasingCurve::Linear))) {
    setObjectName(QStringLiteral("PurchaseSuccessDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin + kPadding);
    layout->setSpacing(0);
    m_header = new SuccessBurstHeader(m_motion->burst(), m_motion->particles(), AppPalette::of(this).success, this);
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
            m_success.goHomeLabel.value_or(appText(QStringLiteral("purchase.success.goHome"))),
            [this] { close(true); }, this);
        m_goHome->setFullWidth(true);
        inner->addWidget(m_goHome);
        auto* secondary = new SecondaryButton(ok, [this] { close(false); }, this);
        secondary->setFullWidth(true);
        inner->addWidget(secondary);
        m_ok = secondary;
    } else {
        auto* primary = new PrimaryButton(ok, [this] { close(false); }, this);
        primary->setFullWidth(true);
        inner->addWidget(primary);
        m_ok = primary;
    }
    layout->addLayout(inner);

    connect(m_motion, &AnimationPattern::changed, this, &PurchaseSuccessDialog::applyEntrance);
    m_effect = new TransitionEffect(this);
    setGraphicsEffect(m_effect);
    applyEntrance();
}

void PurchaseSuccessDialog::close(bool goHome) {
    ModalLayer::closeEnclosing(this, QVariant(goHome));
}

qreal PurchaseSuccessDialog::entranceScale() const {
    return 0.85 + 0.15 * backOutCurve().valueForProgress(m_motion->entrance()->value());
}

qreal PurchaseSuccessDialog::entranceOpacity() const {
    return easeOutCurve().valueForProgress(m_motion->entrance()->value());
}

void PurchaseSuccessDialog::applyEntrance() {
    if (!m_effect) return;
    if (m_motion->entrance()->value() >= 1) {
        // Fully shown: paint directly again.
        setGraphicsEffect(nullptr);
        m_effect = nullptr;
        return;
    }
    m_effect->setScale(entranceScale());
    m_effect->setOpacity(entranceOpacity());
}

QRectF PurchaseSuccessDialog::cardRect() const {
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

int PurchaseSuccessDialog::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

QSize PurchaseSuccessDialog::sizeHint() const {
    const int width = kCardWidth + 2 * kShadowMargin;
    return QSize(width, heightForWidth(width));
}

void PurchaseSuccessDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    paintBoxShadow(painter, card, CornerRadii::all(kRadius), BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0});
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surface);
    painter.drawRoundedRect(card, kRadius, kRadius);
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
