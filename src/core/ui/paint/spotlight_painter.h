#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainter;

// The scrim of the intro tour: the whole canvas in the scrim colour except a
// rounded hole (corner radius 8) around the target grown by 4 on every side.
// Without a target nothing is drawn.
class SpotlightPainter {
public:
    static constexpr qreal kPadding = 4;
    static constexpr qreal kRadius = 8;

    SpotlightPainter(std::optional<QRectF> target, QColor scrim) : m_target(target), m_scrim(std::move(scrim)) {}

    // The even-odd path the scrim fills; empty without a target.
    QPainterPath scrimPath(const QSizeF& size) const;
    void paint(QPainter& painter, const QSizeF& size) const;
    // The hole decides (by value); the colour is not compared.
    bool shouldRepaint(const SpotlightPainter& old) const { return old.m_target != m_target; }

private:
    std::optional<QRectF> m_target;
    QColor m_scrim;
};
