/*
 * Checks painters at two levels: the geometry they compute and the pixels they leave on a
 * transparent image. Geometry checks call static helpers or ask the connect button for its list of
 * shapes, and compare them with values worked out by hand. Pixel checks paint into a canvas and
 * read alpha, either at chosen points or against a reference drawn with plain Qt calls. The
 * comparisons of repaint decisions pin down which inputs make a painter draw again. Later ring and
 * glow tests allow small differences, since their two ways of drawing shade edges differently.
 */
#include "connection/ui/connect_button_painter.h"
#include "core/enum_text.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/celebration_burst_painter.h"
#include "core/ui/paint/dashed_line_painter.h"
#include "core/ui/paint/particle_burst_painter.h"
#include "core/ui/paint/shield_painter.h"
#include "core/ui/paint/spotlight_painter.h"
#include "core/ui/paint/stroked_circle.h"
#include "core/ui/paint/world_map_outline_painter.h"
#include "core/ui/paint/world_map_routes_painter.h"

#include "support/paint_watch.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;
using Shape = ConnectRingShape;
using Kind = ConnectRingShape::Kind;

QImage canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Looks at alpha alone: on a canvas that starts transparent, a pixel with some opacity means that
// something was drawn.
bool isBlank(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return false;
    return true;
}

// The green is the primary colour and the red the idle one. The core takes 0.78 of the side, so at
// side 200 its radius is 78, the base of the radii expected below.
ConnectButtonPainter ring(VpnStatus status, double rotation = 0, double ripple = 0, double breath = 0,
                          double burst = 0) {
    return ConnectButtonPainter(
        {status, QColor(0x3D, 0xBE, 0x7B), QColor(0xC4, 0x39, 0x45), 0.78, rotation, ripple, breath, burst});
}

// Takes the application's own curve, so the expected values follow it if the curve is changed.
double easeOut(double t) {
    return easeOutCurve().valueForProgress(t);
}
}  // namespace

TEST(DashedLinePainter, AWidthOf23HasDashesAt0To5_10To15And20To23) {
    // Dashes of 5 start every 10 and run at half the height, y = 3. The third would end at 25 and
    // is cut to the width, 23.
    const QList<QLineF> dashes = DashedLinePainter::segments(QSizeF(23, 6));
    ASSERT_EQ(dashes.size(), 3);
    EXPECT_EQ(dashes[0], QLineF(0, 3, 5, 3));
    EXPECT_EQ(dashes[1], QLineF(10, 3, 15, 3));
    EXPECT_EQ(dashes[2], QLineF(20, 3, 23, 3));
    EXPECT_EQ(DashedLinePainter::segments(QSizeF(20, 2)).size(), 2) << "x = 20 is not below the width";
    EXPECT_TRUE(DashedLinePainter(Qt::red).shouldRepaint(DashedLinePainter(Qt::blue)));
    EXPECT_FALSE(DashedLinePainter(Qt::red).shouldRepaint(DashedLinePainter(Qt::red)));
}

TEST(SpotlightPainter, WithoutATargetNothingIsDrawn) {
    QImage image = canvas(120, 80);
    {
        // The inner block ends the painter before the pixels are read, as in the other image tests
        // here.
        QPainter painter(&image);
        SpotlightPainter(std::nullopt, QColor(0, 0, 0, 160)).paint(painter, image.size());
    }
    EXPECT_TRUE(isBlank(image));
}

TEST(SpotlightPainter, TheScrimLeavesARoundedHoleGrownBy4) {
    QImage image = canvas(200, 120);
    // Grown by 4, the target covers x 56 to 104 and y 36 to 64. So x = 58 is in the hole and x =
    // 53 is under the scrim.
    const SpotlightPainter spotlight(QRectF(60, 40, 40, 20), QColor(0, 0, 0, 200));
    {
        QPainter painter(&image);
        spotlight.paint(painter, image.size());
    }
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 200);
    EXPECT_EQ(qAlpha(image.pixel(80, 50)), 0) << "the target is clear";
    EXPECT_EQ(qAlpha(image.pixel(58, 50)), 0) << "and 4 px around it";
    EXPECT_EQ(qAlpha(image.pixel(53, 50)), 200);
    const QPainterPath path = spotlight.scrimPath(image.size());
    // With this rule a point enclosed by both the outer area and the inner shape counts as
    // outside, which is what makes the hole.
    EXPECT_EQ(path.fillRule(), Qt::OddEvenFill);
    EXPECT_TRUE(spotlight.shouldRepaint(SpotlightPainter(QRectF(60, 40, 40, 21), Qt::black)));
    EXPECT_FALSE(spotlight.shouldRepaint(SpotlightPainter(QRectF(60, 40, 40, 20), Qt::white)))
        << "the colour is not compared";
}

