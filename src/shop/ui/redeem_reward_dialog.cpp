#include "shop/ui/redeem_reward_dialog.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/reward_celebration.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"
#include "core/ui/paint/entrance_and_burst.h"
#include "core/ui/paint/transition_effect.h"
#include "shop/ui/plans_icons.h"
#include "shop/ui/reward_row.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {
// The slight overshoot of the card's and the circle's growth.
QEasingCurve overshootCurve() {
    return cubicCurve(0.175, 0.885, 0.32, 1.275);
}
constexpr int kPadding = 20;
}  // namespace

RedeemRewardDialog::RedeemRewardDialog(GiftcardReward reward, QWidget* parent)
    : QWidget(parent),
      m_reward(reward),
      m_motion(new EntranceAndBurst(BurstSpec::redeemReward(), this, QEasingCurve(QEasingCurve::Linear))) {
    setObjectName(QStringLiteral("RedeemRewardDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin + kPadding);
    layout->setSpacing(0);
    m_header = new RewardCelebration(m_motion->burst(), m_motion->particles(), PlansIcons::cardGiftcard, kRadius, this);
    layout->addWidget(m_header);
    layout->addSpacing(16);

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(kPadding, 0, kPadding, 0);
    inner->setSpacing(6);
    auto* title = new PlainTextView(this);
    title->setStyle(TextStyle{16, 700, 1.35, {}});
    title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    title->setAlignment(Qt::AlignHCenter);
    title->setTranslationKey(QStringLiteral("plans.redeem.reward.title"));
    inner->addWidget(title);
    auto* subtitle = new PlainTextView(this);
    subtitle->setStyle(TextStyle{12, 400, 1.45, {}});
    subtitle->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setTranslationKey(QStringLiteral("plans.redeem.reward.subtitle"));
    inner->addWidget(subtitle);
    inner->addSpacing(12);
    m_row = rewardRow(m_reward);
    m_row->setParent(this);
    inner->addWidget(m_row);
    inner->addSpacing(18);
    m_ok = new PrimaryButton(
        appText(QStringLiteral("common.ok")), [this] { ModalLayer::closeEnclosing(this); }, this);
    m_ok->setLabelKey(QStringLiteral("common.ok"));
    m_ok->setFullWidth(true);
    inner->addWidget(m_ok);
    layout->addLayout(inner);

    connect(m_motion, &AnimationPattern::changed, this, &RedeemRewardDialog::applyEntrance);
    m_effect = new TransitionEffect(this);
    setGraphicsEffect(m_effect);
    applyEntrance();
}

RewardRow* RedeemRewardDialog::rewardRow(const GiftcardReward& reward) {
    return new RewardRow(rewardRowFor(reward));
}

qreal RedeemRewardDialog::entranceScale() const {
    return 0.85 + 0.15 * overshootCurve().valueForProgress(m_motion->entrance()->value());
}

qreal RedeemRewardDialog::entranceOpacity() const {
    return easeOutCurve().valueForProgress(m_motion->entrance()->value());
}

void RedeemRewardDialog::applyEntrance() {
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

QRectF RedeemRewardDialog::cardRect() const {
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

int RedeemRewardDialog::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

QSize RedeemRewardDialog::sizeHint() const {
    const int width = kCardWidth + 2 * kShadowMargin;
    return QSize(width, heightForWidth(width));
}

void RedeemRewardDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    paintBoxShadow(painter, card, CornerRadii::all(kRadius), BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0});
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surface);
    painter.drawRoundedRect(card, kRadius, kRadius);
}

QCoro::Task<> showRedeemRewardDialog(GiftcardReward reward) {
    OverlayHost* host = OverlayHost::current();
    if (!host) co_return;
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::dialog;
    options.barrierColor = QColor(0, 0, 0, 140);
    options.maxWidth = RedeemRewardDialog::kCardWidth + 2 * RedeemRewardDialog::kShadowMargin;
    options.panelAnimatesItself = true;
    auto* layer = new ModalLayer(host, new RedeemRewardDialog(reward), options);
    QCoro::Task<std::optional<QVariant>> closing = awaitModal(layer->completion());
    co_await closing;
}

#include "moc_redeem_reward_dialog.cpp"
