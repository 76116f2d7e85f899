#pragma once

#include "core/ui/kit/app_icons.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;
struct Plan;

// Entry |n| mod 3 of [military_tech, emoji_events, workspace_premium] for a
// partner plan, else |n| mod 10 of [water_drop, bolt, flash_on, bar_chart,
// auto_awesome, local_fire_department, stars, rocket_launch,
// workspace_premium, diamond].
AppIcon planIconFor(qint64 n, bool partner);
// The plan's icon, by its id and kind.
AppIcon planIcon(const Plan& plan);
// A feature item's icon by its name; an unknown name, and "", give
// check_circle_outline.
AppIcon featureIconFor(const QString& name);

// The plan icon tile: 40 × 40, corner radius 10, the icon (20) in the accent
// colour on the accent at 12 %.
class PlanIconTile : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 40;
    static constexpr qreal kRadius = 10;
    static constexpr qreal kIconSize = 20;

    PlanIconTile(AppIcon icon, QColor accent, QWidget* parent = nullptr);

    void setIcon(AppIcon icon, QColor accent);
    AppIcon icon() const { return m_icon; }
    const QColor& accent() const { return m_accent; }

    // The tile drawn into `box` (kSize square) of any painter.
    static void paint(QPainter& painter, const QRectF& box, AppIcon icon, const QColor& accent);

    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon m_icon;
    QColor m_accent;
};