TEST(ShieldPainter, TheGlowNeverPaintsOverTheInside) {
    const QSizeF size(120, 140);
    for (const bool dark : {false, true}) {
        QImage glowing = canvas(160, 180);
        QImage still = canvas(160, 180);
        {
            QPainter painter(&glowing);
            // The offset of 20 leaves room around the 120 × 140 shield, so the glow outside its
            // border lands on the canvas.
            painter.translate(20, 20);
            ShieldPainter(dark, 1.0).paint(painter, size);
        }
        {
            // Without glow stroke width and border the same inside: fill only.
            QPainter painter(&still);
            painter.translate(20, 20);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor fill(0xC4, 0x39, 0x45);
            // The reference uses the same faint fill the shield reports: 0.04 in the dark variant,
            // 0.02 in the light one.
            fill.setAlphaF(dark ? 0.04f : 0.02f);
            painter.fillPath(ShieldPainter::outline(size), fill);
        }
        // Well inside the border the glowing shield is only its faint fill.
        for (const QPoint p : {QPoint(80, 90), QPoint(60, 60), QPoint(100, 120), QPoint(80, 170)}) {
            // A point outside the outline may hold glow and says nothing about the inside, so it
            // is passed over. The painters are shifted by 20, and the outline is shifted with
            // them.
            if (!ShieldPainter::outline(size).translated(20, 20).contains(QPointF(p))) continue;
            EXPECT_EQ(glowing.pixel(p), still.pixel(p)) << p.x() << "," << p.y();
        }
        // Outside the border the glow shows.
        EXPECT_GT(qAlpha(glowing.pixel(20 + 120 + 6, 20 + 40)), 0);
        EXPECT_EQ(qAlpha(still.pixel(20 + 120 + 6, 20 + 40)), 0);
    }
    const ShieldPainter painter(false, 0.5);
    EXPECT_DOUBLE_EQ(painter.glowWidth(), 3.5);
    EXPECT_DOUBLE_EQ(painter.borderWidth(), 2.25);
    EXPECT_DOUBLE_EQ(ShieldPainter(true, 0).fillOpacity(), 0.04);
    const QGradientStops stops = ShieldPainter::gradient(QSizeF(10, 10)).stops();
    ASSERT_EQ(stops.size(), 3);
    EXPECT_EQ(stops[1].first, 0.5);
    EXPECT_EQ(stops[1].second, QColor(0xC4, 0x39, 0x45));
}

TEST(ShieldPainter, TheOutlineFollowsTheFractionsOfTheCanvas) {
    const QPainterPath path = ShieldPainter::outline(QSizeF(100, 200));
    // The outline starts at the middle of the top edge and touches all four sides, yet leaves the
    // corner at (2, 2) out.
    EXPECT_EQ(path.elementAt(0).x, 50);
    EXPECT_EQ(path.elementAt(0).y, 0);
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 100, 200));
    EXPECT_TRUE(path.contains(QPointF(50, 100)));
    EXPECT_FALSE(path.contains(QPointF(2, 2)));
}

TEST(WorldMapOutlinePainter, DrawsNothingUntilThePathIsThere) {
    QImage image = canvas(200, 117);
    {
        QPainter painter(&image);
        WorldMapOutlinePainter(nullptr, Qt::black).paint(painter, image.size());
    }
    EXPECT_TRUE(isBlank(image));

    // A square over the whole source box fills the whole canvas.
    auto path = std::make_shared<QPainterPath>();
    // Filling the source box makes the scaling visible: pixels next to opposite corners of the
    // canvas must both be opaque.
    path->addRect(WorldMapOutlinePainter::kSourceBox);
    {
        QPainter painter(&image);
        WorldMapOutlinePainter(path, Qt::black).paint(painter, image.size());
    }
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 255);
    EXPECT_EQ(qAlpha(image.pixel(198, 115)), 255);
    const WorldMapOutlinePainter shown(path, Qt::black);
    EXPECT_FALSE(shown.shouldRepaint(WorldMapOutlinePainter(path, Qt::black)));
    // The copy has equal geometry but is a different object. Paths are told apart by identity, so
    // replacing the shared path causes a repaint even if the shape is the same.
    EXPECT_TRUE(shown.shouldRepaint(WorldMapOutlinePainter(std::make_shared<QPainterPath>(*path), Qt::black)))
        << "another path object";
    EXPECT_TRUE(shown.shouldRepaint(WorldMapOutlinePainter(path, Qt::red)));
}

