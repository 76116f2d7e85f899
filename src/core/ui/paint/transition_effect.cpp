/*
 * Renders a widget through a pixmap to fade and scale it, and ties that effect to an animation for
 * popups. PopupEntrance installs the effect on its popup, then feeds each animation value through
 * an easing curve into the setters, which schedule the redraw.
 */
#include "core/ui/paint/transition_effect.h"

#include "core/ui/paint/app_animation.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

void TransitionEffect::setOpacity(qreal opacity) {
    if (m_opacity == opacity) return;
    m_opacity = opacity;
    update();
}

void TransitionEffect::setScale(qreal scale) {
    if (m_scale == scale) return;
    m_scale = scale;
    update();
}

void TransitionEffect::setOrigin(const QPointF& origin) {
    m_origin = origin;
    update();
}

void TransitionEffect::draw(QPainter* painter) {
    if (m_opacity >= 1 && m_scale == 1) {
        drawSource(painter);
        return;
    }
    if (m_opacity <= 0) return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
    // For a box 200 wide starting at 0, an origin x of 1 puts the pivot at 200, so the right edge
    // stays still.
    const QPointF pivot(box.left() + box.width() * m_origin.x(), box.top() + box.height() * m_origin.y());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Multiplying keeps the opacity the painter already carries.
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->translate(pivot);
    painter->scale(m_scale, m_scale);
    painter->translate(-pivot);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

PopupEntrance::PopupEntrance(QWidget* popup, QPointF origin) : QObject(popup), m_popup(popup), m_origin(origin) {}

void PopupEntrance::follow(AppAnimation* animation) {
    // Disconnecting first keeps apply from running for the old animation once m_effect is cleared.
    if (m_animation) disconnect(m_animation, nullptr, this, nullptr);
    m_animation = animation;
    if (!animation) {
        m_popup->setGraphicsEffect(nullptr);
        // The widget deletes its effect when it is replaced, so the pointer must not outlive that
        // call.
        m_effect = nullptr;
        return;
    }
    if (!m_effect) {
        m_effect = new TransitionEffect(m_popup);
        m_effect->setOrigin(m_origin);
        m_popup->setGraphicsEffect(m_effect);
    }
    connect(animation, &AppAnimation::valueChanged, this, &PopupEntrance::apply);
    // Sets the starting look at once, without waiting for the first value change.
    apply(animation->value());
}

void PopupEntrance::apply(double value) {
    const double eased = easeOutCubicCurve().valueForProgress(std::clamp(value, 0.0, 1.0));
    m_effect->setOpacity(eased);
    m_effect->setScale(0.96 + 0.04 * eased);
}
