#pragma once

#include "core/ui/kit/app_icons.h"

#include <QColor>
#include <QRectF>

class QPainter;

// A plan's icon: entry |n| mod 3 of [military_tech, emoji_events,
// workspace_premium] with `partner`, else entry |n| mod 10 of [water_drop,
// bolt, flash_on, bar_chart, auto_awesome, local_fire_department, stars,
// rocket_launch, workspace_premium, diamond].
AppIcon planIconFor(qint64 n, bool partner);

// The plan icon tile, 40 × 40 with corner radius 10: the icon (20) in the
// accent colour on the accent at 12 %. An order's category tile is drawn
// the same way with the category's icon.
class PlanIconTile {
public:
    static constexpr int kSize = 40;
    static constexpr qreal kRadius = 10;
    static constexpr qreal kIconSize = 20;

    // The tile drawn into `box` (kSize square) of any painter.
    static void paint(QPainter& painter, const QRectF& box, AppIcon icon, const QColor& accent);
};
