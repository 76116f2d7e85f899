/*
 * Turns the connection status and the current animation values into a list of simple shapes around
 * the button, and paints them. shapes() holds all the geometry for a square of the given side;
 * paint() draws that list and bounds() measures it, so a shape added or changed there reaches
 * both. Start and sweep angles are in radians, clockwise on the screen from three o'clock, and are
 * converted where Qt counts the other way. The idle glow is copied from a small picture cache
 * shared by all painters.
 */
#include "connection/ui/connect_button_painter.h"

#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/stroked_circle.h"

#include <QCache>
#include <QConicalGradient>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;

// The colour with its opacity set to `opacity` (not multiplied).
QColor at(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return result;
}

// fmod keeps the sign, so −0.25 first gives −0.25 and then 0.75. Adding 1 to a tiny negative value
// can round to exactly 1; that becomes 0, so the result stays below 1.
double positiveFraction(double value) {
    double r = std::fmod(value, 1.0);
    if (r < 0) r += 1;
    return r >= 1 ? 0 : r;
}

double degrees(double radians) {
    return radians * 180 / kPi;
}

QRectF circleBox(const QPointF& centre, qreal radius) {
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

// The glow of `radius` in `color` at full opacity, for a device pixel ratio
// of `ratio`. Its gradient runs from the colour to its transparent form, so
// the picture drawn at the glow's opacity is the glow at that opacity: a
// frame of the breathing copies it instead of filling a gradient anew.
const QImage& glowPicture(qreal radius, const QColor& color, qreal ratio) {
    // Each picture has the default cost of 1, so the four most recently used are kept.
    static QCache<QString, QImage> pictures(4);
    // The key uses the colour without its alpha, so the changing opacity of the breathing does not
    // make a new picture for each frame.
    const QString key = QStringLiteral("%1:%2:%3").arg(radius).arg(color.rgb(), 0, 16).arg(ratio);
    if (const QImage* found = pictures.object(key)) return *found;
    const int side = static_cast<int>(std::ceil(2 * radius * ratio));
    auto* picture = new QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    picture->setDevicePixelRatio(ratio);
    picture->fill(Qt::transparent);
    QPainter painter(picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(radius, radius);
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, at(color, 1));
    gradient.setColorAt(0.4, at(color, 1));
    gradient.setColorAt(1, at(color, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, radius, radius);
    painter.end();
    pictures.insert(key, picture);
    // The cache owns the picture and may delete it on a later insert, so the reference is for
    // immediate use and not for keeping.
    return *pictures.object(key);
}
}  // namespace

QList<ConnectRingShape> ConnectButtonPainter::shapes(qreal side) const {
    using Kind = ConnectRingShape::Kind;
    const qreal s = side;
    const QPointF c(s / 2, s / 2);
    // The radius of the button's face: with a side of 200 and a coreFraction of 0.8 it is 80, and
    // the ring runs at 87.
    const qreal core = s * m_in.coreFraction / 2;
    const qreal ring = core + 7;
    const QColor& primary = m_in.primaryColour;
    QList<ConnectRingShape> shapes;
    auto sweepArc = [&](qreal turn, qreal sweep, qreal opacity) {
        ConnectRingShape arc{Kind::sweepArc, c, ring, 3, primary, turn, sweep, opacity};
        shapes.append(arc);
        // With y pointing down, cos and sin of a growing angle run clockwise. The disc sits on the
        // arc's bright end and is slightly wider than the stroke (radius 1.6 against half of 3),
        // which rounds off the flat cap there.
        const QPointF head = c + QPointF(ring * std::cos(turn + sweep), ring * std::sin(turn + sweep));
        shapes.append(ConnectRingShape{Kind::disc, head, 1.6, 0, at(primary, opacity)});
    };
    switch (m_in.status) {
        case VpnStatus::disconnected:
            // The ring fades as it widens: at breath 0.5 and side 200 it lies 12 px outside the
            // core at opacity 0.14, and at breath 1 it is gone. The glow does the opposite and
            // rises from 0.05 to 0.15.
            shapes.append(ConnectRingShape{Kind::ring, c, core + 4 + m_in.breath * s * 0.08, 1.2,
                                           at(m_in.idleColour, (1 - m_in.breath) * 0.28)});
            shapes.append(ConnectRingShape{Kind::glow, c, s / 2, 0, at(m_in.idleColour, m_in.breath * 0.1 + 0.05)});
            break;
        case VpnStatus::connecting:
            shapes.append(ConnectRingShape{Kind::ring, c, ring, 3, at(primary, 0.18)});
            sweepArc(m_in.rotation * 2 * kPi, 3 * kPi / 4, 1);
            break;
        case VpnStatus::connected: {
            for (int k = 0; k < 2; ++k) {
                // The two rings run half a cycle apart: at ripple 0.7 their phases are 0.7 and
                // 0.2, with opacities 0.135 and 0.36. A ring has faded out by the time its phase
                // wraps back to the core.
                const double m = positiveFraction(k * 0.5 + m_in.ripple);
                shapes.append(
                    ConnectRingShape{Kind::ring, c, core + 4 + s * 0.1 * m, 1.5, at(primary, (1 - m) * 0.45)});
            }
            // Both ends are left out, so a burst resting at 0 or 1 draws no ring. In between, the
            // ring thins from 3 towards 0.5 px as it grows and fades.
            if (m_in.burst > 0 && m_in.burst < 1) {
                static const QEasingCurve curve = easeOutCurve();
                const double e = curve.valueForProgress(m_in.burst);
                shapes.append(ConnectRingShape{Kind::ring, c, core + 4 + s * e * 0.22, (1 - e) * 2.5 + 0.5,
                                               at(primary, 0.7 * (1 - e))});
            }
            break;
        }
        case VpnStatus::disconnecting:
            shapes.append(ConnectRingShape{Kind::ring, c, ring, 3, at(primary, 0.14)});
            sweepArc(-m_in.rotation * 2 * kPi, kPi / 2, 0.7);
            break;
        case VpnStatus::error:
        default:
            // From −117° over 54° the arc ends at −63°, so it is centred on −90°, the top of the
            // circle.
            shapes.append(ConnectRingShape{Kind::arc, c, ring, 3, primary, -0.65 * kPi, 0.3 * kPi});
            break;
    }
    return shapes;
}

void ConnectButtonPainter::paint(QPainter& painter, qreal side) const {
    using Kind = ConnectRingShape::Kind;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const ConnectRingShape& shape : shapes(side)) {
        switch (shape.kind) {
            case Kind::ring:
                paintStrokedCircle(painter, shape.centre, shape.radius, shape.width, shape.color);
                break;
            case Kind::disc:
                painter.setPen(Qt::NoPen);
                painter.setBrush(shape.color);
                painter.drawEllipse(shape.centre, shape.radius, shape.radius);
                break;
            case Kind::glow: {
                const QRectF box = circleBox(shape.centre, shape.radius);
                const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
                painter.save();
                // The picture is at full opacity, so the shape's alpha is applied here, multiplied
                // with any opacity the painter already has.
                painter.setOpacity(painter.opacity() * shape.color.alphaF());
                painter.drawImage(box.topLeft(), glowPicture(shape.radius, shape.color, ratio));
                painter.restore();
                break;
            }
            case Kind::sweepArc: {
                painter.save();
                painter.translate(shape.centre);
                // The turn is put on the painter, so both arc and gradient can start at angle 0.
                painter.rotate(degrees(shape.start));
                // Flipped, Qt's counter-clockwise angles (of the arc and of the
                // conical gradient alike) run clockwise on the screen.
                painter.scale(1, -1);
                // The gradient counts in full turns: a sweep of 3π/4 gives (2.356 + 0.06) / 6.283
                // ≈ 0.385, a little past the arc's end at 0.375. The arc thus fades in from
                // nothing at its tail to almost full opacity at its head.
                const double span = (shape.sweep + 0.06) / (2 * kPi);
                QConicalGradient gradient(QPointF(0, 0), 0);
                gradient.setColorAt(0, at(shape.color, 0));
                gradient.setColorAt(0.6 * span, at(shape.color, 0.25 * shape.opacity));
                gradient.setColorAt(0.985 * span, at(shape.color, shape.opacity));
                gradient.setColorAt(span, at(shape.color, shape.opacity));
                gradient.setColorAt(1, at(shape.color, shape.opacity));
                QPainterPath arc;
                const QRectF box = circleBox(QPointF(0, 0), shape.radius);
                arc.arcMoveTo(box, 0);
                arc.arcTo(box, 0, degrees(shape.sweep));
                // The cap must stay flat. A round one would reach back behind angle 0, where the
                // gradient wraps round to full opacity, and put a bright spot on the faint tail.
                painter.strokePath(arc, QPen(QBrush(gradient), shape.width, Qt::SolidLine, Qt::FlatCap));
                painter.restore();
                break;
            }
            case Kind::arc: {
                QPainterPath arc;
                const QRectF box = circleBox(shape.centre, shape.radius);
                // Qt counts angles counter-clockwise.
                arc.arcMoveTo(box, -degrees(shape.start));
                // The error arc's −117° becomes 117° for Qt, and its sweep of 54° becomes −54°,
                // which still runs clockwise over the top.
                arc.arcTo(box, -degrees(shape.start), -degrees(shape.sweep));
                painter.strokePath(arc, QPen(shape.color, shape.width, Qt::SolidLine, Qt::RoundCap));
                break;
            }
        }
    }
    painter.restore();
}

