/*
 * Draws a band whose whole look follows from one progress value: a gradient wash, a particle burst
 * over it and a badge that grows while its icon turns. The animation's value changes trigger
 * repaints, and each paint reads the progress again and derives the badge's turn and scale from
 * it. The same calculation also serves callers that ask where the badge is.
 */
#include "core/ui/kit/reward_celebration.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <numbers>

CelebrationBadgeMotion CelebrationBadgeMotion::at(double t) {
    static const QEasingCurve turnCurve = easeOutCurve();
    static const QEasingCurve growthCurve = cubicCurve(0.175, 0.885, 0.32, 1.275);
    // Only the input is clamped. The growth curve may pass 1 on its way, so the scale may too: a
    // curve value of 1.1 gives 0.6 + 0.4 * 1.1 = 1.04.
    const double clamped = std::clamp(t, 0.0, 1.0);
    return CelebrationBadgeMotion{2 * std::numbers::pi * turnCurve.valueForProgress(clamped),
                                  0.6 + 0.4 * growthCurve.valueForProgress(clamped)};
}

RewardCelebration::RewardCelebration(AppAnimation* animation, QList<BurstParticle> particles, AppIcon icon,
                                     qreal topRadius, QWidget* parent)
    : QWidget(parent), m_animation(animation), m_particles(std::move(particles)), m_icon(icon), m_topRadius(topRadius) {
    setObjectName(QStringLiteral("RewardCelebration"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (animation) connect(animation, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

double RewardCelebration::progress() const {
    // Without an animation, or once it has been destroyed, the band shows its finished state.
    return m_animation ? m_animation->value() : 1;
}

QRectF RewardCelebration::badgeRect() const {
    const qreal side = kBadge * badgeMotion().scale;
    // The centre is taken in floating point, as in paintEvent, because QRect::center() would round
    // it to whole pixels.
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

void RewardCelebration::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF box(rect());
    QLinearGradient wash(box.topLeft(), box.bottomRight());
    wash.setColorAt(0, withOpacity(palette.brand, 0.24));
    wash.setColorAt(1, withOpacity(palette.accent, 0.14));
    painter.fillPath(roundedBoxPath(box, CornerRadii::top(m_topRadius)), wash);

    const double t = progress();
    ParticleBurstPainter::paint(painter, box.size(), t, m_particles, palette.brand, palette.accent);

    const CelebrationBadgeMotion motion = CelebrationBadgeMotion::at(t);
    // From here on the origin is the badge's centre, so the scale acts about it and covers the
    // shadow, disc and icon alike. The wash and the particles need band coordinates and must be
    // painted before this.
    painter.translate(box.center());
    painter.scale(motion.scale, motion.scale);
    const QRectF badge(-kBadge / 2, -kBadge / 2, kBadge, kBadge);
    paintCircleShadow(painter, badge, BoxShadow{withOpacity(palette.brand, 0.45), QPointF(0, 0), 24, 2});
    QRadialGradient fill(QPointF(0, 0), kBadge / 2);
    fill.setColorAt(0, withOpacity(palette.brand, 0.95));
    fill.setColorAt(1, palette.brand);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(badge);
    // The turn is in radians while QPainter rotates in degrees. It comes after the disc because
    // only the icon shows it.
    painter.rotate(motion.turn * 180 / std::numbers::pi);
    AppIcons::paint(painter, badge, m_icon, kIcon, Qt::white);
}

#include "moc_reward_celebration.cpp"
