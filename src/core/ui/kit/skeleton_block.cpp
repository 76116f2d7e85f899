/*
 * Paints a rounded box whose fill is blended between two palette colours by a repeating animation.
 * The animation starts with the first show event, and each change of its value schedules a repaint
 * that computes the colour afresh, so a palette change is picked up too.
 */
#include "core/ui/kit/skeleton_block.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"

#include <QPainter>

SkeletonBlock::SkeletonBlock(std::optional<int> width, int height, qreal radius, QWidget* parent)
    : QWidget(parent),
      m_width(width),
      m_height(height),
      m_radius(radius),
      m_shimmer(new AppAnimation(kPeriod, {}, this)) {
    connect(m_shimmer, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setSizePolicy(width ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
    if (width) setFixedWidth(*width);
}

double SkeletonBlock::phase() const {
    return m_shimmer->value();
}

QColor SkeletonBlock::currentColor() const {
    const AppPalette palette = AppPalette::of(this);
    const double t = m_shimmer->value();
    // Straight interpolation, alpha included, from the surface to the tint.
    const QColor a = palette.surfaceVariant;
    const QColor b = palette.brandTint;
    // Each channel is cut to a whole number: from 100 to 200 at t = 0.25 gives 125, from 10 to 13
    // at 0.5 gives 11.
    auto mix = [t](int x, int y) { return static_cast<int>(x + (y - x) * t); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

QSize SkeletonBlock::sizeHint() const {
    // The 160 is only a suggestion to layouts when no width was given; the size policy lets the
    // block expand.
    return QSize(m_width.value_or(160), m_height);
}

void SkeletonBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentColor());
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

// A show event comes again after each hide, so a running animation is left alone and keeps its
// phase.
void SkeletonBlock::showEvent(QShowEvent* event) {
    // Starts when first shown and runs until the block is destroyed.
    if (!m_shimmer->isAnimating()) m_shimmer->repeat(true);
    QWidget::showEvent(event);
}

#include "moc_skeleton_block.cpp"