TEST(WorldMapRoutesPainter, AtTheOffsetTheDashStartsAtTheRouteBeginningAndOnePeriodLaterAgain) {
    using P = WorldMapRoutesPainter;
    const QSizeF size(784.077, 458.627);
    const qreal k = 1;
    for (const P::Route& route : P::kRoutes) {
        EXPECT_DOUBLE_EQ(P::dashPhase(route, route.offset), 0);
        EXPECT_NEAR(P::dashPhase(route, route.offset + route.period), 0, 1e-9);
        // The phase is a fraction of the 52 pixel repeat, made of a 12 pixel dash and a 40 pixel
        // gap. Phase 0 gives offset 0, so the first dash is [0, 12).
        const qreal offset = P::dashPhase(route, route.offset) * 52 * k;
        const qreal length = P::routePath(route, size).length();
        const auto ranges = P::dashRanges(length, 12 * k, 52 * k, offset);
        ASSERT_FALSE(ranges.isEmpty());
        EXPECT_DOUBLE_EQ(ranges.first().first, 0);
        EXPECT_DOUBLE_EQ(ranges.first().second, 12);
    }
    // A quarter period on, the dash has moved back by a quarter of 52.
    const P::Route& first = P::kRoutes[0];
    EXPECT_DOUBLE_EQ(P::dashPhase(first, first.offset + first.period / 4), 0.25);
    // d starts at −13: the first dash [−13, −1) is off the route.
    const auto later = P::dashRanges(300, 12, 52, 13);
    ASSERT_GE(later.size(), 2);
    EXPECT_DOUBLE_EQ(later[0].first, 39);
    EXPECT_DOUBLE_EQ(later[0].second, 51);
    // Before the offset the phase is still in [0, 1).
    EXPECT_NEAR(P::dashPhase(first, -0.875), 0.75, 1e-12);
}

TEST(WorldMapRoutesPainter, DashRangesCutAtBothEnds) {
    // The following dash would start at 110, beyond the length of 100, so two remain.
    const auto ranges = WorldMapRoutesPainter::dashRanges(100, 12, 52, 46);
    // d starts at −46: [0, −34) is empty, then [6, 18), [58, 70).
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_EQ(ranges[0], qMakePair(qreal(6), qreal(18)));
    EXPECT_EQ(ranges[1], qMakePair(qreal(58), qreal(70)));
    // The second dash ends exactly at the length, 64, and is kept whole; the next would start at
    // 104.
    const auto tail = WorldMapRoutesPainter::dashRanges(64, 12, 52, 0);
    ASSERT_EQ(tail.size(), 2);
    EXPECT_EQ(tail[1], qMakePair(qreal(52), qreal(64)));

    QPainterPath line(QPointF(0, 0));
    line.lineTo(100, 0);
    const QPainterPath dashes = WorldMapRoutesPainter::dashPath(line, 12, 52, 46);
    // A dash on a straight line is one move and one line, so two dashes make four elements.
    ASSERT_EQ(dashes.elementCount(), 4);
    EXPECT_NEAR(dashes.elementAt(0).x, 6, 1e-9);
    EXPECT_NEAR(dashes.elementAt(1).x, 18, 1e-9);
    EXPECT_NEAR(dashes.elementAt(2).x, 58, 1e-9);
    EXPECT_NEAR(dashes.elementAt(3).x, 70, 1e-9);
}

TEST(WorldMapRoutesPainter, RoutesCurveUpThroughTheirMidpoint) {
    using P = WorldMapRoutesPainter;
    const QSizeF size(1000, 500);
    EXPECT_EQ(P::kHubs.size(), 21u);
    EXPECT_EQ(P::kRoutes.size(), 16u);
    // Hub positions are fractions of the canvas: 0.883 of 1000 and 0.353 of 500.
    EXPECT_EQ(P::hubPoint(0, size), QPointF(883, 176.5));
    EXPECT_STREQ(P::kHubs[P::kRoutes[0].from].code, "jp");
    EXPECT_STREQ(P::kHubs[P::kRoutes[0].to].code, "us");
    EXPECT_STREQ(P::kHubs[P::kRoutes[15].from].code, "ca");
    EXPECT_STREQ(P::kHubs[P::kRoutes[15].to].code, "gb");
    const QPainterPath path = P::routePath(P::kRoutes[0], size);
    ASSERT_EQ(path.elementCount(), 4) << "a quadratic curve, held as a cubic";
    EXPECT_EQ(path.elementAt(0).x, 883);
    EXPECT_EQ(path.elementAt(3).x, 146);
    // The curve's middle lies half way up to the control point (0.05 h above the chord).
    const QPointF middle = path.pointAtPercent(0.5);
    EXPECT_NEAR(middle.y(), (176.5 + 131) / 2 - 25, 1.0);
    // Scaled by width alone, the 10 at 1100 would give 2 at 220. The expected 3.2 shows that the
    // radius does not shrink in proportion; the core behaves alike, with 1.3 rather than 1 at 280.
    EXPECT_DOUBLE_EQ(P::hubRadius(QSizeF(220, 100)), 3.2);
    EXPECT_DOUBLE_EQ(P::hubRadius(QSizeF(1100, 100)), 10);
    EXPECT_DOUBLE_EQ(P::hubCoreRadius(QSizeF(280, 100)), 1.3);
    EXPECT_DOUBLE_EQ(P::hubCoreRadius(QSizeF(784, 100)), 2.8);
}

