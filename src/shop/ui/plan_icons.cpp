/*
 * Picks a plan's icon from a fixed list by number and paints the tinted tile around an icon. The
 * same number and partner flag give the same icon each time, so nothing has to be stored.
 */
#include "shop/ui/plan_icons.h"

#include "core/ui/kit/app_palette.h"

#include <QPainter>

#include <array>

namespace {
constexpr double kTintOpacity = 0.12;

// Position decides which number gets which icon, so reordering or resizing either list changes the
// icons of existing plans.
constexpr std::array<AppIcon, 3> kPartnerIcons{{
    {0xea3f},  // military_tech
    {0xea23},  // emoji_events
    {0xe7af},  // workspace_premium
}};
constexpr std::array<AppIcon, 10> kMainIcons{{
    {0xe798},  // water_drop
    {0xea0b},  // bolt
    {0xe3e7},  // flash_on
    {0xe26b},  // bar_chart
    {0xe65f},  // auto_awesome
    {0xef55},  // local_fire_department
    {0xe8d0},  // stars
    {0xeb9b},  // rocket_launch
    {0xe7af},  // workspace_premium
    {0xead5},  // diamond
}};

// |n| mod size, also for the most negative n.
std::size_t indexOf(qint64 n, std::size_t size) {
    // Negating as unsigned avoids signed overflow. For -7 the magnitude is 7: entry 7 of the main
    // list, entry 1 of the partner list.
    const quint64 magnitude = n < 0 ? 0 - static_cast<quint64>(n) : static_cast<quint64>(n);
    return static_cast<std::size_t>(magnitude % size);
}
}  // namespace

AppIcon planIconFor(qint64 n, bool partner) {
    return partner ? kPartnerIcons[indexOf(n, kPartnerIcons.size())] : kMainIcons[indexOf(n, kMainIcons.size())];
}

void PlanIconTile::paint(QPainter& painter, const QRectF& box, AppIcon icon, const QColor& accent) {
    // Saved and restored because the painter belongs to the caller.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(accent, kTintOpacity));
    painter.drawRoundedRect(box, kRadius, kRadius);
    QRectF glyph(0, 0, kIconSize, kIconSize);
    glyph.moveCenter(box.center());
    AppIcons::paint(painter, glyph, icon, kIconSize, accent);
    painter.restore();
}
