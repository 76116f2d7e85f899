#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <array>

class QPainter;

// The animated overlay of the onboarding world map: 16 routes between 21
// hubs, each a faint curve with a dash running along it, and a pulsing glow
// on every hub. A pure function of the time t (seconds) and the canvas.
class WorldMapRoutesPainter {
public:
    struct Hub {
        const char* code;
        // Percent of the canvas width and height.
        double x;
        double y;
    };
    struct Route {
        int from;
        int to;
        double period;
        double offset;
    };

    static const std::array<Hub, 21> kHubs;
    static const std::array<Route, 16> kRoutes;
    // The map's source width: the scale factor k is the canvas width over it.
    static constexpr double kSourceWidth = 784.077;
    static constexpr qreal kStrokeWidth = 0.9;

    // `t` is the owner's repeating animation value × 600.
    explicit WorldMapRoutesPainter(double t, QColor brand = QColor(0xC4, 0x39, 0x45))
        : m_t(t), m_brand(std::move(brand)) {}

    static QPointF hubPoint(int hub, const QSizeF& size);
    // The quadratic curve from the route's first hub to its second, through
    // the midpoint moved up by a tenth of the height.
    static QPainterPath routePath(const Route& route, const QSizeF& size);
    // ((t − offset) / period) modulo 1, in [0, 1).
    static double dashPhase(const Route& route, double t);
    // The dashes of one contour of `length`: [from, to) ranges, starting at
    // −(offset modulo period) and stepping by the period.
    static QList<QPair<qreal, qreal>> dashRanges(qreal length, qreal dash, qreal period, qreal offset);
    // Cuts every contour of `source` into those dashes.
    static QPainterPath dashPath(const QPainterPath& source, qreal dash, qreal period, qreal offset);
    // The hub's eased pulse value c in [0, 1] at t.
    static double hubPulse(int hub, double t);
    static qreal hubRadius(const QSizeF& size);
    static qreal hubCoreRadius(const QSizeF& size);

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const WorldMapRoutesPainter& old) const { return old.m_t != m_t; }

private:
    double m_t;
    QColor m_brand;
};