TEST(WorldMapRoutesPainter, HubsPulseOnATriangleWaveAndJapanAndThePhilippinesAreInStep) {
    using P = WorldMapRoutesPainter;
    // A hub is shifted by 0.3 s times its index, modulo 3. For index 10 that is 3.0 mod 3 = 0, so
    // it moves with hub 0. The odd step samples many different points of the wave.
    for (double t = 0; t < 10; t += 0.173) EXPECT_NEAR(P::hubPulse(0, t), P::hubPulse(10, t), 1e-9) << t;
    // Hub 0 at t = 0 starts its wave: 0, at 1.25 s the top: 1.
    EXPECT_DOUBLE_EQ(P::hubPulse(0, 0), 0);
    EXPECT_DOUBLE_EQ(P::hubPulse(0, 1.25), 1);
    EXPECT_NEAR(P::hubPulse(0, 0.625), 0.5, 1e-6) << "the ease in and out is symmetric";
    // 0.3125 s is a quarter of the 1.25 s rise. Away from the symmetric middle, this tells the
    // ease in and out from a straight line.
    EXPECT_NEAR(P::hubPulse(0, 0.3125), easeInOutCurve().valueForProgress(0.25), 1e-9);
    // Hub 1 is shifted by 0.3 s.
    EXPECT_NEAR(P::hubPulse(1, 0.3 + 0.3125), P::hubPulse(0, 0.3125), 1e-9);
    // Hub 11 by (3.3 mod 3) = 0.3 s, like hub 1.
    EXPECT_NEAR(P::hubPulse(11, 2.0), P::hubPulse(1, 2.0), 1e-9);
    EXPECT_FALSE(WorldMapRoutesPainter(1.0).shouldRepaint(WorldMapRoutesPainter(1.0)));
    EXPECT_TRUE(WorldMapRoutesPainter(1.0).shouldRepaint(WorldMapRoutesPainter(1.01)));
}

TEST(WorldMapRoutesPainter, PaintsRoutesAndHubs) {
    QImage image = canvas(784, 459);
    {
        QPainter painter(&image);
        // At 1.25 s hub 0 is at the top of its pulse, yet its core must still be opaque and keep
        // its own red.
        WorldMapRoutesPainter(1.25).paint(painter, image.size());
    }
    const QPointF hub = WorldMapRoutesPainter::hubPoint(0, image.size());
    const QRgb core = image.pixel(hub.toPoint());
    EXPECT_EQ(qAlpha(core), 255);
    EXPECT_EQ(qRed(core), 0xC4);
    EXPECT_EQ(qAlpha(image.pixel(2, 450)), 0);
}

TEST(ParticleBurstPainter, AParticleWithDelay015StartsAfterItAndEndsAtZeroOpacityAnd70PercentRadius) {
    // Angle 0, distance 50, radius 10, delay 0.15 and an even mix of the two colours. The canvas
    // centre is (100, 50), so the particle ends 50 to the right, at x = 150.
    const BurstParticle particle{0, 50, 10, 0.15, 0.5};
    const QSizeF size(200, 100);
    EXPECT_FALSE(ParticleBurstPainter::dot(particle, 0.10, size, Qt::red, Qt::blue));
    // At exactly the delay the particle is still absent; it appears only after it.
    EXPECT_FALSE(ParticleBurstPainter::dot(particle, 0.15, size, Qt::red, Qt::blue));
    const auto started = ParticleBurstPainter::dot(particle, 0.16, size, Qt::red, Qt::blue);
    ASSERT_TRUE(started);
    EXPECT_GT(started->color.alphaF(), 0.9);
    const auto end = ParticleBurstPainter::dot(particle, 1.0, size, Qt::red, Qt::blue);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->color.alpha(), 0);
    EXPECT_DOUBLE_EQ(end->radius, 7);
    EXPECT_DOUBLE_EQ(end->centre.x(), 150) << "the full distance";
    EXPECT_DOUBLE_EQ(end->centre.y(), 50 + 18) << "fallen by 18 p²";
    // Half-way between red and blue.
    EXPECT_NEAR(end->color.red(), 127, 1);
    EXPECT_NEAR(end->color.blue(), 127, 1);
}

TEST(CelebrationBurstPainter, AParticleWithDelay015ReachesItsDistanceAt60PercentAndNoOpacity) {
    // The angle π/2 points downwards because y grows down: the particle keeps x = 60 and moves
    // from y = 60 to 100.
    const BurstParticle particle{kPi / 2, 40, 5, 0.15};
    const QSizeF size(120, 120);
    EXPECT_FALSE(CelebrationBurstPainter::dot(particle, 0.15, size, Qt::green));
    // After the delay 0.85 of the time remains, and (0.575 − 0.15) / 0.85 = 0.5, so the particle
    // is half way through its own time. The distance is eased, while the radius has gone from 5 to
    // 4 on its way to 3.
    const auto mid = CelebrationBurstPainter::dot(particle, 0.575, size, Qt::green);
    ASSERT_TRUE(mid);
    EXPECT_NEAR(mid->centre.y(), 60 + 40 * easeOut(0.5), 1e-9);
    EXPECT_NEAR(mid->radius, 5 * 0.8, 1e-12);
    EXPECT_NEAR(mid->color.alphaF(), 0.35, 0.01);
    const auto end = CelebrationBurstPainter::dot(particle, 1.0, size, Qt::green);
    ASSERT_TRUE(end);
    EXPECT_NEAR(end->centre.x(), 60, 1e-9);
    EXPECT_NEAR(end->centre.y(), 100, 1e-9);
    EXPECT_NEAR(end->radius, 3, 1e-12);
    EXPECT_EQ(end->color.alpha(), 0);
    const CelebrationBurstPainter painter(0.5, {particle}, Qt::green);
    EXPECT_TRUE(painter.shouldRepaint(CelebrationBurstPainter(0.6, {particle}, Qt::green)));
    // Equal progress means no repaint, although both the particles and the colour differ.
    EXPECT_FALSE(painter.shouldRepaint(CelebrationBurstPainter(0.5, {}, Qt::red)));
}

