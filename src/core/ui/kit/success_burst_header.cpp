/*
 * Paints a success emblem in three layers, back to front: the particle burst, a faint disc, then
 * the check icon. The widget keeps no progress of its own; each value change of the animation it
 * was given schedules a repaint, which reads the value afresh.
 */
#include "core/ui/kit/success_burst_header.h"

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"

#include <QPainter>

namespace {
constexpr qreal kCircle = 56;
constexpr qreal kIcon = 40;
}  // namespace

SuccessBurstHeader::SuccessBurstHeader(AppAnimation* animation, QList<BurstParticle> particles, QColor color,
                                       QWidget* parent)
    : QWidget(parent), m_animation(animation), m_particles(std::move(particles)), m_color(std::move(color)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    if (animation) connect(animation, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QSize SuccessBurstHeader::sizeHint() const {
    return QSize(kHeight * 2, kHeight);
}

void SuccessBurstHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The guarded pointer turns null once the animation is destroyed, and a header without one
    // paints the burst at progress 0.
    const double progress = m_animation ? m_animation->value() : 0;
    CelebrationBurstPainter(progress, m_particles, m_color).paint(painter, QSizeF(size()));
    QRectF circle(0, 0, kCircle, kCircle);
    // Centring on the floating-point rectangle keeps half pixels when a side is odd.
    circle.moveCenter(QRectF(rect()).center());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(m_color, 0.12));
    painter.drawEllipse(circle);
    AppIcons::paint(painter, circle, AppIcons::checkCircle, kIcon, m_color);
}

#include "moc_success_burst_header.cpp"
