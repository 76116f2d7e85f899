/*
 * Turns mouse and keyboard input into taps and paints the feedback for them. A press inside the
 * shape starts a ripple, and the release fades it and runs the action if it is still inside; the
 * activating keys do both at once. Three animations hold the ripple's radius, its opacity and the
 * hover highlight, and each change repaints the element. Subclasses supply the shape and call
 * paintInk() from their own painting, while the focus ring is added after it in event().
 */
#include "core/ui/kit/tappable_widget.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/focus_ring.h"
#include "core/ui/paint/app_animation.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr double kHoverOpacity = 0.08;
constexpr double kSplashOpacity = 0.12;
// The corner radii a container declared, top-left, top-right, bottom-right, bottom-left.
constexpr char kInkCornersProperty[] = "_vesk_inkCorners";

// `shape` cut to the rounded outlines of the containers around `widget`
// that declared one, in `widget`'s coordinates.
QPainterPath clippedToContainers(const QWidget* widget, QPainterPath shape) {
    // Nested containers each cut the shape further, so the ink stays inside all the declared
    // outlines at once; the walk ends before the window itself.
    for (const QWidget* container = widget->parentWidget(); container && !container->isWindow();
         container = container->parentWidget()) {
        const QVariant corners = container->property(kInkCornersProperty);
        if (!corners.isValid()) continue;
        const QVariantList radii = corners.toList();
        if (radii.size() != 4) continue;
        const CornerRadii declared{radii[0].toDouble(), radii[1].toDouble(), radii[2].toDouble(), radii[3].toDouble()};
        const QPoint offset = widget->mapTo(container, QPoint(0, 0));
        // The outline is in the container's coordinates. For a widget at (12, 40) in it, the shift
        // by (-12, -40) brings the outline into the widget's own.
        shape = shape.intersected(roundedBoxPath(QRectF(container->rect()), declared).translated(-offset));
    }
    return shape;
}
}  // namespace

void TappableWidget::clipInkToCorners(QWidget* container, const CornerRadii& radii) {
    // The order must match the one in which clippedToContainers() reads the list back.
    container->setProperty(kInkCornersProperty,
                           QVariantList{radii.topLeft, radii.topRight, radii.bottomRight, radii.bottomLeft});
}

TappableWidget::TappableWidget(QWidget* parent)
    : QWidget(parent),
      m_splashRadius(new AppAnimation(300ms, easeOutCubicCurve(), this)),
      m_splashOpacity(new AppAnimation(200ms, QEasingCurve(QEasingCurve::Linear), this)),
      m_highlight(new AppAnimation(120ms, QEasingCurve(QEasingCurve::Linear), this)) {
    for (AppAnimation* animation : {m_splashRadius, m_splashOpacity, m_highlight})
        connect(animation, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Without tracking, moves arrive only while a button is held, and the hover could not follow
    // the shape's edge inside the widget's rectangle.
    setMouseTracking(true);
    FocusRing::ensureInstalled();
    // During this constructor the virtual isTapEnabled() resolves to this class's version, and no
    // action is set yet, so the element starts out disabled.
    refreshTapState();
}

void TappableWidget::setOnTap(std::function<void()> onTap) {
    m_onTap = std::move(onTap);
    refreshTapState();
}

void TappableWidget::refreshTapState() {
    const bool enabled = isTapEnabled();
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    if (!enabled) {
        // Dropping the press makes a release that follows do nothing, and the ink vanishes at once
        // instead of fading.
        m_pressed = false;
        m_highlight->setValue(0);
        m_splashOpacity->setValue(0);
    }
    update();
}

void TappableWidget::tap() {
    if (!isTapEnabled()) return;
    emit tapped();
    // A copy: the action may replace the action or delete this element.
    const std::function<void()> action = m_onTap;
    if (action) action();
}

QPainterPath TappableWidget::tapShape() const {
    QPainterPath path;
    path.addRect(rect());
    return path;
}

bool TappableWidget::inShape(const QPointF& point) const {
    return tapShape().contains(point);
}

void TappableWidget::paintInk(QPainter& painter, const QColor& color) const {
    const double highlight = m_highlight->value();
    const double splash = m_splashOpacity->value();
    if (highlight <= 0 && splash <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = clippedToContainers(this, tapShape());
    painter.setPen(Qt::NoPen);
    if (highlight > 0) {
        // Halfway through the fade, a highlight of 0.5 gives an opacity of 0.04.
        painter.setBrush(withOpacity(color, kHoverOpacity * highlight));
        painter.drawPath(shape);
    }
    if (splash > 0) {
        QPainterPath circle;
        const qreal radius = m_splashRadius->value();
        circle.addEllipse(m_splashCenter, radius, radius);
        painter.setBrush(withOpacity(color, kSplashOpacity * splash));
        painter.drawPath(shape.intersected(circle));
    }
    painter.restore();
}

// The ripple has to reach the farthest corner of the shape's bounding box to cover it. In a 100 ×
// 40 box pressed at (20, 20), that is a right-hand corner, about 82.5 away.
void TappableWidget::startSplash(const QPointF& center) {
    m_splashCenter = center;
    const QRectF box = tapShape().boundingRect();
    qreal reach = 0;
    for (const QPointF& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
        reach = std::max(reach, std::hypot(corner.x() - center.x(), corner.y() - center.y()));
    m_splashRadius->setValue(0);
    m_splashRadius->animateTo(reach);
    // Full strength holds for as long as the press lasts, until fadeSplash() is called.
    m_splashOpacity->setValue(1);
}

void TappableWidget::fadeSplash() {
    m_splashOpacity->animateTo(0);
}

bool TappableWidget::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // After the element's own painting, on the same device.
    if (event->type() == QEvent::Paint && FocusRing::shows(this)) {
        QPainter painter(this);
        FocusRing::paint(painter, tapShape(), this);
    }
    return handled;
}

void TappableWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isTapEnabled() || !inShape(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    startSplash(event->position());
    event->accept();
}

void TappableWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    fadeSplash();
    event->accept();
    // The tap comes last because the action may delete this element; no member is touched after
    // it.
    if (inShape(event->position())) tap();
}

void TappableWidget::mouseMoveEvent(QMouseEvent* event) {
    const bool over = isTapEnabled() && inShape(event->position());
    // Acting only when the pointer crosses the shape's edge keeps each small move from restarting
    // the fade.
    if (over != m_hovered) {
        m_hovered = over;
        m_highlight->animateTo(over ? 1 : 0);
        setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    QWidget::mouseMoveEvent(event);
}

void TappableWidget::keyPressEvent(QKeyEvent* event) {
    const bool activates =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // Auto-repeat is left out, so holding the key down taps once.
    if (activates && isTapEnabled() && !event->isAutoRepeat()) {
        startSplash(rect().center());
        fadeSplash();
        tap();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TappableWidget::enterEvent(QEnterEvent* event) {
    if (isTapEnabled() && inShape(event->position())) {
        m_hovered = true;
        m_highlight->animateTo(1);
    }
    QWidget::enterEvent(event);
}

void TappableWidget::leaveEvent(QEvent* event) {
    m_hovered = false;
    m_highlight->animateTo(0);
    // A press does not survive leaving the element: coming back and releasing makes no tap.
    if (m_pressed) {
        m_pressed = false;
        fadeSplash();
    }
    QWidget::leaveEvent(event);
}

#include "moc_tappable_widget.cpp"