TEST(ConnectButtonPainter, DisconnectedBreathesAHaloAndAGlow) {
    const qreal s = 200;
    const qreal core = s * 0.78 / 2;
    // With a breath of 0.5 the halo lies at 78 + 4 + 0.5 × 16 = 90, while the glow reaches half
    // the side, 100.
    const QList<Shape> shapes = ring(VpnStatus::disconnected, 0, 0, 0.5).shapes(s);
    ASSERT_EQ(shapes.size(), 2);
    EXPECT_EQ(shapes[0].kind, Kind::ring);
    EXPECT_DOUBLE_EQ(shapes[0].radius, core + 4 + 0.5 * s * 0.08);
    EXPECT_DOUBLE_EQ(shapes[0].width, 1.2);
    EXPECT_EQ(shapes[0].color.rgb(), QColor(0xC4, 0x39, 0x45).rgb()) << "the idle colour";
    EXPECT_NEAR(shapes[0].color.alphaF(), 0.14, 1e-3);
    EXPECT_EQ(shapes[1].kind, Kind::glow);
    EXPECT_DOUBLE_EQ(shapes[1].radius, 100);
    EXPECT_NEAR(shapes[1].color.alphaF(), 0.1, 1e-3);
    EXPECT_EQ(shapes[1].centre, QPointF(100, 100));
}

TEST(ConnectButtonPainter, ConnectingTurnsASweepArcWithAHeadOverATrack) {
    const qreal s = 200;
    // At side 200 this is 78 + 7 = 85, the line shared by the track, the arc and the head.
    const qreal ringRadius = s * 0.78 / 2 + 7;
    const QList<Shape> shapes = ring(VpnStatus::connecting, 0.25).shapes(s);
    ASSERT_EQ(shapes.size(), 3);
    EXPECT_EQ(shapes[0].kind, Kind::ring);
    EXPECT_DOUBLE_EQ(shapes[0].radius, ringRadius);
    EXPECT_DOUBLE_EQ(shapes[0].width, 3);
    EXPECT_NEAR(shapes[0].color.alphaF(), 0.18, 1e-3);
    EXPECT_EQ(shapes[1].kind, Kind::sweepArc);
    EXPECT_DOUBLE_EQ(shapes[1].start, kPi / 2);
    EXPECT_DOUBLE_EQ(shapes[1].sweep, 3 * kPi / 4);
    EXPECT_DOUBLE_EQ(shapes[1].opacity, 1);
    EXPECT_EQ(shapes[2].kind, Kind::disc);
    EXPECT_DOUBLE_EQ(shapes[2].radius, 1.6);
    // The head at the arc's end: turned a quarter, then 135° on, clockwise.
    EXPECT_NEAR(shapes[2].centre.x(), 100 + ringRadius * std::cos(kPi / 2 + 3 * kPi / 4), 1e-9);
    EXPECT_NEAR(shapes[2].centre.y(), 100 + ringRadius * std::sin(kPi / 2 + 3 * kPi / 4), 1e-9);
}

TEST(ConnectButtonPainter, DisconnectingTurnsBackwardsAtLowerOpacity) {
    const QList<Shape> shapes = ring(VpnStatus::disconnecting, 0.25).shapes(200);
    ASSERT_EQ(shapes.size(), 3);
    EXPECT_NEAR(shapes[0].color.alphaF(), 0.14, 1e-3);
    // The same quarter turn as in the connecting test now counts backwards, to the top of the
    // ring. The sweep itself stays positive but shrinks to 90°.
    EXPECT_DOUBLE_EQ(shapes[1].start, -kPi / 2);
    EXPECT_DOUBLE_EQ(shapes[1].sweep, kPi / 2);
    EXPECT_DOUBLE_EQ(shapes[1].opacity, 0.7);
    EXPECT_NEAR(shapes[2].color.alphaF(), 0.7, 1e-3);
}

