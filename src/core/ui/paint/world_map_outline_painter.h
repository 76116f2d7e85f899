#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <memory>

class QPainter;

// Fills the world-map outline (the path of loadWorldMapPaths, whose
// coordinates lie in the source box below) scaled to the canvas. Draws
// nothing while the path is still loading. Owners keep the canvas at the
// source box's aspect ratio.
class WorldMapOutlinePainter {
public:
    static constexpr QRectF kSourceBox{30.767, 241.591, 784.077, 458.627};
    static constexpr double kAspectRatio = 784.077 / 458.627;

    WorldMapOutlinePainter(std::shared_ptr<const QPainterPath> path, QColor color)
        : m_path(std::move(path)), m_color(std::move(color)) {}

    void paint(QPainter& painter, const QSizeF& size) const;
    // Another path object, or else another colour.
    bool shouldRepaint(const WorldMapOutlinePainter& old) const {
        return old.m_path != m_path || old.m_color != m_color;
    }

private:
    std::shared_ptr<const QPainterPath> m_path;
    QColor m_color;
};
