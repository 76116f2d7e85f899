/*
 * Draws a looping busy arc and wraps it in a widget that runs the loop only between its show and
 * hide events. Each value change of the animation schedules a repaint, and paintEvent passes the
 * current value as the phase to paintProgressRing, which keeps no state of its own.
 */
#include "core/ui/paint/progress_ring.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"

#include <QPainter>

#include <cmath>
#include <numbers>

void paintProgressRing(QPainter& painter, const QRectF& box, qreal stroke, const QColor& color, double phase) {
    const double wave = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase);
    // Two turns per cycle for the head, with the arc breathing between
    // 20° and 270°; at phase 0 and 1 the picture is the same, so it loops.
    const double start = 720.0 * phase + 120.0 * wave;
    // Half-way through the cycle wave is 1, so the arc spans 270° and start is 360 + 120 = 480°.
    const double sweep = 20.0 + 250.0 * wave;
    // The pen is centred on its path, so half a stroke of inset keeps the outer edge inside the
    // box.
    const qreal inset = stroke / 2;
    const QRectF ring = box.adjusted(inset, inset, -inset, -inset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Subtracting from 90 starts at twelve, and the negative sweep runs clockwise.
    painter.drawArc(ring, static_cast<int>(std::lround((90.0 - start) * 16)),
                    static_cast<int>(std::lround(-sweep * 16)));
    painter.restore();
}

ProgressRing::ProgressRing(qreal diameter, qreal stroke, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_stroke(stroke), m_turn(new AppAnimation(kCycle, {}, this)) {
    connect(m_turn, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProgressRing::setColor(const QColor& color) {
    m_color = color;
    update();
}

void ProgressRing::followBrandColor() {
    // An invalid colour is the mark that makes paintEvent look up the palette anew at each paint.
    m_color = QColor();
    update();
}

QSize ProgressRing::sizeHint() const {
    const int side = static_cast<int>(std::ceil(m_diameter));
    return QSize(side, side);
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRectF box(0, 0, m_diameter, m_diameter);
    box.moveCenter(QRectF(rect()).center());
    const QColor color = m_color.isValid() ? m_color : AppPalette::of(this).brand;
    paintProgressRing(painter, box, m_stroke, color, m_turn->value());
}

void ProgressRing::showEvent(QShowEvent* event) {
    m_turn->repeat();
    QWidget::showEvent(event);
}

void ProgressRing::hideEvent(QHideEvent* event) {
    m_turn->stop();
    QWidget::hideEvent(event);
}

#include "moc_progress_ring.cpp"
