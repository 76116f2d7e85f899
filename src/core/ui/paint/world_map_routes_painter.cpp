/*
 * Paints animated routes between fixed hubs on a map canvas. Hub positions are percentages of the
 * canvas, routes are curves between two hubs, and everything that moves is computed from the
 * single time m_t, so the same time and size give the same geometry. Each route gets a faint track
 * and then moving dashes, and the hubs come last so that they cover the route ends.
 */
#include "core/ui/paint/world_map_routes_painter.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {
// The values index kHubs, so their order must match its rows; a hub added or moved in one must
// change in the other.
enum HubIndex { jp, kr, hk, tw, sg, my, id, th, in, vn, ph, us, ca, es, br, au, nl, gb, de, tr, ng };

// a modulo b in [0, b), as a floored modulo.
double positiveMod(double a, double b) {
    // fmod keeps the sign of a, so −0.2 modulo 1 first gives −0.2 and becomes 0.8.
    double r = std::fmod(a, b);
    if (r < 0) r += b;
    // Adding b to a tiny negative remainder can round to b itself, which would break the half-open
    // range.
    return r >= b ? 0 : r;
}

// Dash lengths are in source-map units, and paint scales them to the canvas width.
constexpr double kDashLength = 12;
constexpr double kDashPeriod = 52;
constexpr double kHaloSigma = 2.5;
}  // namespace

const std::array<WorldMapRoutesPainter::Hub, 21> WorldMapRoutesPainter::kHubs{{
    {"jp", 88.3, 35.3}, {"kr", 85.1, 38.3}, {"hk", 83.2, 48.5}, {"tw", 84.6, 47.3}, {"sg", 80.2, 62.3},
    {"my", 82.0, 60.6}, {"id", 84.8, 64.6}, {"th", 79.0, 55.0}, {"in", 72.8, 50.4}, {"vn", 80.4, 53.1},
    {"ph", 85.9, 55.0}, {"us", 14.6, 26.2}, {"ca", 24.0, 20.0}, {"es", 45.7, 42.8}, {"br", 31.2, 71.5},
    {"au", 87.7, 83.3}, {"nl", 49.4, 32.1}, {"gb", 47.2, 30.6}, {"de", 50.9, 33.0}, {"tr", 58.0, 40.7},
    {"ng", 50.6, 58.3},
}};

const std::array<WorldMapRoutesPainter::Route, 16> WorldMapRoutesPainter::kRoutes{{
    {jp, us, 3.5, 0.0},
    {gb, us, 3.0, 0.6},
    {kr, us, 3.2, 1.5},
    {sg, au, 2.5, 0.3},
    {de, in, 3.0, 0.9},
    {us, br, 2.8, 0.7},
    {gb, ng, 3.0, 1.8},
    {nl, sg, 3.5, 0.2},
    {tr, au, 3.2, 1.2},
    {hk, jp, 2.0, 1.0},
    {kr, sg, 2.8, 0.5},
    {tw, th, 2.2, 1.1},
    {in, sg, 2.5, 1.9},
    {de, gb, 1.8, 0.4},
    {es, br, 3.0, 1.3},
    {ca, gb, 2.8, 0.8},
}};

// An index outside the table throws, because at() checks the range.
QPointF WorldMapRoutesPainter::hubPoint(int hub, const QSizeF& size) {
    const Hub& h = kHubs.at(static_cast<size_t>(hub));
    return QPointF(h.x / 100 * size.width(), h.y / 100 * size.height());
}

QPainterPath WorldMapRoutesPainter::routePath(const Route& route, const QSizeF& size) {
    const QPointF a = hubPoint(route.from, size);
    const QPointF b = hubPoint(route.to, size);
    // The control point sits a tenth of the height above the midpoint, which lifts the middle of
    // the curve by half of that.
    const QPointF control = (a + b) / 2 - QPointF(0, 0.1 * size.height());
    QPainterPath path(a);
    path.quadTo(control, b);
    return path;
}

// With an offset of 0.6 and a period of 3, time 0 gives −0.2, wrapped to 0.8, so a route is
// already under way before its offset is reached.
double WorldMapRoutesPainter::dashPhase(const Route& route, double t) {
    return positiveMod((t - route.offset) / route.period, 1.0);
}

// Gives the visible stretches in ascending order, cut to the path. For length 100, dash 12, period
// 52 and offset 10 they are 0–2, 42–54 and 94–100. A growing offset moves the dashes towards the
// start of the path.
QList<QPair<qreal, qreal>> WorldMapRoutesPainter::dashRanges(qreal length, qreal dash, qreal period, qreal offset) {
    QList<QPair<qreal, qreal>> ranges;
    // The loop below would not advance with a period of 0.
    if (period <= 0) return ranges;
    for (qreal d = -positiveMod(offset, period); d < length; d += period) {
        const qreal from = std::max<qreal>(d, 0);
        const qreal to = std::min(d + dash, length);
        if (to > from) ranges.append({from, to});
    }
    return ranges;
}

