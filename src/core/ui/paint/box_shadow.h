#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QList>
#include <QPointF>
#include <QRectF>

class QPainter;

// Corner radii of a rounded box, clockwise from the top-left.
struct CornerRadii {
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomRight = 0;
    qreal bottomLeft = 0;

    static CornerRadii all(qreal radius) { return {radius, radius, radius, radius}; }
    static CornerRadii top(qreal radius) { return {radius, radius, 0, 0}; }
    bool operator==(const CornerRadii& other) const = default;
};

// One shadow of a box: its colour, offset, blur radius and spread.
struct BoxShadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
    qreal spread = 0;

    // The Gaussian sigma of the blur radius.
    qreal sigma() const { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }
    // How far the shadow reaches beyond the box on its farthest side.
    qreal extent() const;
    bool operator==(const BoxShadow& other) const = default;
};

// The path of a rounded box.
class QPainterPath;
QPainterPath roundedBoxPath(const QRectF& box, const CornerRadii& radii);

// Paints `shadow` of the rounded box `box` (the box itself stays unpainted).
// Blurred masks are cached by size, radii, blur, spread and device pixel
// ratio, so a repaint only composites an image.
void paintBoxShadow(QPainter& painter, const QRectF& box, const CornerRadii& radii, const BoxShadow& shadow);
// A circle's shadow.
void paintCircleShadow(QPainter& painter, const QRectF& circle, const BoxShadow& shadow);

// Paints shadows of the widget's rounded shape outside the widget, the way
// an element's shadow overflows its box, then the widget itself. With a
// clip radius the widget and its children are also clipped to the rounded
// shape with anti-aliasing. Its bounding rectangle reaches as far as the
// widest shadow it was given so far.
class BoxShadowEffect : public QGraphicsEffect {
public:
    explicit BoxShadowEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}

    void setShadows(QList<BoxShadow> shadows);
    void setRadii(const CornerRadii& radii);
    // Whether the box is a circle inscribed in the widget.
    void setCircle(bool circle);
    void setClipChildren(bool clip);

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    QList<BoxShadow> m_shadows;
    qreal m_reach = 0;
    CornerRadii m_radii;
    bool m_circle = false;
    bool m_clipChildren = false;
};