TEST(ConnectButtonPainter, ConnectedRipplesAreHalfACycleApart) {
    const qreal s = 200;
    const qreal core = s * 0.78 / 2;
    // The second ripple is at (0.75 + 0.5) mod 1 = 0.25. The radii are 82 + 15 = 97 and 82 + 5 =
    // 87, and the opacity falls as a ripple grows: 0.1125 and 0.3375.
    const QList<Shape> shapes = ring(VpnStatus::connected, 0, 0.75).shapes(s);
    ASSERT_EQ(shapes.size(), 2) << "no burst ring at burst 0";
    EXPECT_DOUBLE_EQ(shapes[0].radius, core + 4 + s * 0.1 * 0.75);
    EXPECT_NEAR(shapes[0].color.alphaF(), 0.25 * 0.45, 1e-3);
    EXPECT_DOUBLE_EQ(shapes[1].radius, core + 4 + s * 0.1 * 0.25);
    EXPECT_NEAR(shapes[1].color.alphaF(), 0.75 * 0.45, 1e-3);
    EXPECT_DOUBLE_EQ(shapes[1].width, 1.5);
}

TEST(ConnectButtonPainter, TheBurstRingShowsOnlyStrictlyBetween0And1) {
    const qreal s = 200;
    const qreal core = s * 0.78 / 2;
    // Both ends of the burst leave just the two ripples, so no ring is left standing once the
    // animation has finished.
    EXPECT_EQ(ring(VpnStatus::connected, 0, 0, 0, 0).shapes(s).size(), 2);
    EXPECT_EQ(ring(VpnStatus::connected, 0, 0, 0, 1).shapes(s).size(), 2);
    const QList<Shape> shapes = ring(VpnStatus::connected, 0, 0, 0, 0.5).shapes(s);
    ASSERT_EQ(shapes.size(), 3);
    const double e = easeOut(0.5);
    // As the eased value goes from 0 to 1, the radius grows from 82 to 126, the width thins from 3
    // to 0.5 and the opacity fades from 0.7 to 0.
    EXPECT_NEAR(shapes[2].radius, core + 4 + s * 0.22 * e, 1e-9);
    EXPECT_NEAR(shapes[2].width, (1 - e) * 2.5 + 0.5, 1e-9);
    EXPECT_NEAR(shapes[2].color.alphaF(), 0.7 * (1 - e), 1e-3);
}

TEST(ConnectButtonPainter, ErrorIsOneFixedArcCentredOnTheTopOfTheRing) {
    const QList<Shape> shapes = ring(VpnStatus::error, 0.4, 0.4, 0.4, 0.4).shapes(200);
    ASSERT_EQ(shapes.size(), 1) << "the arc alone, without a track under it";
    const double ringRadius = 200 * 0.78 / 2 + 7;
    EXPECT_EQ(shapes[0].kind, Kind::arc);
    EXPECT_DOUBLE_EQ(shapes[0].radius, ringRadius);
    EXPECT_DOUBLE_EQ(shapes[0].width, 3);
    // The arc runs from −117° over 54° to −63°, so its middle is at −90°, the top of the ring.
    EXPECT_DOUBLE_EQ(shapes[0].start, -0.65 * kPi);
    EXPECT_DOUBLE_EQ(shapes[0].sweep, 0.3 * kPi);
    EXPECT_DOUBLE_EQ(shapes[0].start + shapes[0].sweep / 2, -kPi / 2);
    EXPECT_EQ(shapes[0].color.alpha(), 255);
    // The arc does not move with the animations.
    const QList<Shape> later = ring(VpnStatus::error, 0.9, 0.1, 0.8, 0.2).shapes(200);
    ASSERT_EQ(later.size(), 1);
    EXPECT_DOUBLE_EQ(later[0].start, shapes[0].start);
}

TEST(ConnectButtonPainter, RepaintsForEveryInputButTheCoreFraction) {
    const ConnectButtonPainter base = ring(VpnStatus::connected, 0.1, 0.2, 0.3, 0.4);
    // Starts from the inputs of base and changes one field, so a repaint can be put down to that
    // field alone.
    auto with = [&](auto change) {
        ConnectButtonPainter::Inputs inputs = base.inputs();
        change(inputs);
        return ConnectButtonPainter(inputs);
    };
    EXPECT_FALSE(with([](auto& in) { in.coreFraction = 0.5; }).shouldRepaint(base));
    EXPECT_TRUE(with([](auto& in) { in.status = VpnStatus::error; }).shouldRepaint(base));
    EXPECT_TRUE(with([](auto& in) { in.primaryColour = Qt::red; }).shouldRepaint(base));
    EXPECT_TRUE(with([](auto& in) { in.idleColour = Qt::red; }).shouldRepaint(base));
    EXPECT_TRUE(with([](auto& in) { in.rotation = 0.9; }).shouldRepaint(base));
    EXPECT_TRUE(with([](auto& in) { in.ripple = 0.9; }).shouldRepaint(base));
    EXPECT_TRUE(with([](auto& in) { in.breath = 0.9; }).shouldRepaint(base));
    EXPECT_TRUE(with([](auto& in) { in.burst = 0.9; }).shouldRepaint(base));
}

