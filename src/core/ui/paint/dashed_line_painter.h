#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QSizeF>

class QPainter;

// A dashed horizontal separator across the middle of its canvas: dashes 5
// long every 10 (gaps of 5), stroked 1.4 wide with round caps.
class DashedLinePainter {
public:
    static constexpr qreal kStrokeWidth = 1.4;
    static constexpr qreal kDash = 5;
    static constexpr qreal kPeriod = 10;

    explicit DashedLinePainter(QColor color) : m_color(std::move(color)) {}

    // The dashes on a canvas of `size`: from x to min(x + 5, w) for x = 0, 10, … below w.
    static QList<QLineF> segments(const QSizeF& size);
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const DashedLinePainter& old) const { return old.m_color != m_color; }

    const QColor& color() const { return m_color; }

private:
    QColor m_color;
};
