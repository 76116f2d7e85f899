#pragma once

#include "core/ui/kit/app_icons.h"

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

class QPainter;

// How the shop's screens show a plan: its two colours and its icon, both
// chosen by the plan id, and the icon tile.
// A plan's two colours: `from` (lighter, top-left) and `to` (darker,
// bottom-right). `to` is the plan's accent on every shop screen.
struct CardGradient {
    QColor from;
    QColor to;

    // `from` at the top-left corner of `box`, `to` at its bottom-right, clamped.
    QLinearGradient toLinearGradient(const QRectF& box) const;

    bool operator==(const CardGradient&) const = default;
};

// Entry |n| mod 3 of the partner palette with `partner`, else entry |n| mod
// 10 of the main palette.
CardGradient cardGradientFor(qint64 n, bool partner);

// A plan's icon: entry |n| mod 3 of [military_tech, emoji_events,
// workspace_premium] with `partner`, else entry |n| mod 10 of [water_drop,
// bolt, flash_on, bar_chart, auto_awesome, local_fire_department, stars,
// rocket_launch, workspace_premium, diamond].
AppIcon planIconFor(qint64 n, bool partner);

// The shop's icon tile, 40 × 40 with corner radius 10: the icon (20) in
// `color` on `color` at 12 %. The plan icon tile takes the plan's icon and
// accent; an order's category tile takes the category's icon.
struct IconTile {
    static constexpr qreal kSize = 40;
    static constexpr qreal kRadius = 10;
    static constexpr qreal kIconSize = 20;
    static constexpr double kTintOpacity = 0.12;

    // Paints the tile at `topLeft`.
    static void paint(QPainter& painter, const QPointF& topLeft, AppIcon icon, const QColor& color);
};
