#pragma once

#include "connection/connection_enums.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>

class QPainter;

// One primitive of the connect ring. Angles are in radians, measured from
// the positive x axis, positive clockwise on the screen.
struct ConnectRingShape {
    enum class Kind {
        // A circle stroked `width` wide.
        ring,
        // A filled circle.
        disc,
        // A filled circle with a radial gradient from `color` (inside 40 % of
        // the radius) to its transparent form at the rim.
        glow,
        // `SweepArc`: an arc from `start` over `sweep`, stroked 3 wide with
        // flat ends, with a sweep gradient fading in towards its head at `opacity`.
        sweepArc,
        // A plain arc from `start` over `sweep` with rounded ends.
        arc,
    };

    Kind kind = Kind::ring;
    QPointF centre;
    qreal radius = 0;
    qreal width = 0;
    QColor color;
    qreal start = 0;
    qreal sweep = 0;
    qreal opacity = 1;
};

// The animated rings around the connect button's face: a breathing halo and
// glow while disconnected, a rotating arc while connecting or disconnecting,
// two ripples and a one-time burst ring while connected, a short fixed arc
// on error. Made anew on every animation frame by the connect button, which
// owns the animations; it keeps no state between frames.
class ConnectButtonPainter {
public:
    struct Inputs {
        VpnStatus status = VpnStatus::disconnected;
        QColor primaryColour;
        QColor idleColour;
        // The face diameter over the painted square's side (0.78 for the button).
        double coreFraction = 0.78;
        double rotation = 0;
        double ripple = 0;
        // Already eased by the owner.
        double breath = 0;
        double burst = 0;
    };

    explicit ConnectButtonPainter(Inputs inputs) : m_in(std::move(inputs)) {}

    const Inputs& inputs() const { return m_in; }
    // What paint() draws on a square of side `side`, in drawing order.
    QList<ConnectRingShape> shapes(qreal side) const;
    void paint(QPainter& painter, qreal side) const;
    // The box paint() reaches on a square of side `side`, with its
    // antialiased edges: a frame need repaint no more than this box and the
    // one of the frame before.
    QRectF bounds(qreal side) const;
    // Every input but the core fraction decides.
    bool shouldRepaint(const ConnectButtonPainter& old) const;

private:
    Inputs m_in;
};
