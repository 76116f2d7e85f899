#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

struct Plan;

// The two opaque colours of a plan's card: `from` (the lighter) and `to`
// (the darker), which is the plan's accent colour on every shop screen.
struct CardGradient {
    QColor from;
    QColor to;

    // `from` at the box's top-left corner to `to` at its bottom-right, clamped.
    QLinearGradient toLinearGradient(const QRectF& box) const;

    bool operator==(const CardGradient&) const = default;
};

// Entry |n| mod 3 of the partner palette, else |n| mod 10 of the main one.
CardGradient cardGradientFor(qint64 n, bool partner);
// The plan's gradient: by its id, partner plans from the partner palette.
CardGradient planCardGradient(const Plan& plan);
