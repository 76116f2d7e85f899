#pragma once

#include <QGraphicsEffect>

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
