#pragma once

#include <QGraphicsEffect>
#include <QPointer>

class AppAnimation;
class QWidget;

// Fades and scales a widget with its children while it enters or leaves,
// about a given point of its own box. At full opacity and scale it paints
// the widget directly.
class TransitionEffect : public QGraphicsEffect {
public:
    explicit TransitionEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}

    void setOpacity(qreal opacity);
    void setScale(qreal scale);
    qreal opacity() const { return m_opacity; }
    qreal scale() const { return m_scale; }
    // The fixed point of the scale, as a fraction of the box (1, 0: top-right).
    void setOrigin(const QPointF& origin);

protected:
    void draw(QPainter* painter) override;

private:
    qreal m_opacity = 1;
    qreal m_scale = 1;
    QPointF m_origin{0.5, 0.5};
};

// A popup's entrance: the popup fades in while it grows from 96 % about
// `origin`, following an animation's value on the ease-out curve. Lives as
// a child of the popup.
class PopupEntrance : public QObject {
public:
    PopupEntrance(QWidget* popup, QPointF origin);
    // Follows `animation`; nullptr removes the effect.
    void follow(AppAnimation* animation);

private:
    void apply(double value);

    QWidget* m_popup;
    QPointF m_origin;
    TransitionEffect* m_effect = nullptr;
    QPointer<AppAnimation> m_animation;
};