TEST(ConnectButtonPainter, TheSweepArcRunsClockwiseFromItsTurnWithItsHeadOpaque) {
    // Turned by a quarter: the arc starts at the bottom and runs clockwise
    // to the left and up; the track stays faint elsewhere.
    QImage image = canvas(200, 200);
    {
        QPainter painter(&image);
        ConnectButtonPainter({VpnStatus::connecting, QColor(0, 0, 255), QColor(0, 0, 255), 0.78, 0.25, 0, 0, 0})
            .paint(painter, 200);
    }
    const qreal r = 200 * 0.78 / 2 + 7;
    // Samples the middle line of the stroke, where antialiasing at the edges matters least.
    auto alphaAt = [&](double angle) {
        const QPoint p(qRound(100 + r * std::cos(angle)), qRound(100 + r * std::sin(angle)));
        return qAlpha(image.pixel(p));
    };
    // 0.05 radians at radius 85 is about 4 pixels, so both samples lie just within the arc's ends.
    const int head = alphaAt(kPi / 2 + 3 * kPi / 4 - 0.05);
    const int tail = alphaAt(kPi / 2 + 0.05);
    // Angle 0 is the right-hand side, outside the arc's 90° to 225°, so just the track shows. Its
    // opacity of 0.18 is an alpha of about 46, within the limits below.
    const int track = alphaAt(0);
    EXPECT_GT(head, 200);
    EXPECT_LT(tail, head / 2);
    EXPECT_LT(track, 80);
    EXPECT_GT(track, 20);
}

namespace {
// The alpha of every pixel, summed: the ink a picture holds.
double ink(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y));
    return sum;
}

// Colours are ignored. The loops take their range from the first image, so both must have the same
// size.
int largestAlphaGap(const QImage& a, const QImage& b) {
    int gap = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            gap = std::max(gap, std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))));
    return gap;
}
}  // namespace

TEST(StrokedCircle, DrawsTheRingThatDrawEllipseDrawsAtEveryScaleAndPlace) {
    struct Case {
        QPointF centre;
        qreal radius;
        qreal width;
        qreal scale;
    };
    // The cases vary the centre off whole pixels, the stroke width and the size, down to radius 2.
    // The one at scale 2 covers 74.2 device pixels of radius around (100, 100), like the first,
    // but with a stroke twice as wide.
    const Case cases[] = {
        {{100, 100}, 74.2, 1.2, 1}, {{100.5, 99.25}, 80, 1.5, 1}, {{100, 100}, 60, 3, 1},
        {{50, 50}, 37.1, 1.2, 2},   {{100, 100}, 24, 1.2, 1},     {{100, 100}, 2, 1, 1},
    };
    const QColor colour(0x3D, 0xBE, 0x7B, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " width " << c.width << " scale " << c.scale);
        QImage byQt = canvas(200, 200);
        QImage ours = canvas(200, 200);
        {
            QPainter painter(&byQt);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(c.scale, c.scale);
            painter.setPen(QPen(colour, c.width));
            painter.drawEllipse(c.centre, c.radius, c.radius);
        }
        {
            QPainter painter(&ours);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(c.scale, c.scale);
            paintStrokedCircle(painter, c.centre, c.radius, c.width, colour);
        }
        // The ink of the ring: the two filters share the stroke's area out
        // over its edge pixels a little differently.
        EXPECT_NEAR(ink(ours), ink(byQt), 0.05 * ink(byQt));
        // The same pixels, shaded alike: the antialiasing of the two differs
        // by a fraction of the stroke's opacity at the edges.
        EXPECT_LE(largestAlphaGap(ours, byQt), 80);
        // The centre lies in the hole of the ring, which neither way of drawing may fill. It is
        // scaled first because pixels are read in device coordinates.
        EXPECT_EQ(ours.pixel(QPointF(c.centre * c.scale).toPoint()), byQt.pixel(QPointF(c.centre * c.scale).toPoint()));
    }
}

TEST(StrokedCircle, ATurnedPainterLeavesTheRingToDrawEllipse) {
    QImage byQt = canvas(120, 120);
    QImage ours = canvas(120, 120);
    const QColor colour(0x3D, 0xBE, 0x7B);
    for (QImage* image : {&byQt, &ours}) {
        QPainter painter(image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(60, 60);
        painter.rotate(30);
        if (image == &byQt) {
            painter.setPen(QPen(colour, 1.2));
            painter.drawEllipse(QPointF(0, 0), 40, 40);
        } else {
            paintStrokedCircle(painter, QPointF(0, 0), 40, 1.2, colour);
        }
    }
    // Exact equality, without the tolerances used above: under a rotation the same drawing call is
    // expected.
    EXPECT_EQ(ours, byQt);
}

namespace {
// A child widget away from its window's corner that strokes one ring, by
// drawEllipse or by paintStrokedCircle.
class RingChild : public QWidget {
public:
    RingChild(bool ours, QWidget* parent) : QWidget(parent), m_ours(ours) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour(0x3D, 0xBE, 0x7B);
        if (m_ours) {
            paintStrokedCircle(painter, QPointF(60, 60), 40, 1.5, colour);
        } else {
            painter.setPen(QPen(colour, 1.5));
            painter.drawEllipse(QPointF(60, 60), 40, 40);
        }
    }

private:
    bool m_ours;
};
}  // namespace

