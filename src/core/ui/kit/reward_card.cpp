#include "core/ui/kit/reward_card.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/reward_celebration.h"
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

RewardCard::RewardCard(AppIcon badge, const EntranceAndBurst::RandomSource& random, QWidget* parent)
    : QWidget(parent),
      m_motion(new EntranceAndBurst(BurstSpec::redeemReward(), this, QEasingCurve(QEasingCurve::Linear), random)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin + kPadding);
    layout->setSpacing(0);
    m_celebration = new RewardCelebration(m_motion->burst(), m_motion->particles(), badge, kRadius, this);
    layout->addWidget(m_celebration);
    layout->addSpacing(16);

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(kPadding, 0, kPadding, 0);
    inner->setSpacing(6);
    m_title = new PlainTextView(this);
    m_title->setStyle(TextStyle{16, 700, 1.35, {}});
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_title->setAlignment(Qt::AlignHCenter);
    inner->addWidget(m_title);
    m_subtitle = new PlainTextView(this);
    m_subtitle->setStyle(TextStyle{12, 400, 1.45, {}});
    m_subtitle->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_subtitle->setAlignment(Qt::AlignHCenter);
    inner->addWidget(m_subtitle);
    inner->addSpacing(12);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    inner->addLayout(m_content);
    inner->addSpacing(18);
    m_ok = new PrimaryButton(
        appText(QStringLiteral("common.ok")), [this] { ModalLayer::closeEnclosing(this); }, this);
    m_ok->setLabelKey(QStringLiteral("common.ok"));
    m_ok->setFullWidth(true);
    inner->addWidget(m_ok);
    layout->addLayout(inner);

    connect(m_motion, &AnimationPattern::changed, this, &RewardCard::applyEntrance);
    m_effect = new TransitionEffect(this);
    setGraphicsEffect(m_effect);
    applyEntrance();
}

qreal RewardCard::entranceScale() const {
    return 0.85 + 0.15 * backOutCurve().valueForProgress(m_motion->entrance()->value());
}

qreal RewardCard::entranceOpacity() const {
    return easeOutCurve().valueForProgress(m_motion->entrance()->value());
}

void RewardCard::applyEntrance() {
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

QRectF RewardCard::cardRect() const {
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

int RewardCard::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

QSize RewardCard::sizeHint() const {
    const int width = kCardWidth + 2 * kShadowMargin;
    return QSize(width, heightForWidth(width));
}

void RewardCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    paintBoxShadow(painter, card, CornerRadii::all(kRadius), BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0});
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surface);
    painter.drawRoundedRect(card, kRadius, kRadius);
}