QRectF ConnectButtonPainter::bounds(qreal side) const {
    using Kind = ConnectRingShape::Kind;
    QRectF box;
    for (const ConnectRingShape& shape : shapes(side)) {
        // Half of a stroke lies outside its radius, while discs and glows end at theirs: a ring of
        // radius 87 and width 3 reaches 87 + 1.5 + 1 = 89.5.
        const bool stroked = shape.kind == Kind::ring || shape.kind == Kind::sweepArc || shape.kind == Kind::arc;
        // One pixel more for the antialiased edge.
        const qreal reach = shape.radius + (stroked ? shape.width / 2 : 0) + 1;
        // The box starts out null, and uniting a null rectangle with another gives the other, so
        // the first shape sets the box alone.
        box |= circleBox(shape.centre, reach);
    }
    return box;
}

// Values are compared exactly, so the smallest animation step asks for a repaint, even for a value
// the current status does not draw, such as the ripple while disconnected.
bool ConnectButtonPainter::shouldRepaint(const ConnectButtonPainter& old) const {
    const Inputs& o = old.m_in;
    return o.status != m_in.status || o.primaryColour != m_in.primaryColour || o.idleColour != m_in.idleColour ||
           o.rotation != m_in.rotation || o.ripple != m_in.ripple || o.breath != m_in.breath || o.burst != m_in.burst;
}