TEST(StrokedCircle, AChildWidgetsRingLandsWhereDrawEllipsePutsIt) {
    // Painted as part of its window, a child's painter maps to the device
    // through the child's offset as well as through its world transform.
    QImage pictures[2];
    for (bool ours : {false, true}) {
        QWidget window;
        // Keeps the window's background transparent in the grabbed picture, so the summed alpha is
        // that of the ring.
        window.setAttribute(Qt::WA_TranslucentBackground);
        window.resize(260, 220);
        auto* child = new RingChild(ours, &window);
        child->setGeometry(90, 70, 120, 120);
        // The flag serves as the index: 0 holds the drawEllipse picture and 1 the other.
        pictures[ours] = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const auto inkAt = [](const QImage& image, const QRect& box) {
        double sum = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) sum += qAlpha(image.pixel(x, y));
        return sum;
    };
    // The ring runs around (150, 130) in the window.
    const QRect ring(100, 80, 101, 101);
    // Two blank pictures would pass the comparisons below, so the reference must hold ink first.
    ASSERT_GT(inkAt(pictures[0], ring), 0);
    EXPECT_NEAR(inkAt(pictures[1], ring), inkAt(pictures[0], ring), 0.05 * inkAt(pictures[0], ring));
    // Compares the whole window, so a ring drawn at a wrong offset shows up as a gap even outside
    // the box.
    EXPECT_LE(largestAlphaGap(pictures[1], pictures[0]), 80);
}

TEST(ConnectButtonPainter, TheGlowDrawsWhatItsGradientFillDraws) {
    // The breathing glow is copied from a picture of it at full opacity,
    // drawn at the glow's opacity; its faint pixels round a level apart.
    for (double breath : {0.0, 0.37, 1.0}) {
        SCOPED_TRACE(breath);
        const ConnectButtonPainter painter = ring(VpnStatus::disconnected, 0, 0, breath);
        const QList<Shape> shapes = painter.shapes(180);
        QImage filled = canvas(180, 180);
        {
            QPainter p(&filled);
            p.setRenderHint(QPainter::Antialiasing);
            for (const Shape& s : shapes) {
                if (s.kind == Kind::glow) {
                    QRadialGradient gradient(s.centre, s.radius);
                    gradient.setColorAt(0, s.color);
                    gradient.setColorAt(0.4, s.color);
                    // The rim keeps the glow's colour and drops its alpha to 0, so the opacity
                    // fades from 0.4 of the radius outwards.
                    QColor rim = s.color;
                    rim.setAlphaF(0);
                    gradient.setColorAt(1, rim);
                    p.setPen(Qt::NoPen);
                    p.setBrush(gradient);
                } else {
                    ASSERT_EQ(s.kind, Kind::ring);
                    // Rings go through the same function in the reference, so a difference points
                    // to the glow. The continue keeps them from being drawn again as a filled
                    // ellipse below.
                    paintStrokedCircle(p, s.centre, s.radius, s.width, s.color);
                    continue;
                }
                p.drawEllipse(s.centre, s.radius, s.radius);
            }
        }
        QImage drawn = canvas(180, 180);
        {
            QPainter p(&drawn);
            painter.paint(p, 180);
        }
        // A glow missing from the drawn picture could be faint enough to come near the tolerance,
        // so its presence is checked separately.
        EXPECT_GT(qAlpha(drawn.pixel(90, 90)), 0) << "the glow shows";
        EXPECT_LE(largestAlphaGap(drawn, filled), 2);
    }
}

TEST(ConnectButtonPainter, TheBoundsHoldEverythingItDrawsInEveryStatus) {
    const ConnectButtonPainter painters[] = {
        ring(VpnStatus::disconnected, 0, 0, 1),
        ring(VpnStatus::connecting, 0.3),
        ring(VpnStatus::connected, 0, 0.99, 0, 0.5),
        ring(VpnStatus::disconnecting, 0.6),
        ring(VpnStatus::error),
    };
    for (const ConnectButtonPainter& painter : painters) {
        SCOPED_TRACE(enumText(painter.inputs().status).toStdString());
        // The square sits in the middle of a canvas with room for the burst.
        QImage image = canvas(300, 300);
        {
            QPainter p(&image);
            p.translate(60, 60);
            painter.paint(p, 180);
        }
        // Rounded outwards, so edge pixels that are only partly covered still count as inside,
        // then shifted like the painter.
        const QRect bounds = painter.bounds(180).toAlignedRect().translated(60, 60);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) != 0) {
                    ASSERT_TRUE(bounds.contains(x, y)) << "ink at " << x << "," << y << " beyond " << rectText(bounds);
                }
            }
        }
    }
}
