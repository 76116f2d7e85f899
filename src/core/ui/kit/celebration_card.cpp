#include "core/ui/kit/celebration_card.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"
#include "core/ui/paint/transition_effect.h"

#include <QPainter>

namespace {
// The slight overshoot of the card's growth.
QEasingCurve backOutCurve() {
    return cubicCurve(0.175, 0.885, 0.32, 1.275);
}
}  // namespace

CelebrationCard::CelebrationCard(const BurstSpec& burst, qreal radius, int bottomPadding, int headerGap, int actionsGap,
                                 const EntranceAndBurst::RandomSource& random, QWidget* parent)
    : ModalFrame(
          Spacing{.padding = QMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin + bottomPadding),
                  .headerGap = headerGap,
                  .actionsGap = actionsGap},
          CornerRadii::all(radius), parent),
      m_motion(new EntranceAndBurst(burst, this, QEasingCurve(QEasingCurve::Linear), random)),
      m_radius(radius) {
    setPreferredWidth(kCardWidth + 2 * kShadowMargin);
    connect(m_motion, &AnimationPattern::changed, this, &CelebrationCard::applyEntrance);
    m_effect = new TransitionEffect(this);
    setGraphicsEffect(m_effect);
    applyEntrance();
}

ModalLayer::Options CelebrationCard::layerOptions(bool barrierDismissible) {
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::dialog;
    options.barrierDismissible = barrierDismissible;
    options.barrierColor = QColor(0, 0, 0, 140);
    options.maxWidth = kCardWidth + 2 * kShadowMargin;
    options.dialogInsets = QMargins(40 - kShadowMargin, 24 - kShadowMargin, 40 - kShadowMargin, 24 - kShadowMargin);
    options.panelAnimatesItself = true;
    return options;
}

qreal CelebrationCard::entranceScale() const {
    return 0.85 + 0.15 * backOutCurve().valueForProgress(m_motion->entrance()->value());
}

qreal CelebrationCard::entranceOpacity() const {
    return easeOutCurve().valueForProgress(m_motion->entrance()->value());
}

void CelebrationCard::applyEntrance() {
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

QRectF CelebrationCard::cardRect() const {
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void CelebrationCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    paintBoxShadow(painter, card, CornerRadii::all(m_radius), BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0});
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surface);
    painter.drawRoundedRect(card, m_radius, m_radius);
}