// Flattens the curve into polylines, measures the distance along each, and copies out the
// stretches from dashRanges.
QPainterPath WorldMapRoutesPainter::dashPath(const QPainterPath& source, qreal dash, qreal period, qreal offset) {
    QPainterPath result;
    for (const QPolygonF& contour : source.toSubpathPolygons()) {
        if (contour.size() < 2) continue;
        // Distance along the contour at each of its points.
        std::vector<qreal> at(static_cast<size_t>(contour.size()), 0);
        for (qsizetype i = 1; i < contour.size(); ++i)
            at[static_cast<size_t>(i)] = at[static_cast<size_t>(i - 1)] + QLineF(contour[i - 1], contour[i]).length();
        const qreal length = at.back();
        // The segment index only moves forward, so distances must be asked for in ascending order.
        // It stops at the last segment, which keeps segment + 1 a valid index.
        auto pointAt = [&](qreal distance, qsizetype& segment) {
            while (segment + 1 < contour.size() - 1 && at[static_cast<size_t>(segment + 1)] < distance) ++segment;
            const qreal start = at[static_cast<size_t>(segment)];
            const qreal span = at[static_cast<size_t>(segment + 1)] - start;
            // Repeated points make a segment of no length, which must not be divided by.
            const qreal f = span > 0 ? (distance - start) / span : 0;
            return contour[segment] + (contour[segment + 1] - contour[segment]) * f;
        };
        qsizetype segment = 0;
        for (const auto& [from, to] : dashRanges(length, dash, period, offset)) {
            result.moveTo(pointAt(from, segment));
            qsizetype inner = segment;
            // Adds the corner points that lie inside the dash, so it follows the bend instead of
            // cutting across.
            while (inner + 1 < contour.size() && at[static_cast<size_t>(inner + 1)] < to) {
                result.lineTo(contour[inner + 1]);
                ++inner;
            }
            result.lineTo(pointAt(to, segment));
        }
    }
    return result;
}

double WorldMapRoutesPainter::hubPulse(int hub, double t) {
    // Neighbouring hubs are 0.3 apart in time, so they do not pulse together; the shift wraps at
    // 3.
    const double shift = positiveMod(0.3 * hub, 3);
    double c = positiveMod((t - shift) / 2.5, 1.0);
    // Folds the rising phase into a way up and a way back. Hub 1 at time 0 has phase −0.12,
    // wrapped to 0.88, which folds to 0.24.
    c = c < 0.5 ? 2 * c : 2 * (1 - c);
    if (c == 0 || c == 1) return c;
    static const QEasingCurve curve = easeInOutCurve();
    return curve.valueForProgress(c);
}

qreal WorldMapRoutesPainter::hubRadius(const QSizeF& size) {
    // The lower bound takes over on canvases narrower than 352.
    return std::max<qreal>(size.width() / 110, 3.2);
}

qreal WorldMapRoutesPainter::hubCoreRadius(const QSizeF& size) {
    return std::max<qreal>(size.width() / 280, 1.3);
}

void WorldMapRoutesPainter::paint(QPainter& painter, const QSizeF& size) const {
    if (size.isEmpty()) return;
    const qreal k = size.width() / kSourceWidth;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QPen track(withOpacity(m_brand, 0.10), kStrokeWidth);
    QPen dashPen(withOpacity(m_brand, 0.45), kStrokeWidth);
    dashPen.setCapStyle(Qt::RoundCap);
    for (const Route& route : kRoutes) {
        const QPainterPath path = routePath(route, size);
        painter.strokePath(path, track);
        // The phase spans one whole dash period, so its wrap from 1 to 0 leaves the pattern
        // unchanged.
        const qreal offset = dashPhase(route, m_t) * kDashPeriod * k;
        painter.strokePath(dashPath(path, kDashLength * k, kDashPeriod * k, offset), dashPen);
    }

    const qreal big = hubRadius(size);
    const qreal core = hubCoreRadius(size);
    // A blur radius whose sigma is the halo's 2.5.
    const BoxShadow halo{withOpacity(m_brand, 0.8), QPointF(0, 0), (kHaloSigma - 0.5) / 0.57735, 0};
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < static_cast<int>(kHubs.size()); ++i) {
        const QPointF centre = hubPoint(i, size);
        const double c = hubPulse(i, m_t);
        // The pulse swells the glow to at most 1.6 times its radius while its centre opacity goes
        // from 0.2 to 0.5.
        const qreal glowRadius = (1 + 0.6 * c) * big;
        QRadialGradient glow(centre, glowRadius);
        glow.setColorAt(0, withOpacity(m_brand, (0.6 * c + 0.4) * 0.5));
        // The glow is fully transparent from 70 % of the radius outwards, so the ellipse's edge
        // does not show.
        glow.setColorAt(0.7, withOpacity(m_brand, 0));
        glow.setColorAt(1, withOpacity(m_brand, 0));
        painter.setBrush(glow);
        painter.drawEllipse(centre, glowRadius, glowRadius);
        const qreal haloRadius = 1.2 * core;
        paintCircleShadow(painter, QRectF(centre - QPointF(haloRadius, haloRadius), QSizeF(2, 2) * haloRadius), halo);
        painter.setBrush(m_brand);
        painter.drawEllipse(centre, core, core);
    }
    painter.restore();
}
