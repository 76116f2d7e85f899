/*
 * Picks a plan's colour pair from one of two fixed palettes by its number and builds the diagonal
 * gradient from it. The same number gives the same pair each time, so reordering or adding entries
 * recolours existing plans.
 */
#include "shop/ui/card_gradient.h"

#include <array>

namespace {
constexpr std::array<std::pair<QRgb, QRgb>, 3> kPartner{{
    {0xB8885A, 0x8A5E34},
    {0x9AA4AE, 0x6B7580},
    {0xC9A845, 0x8A7020},
}};
constexpr std::array<std::pair<QRgb, QRgb>, 10> kMain{{
    {0xC78A5A, 0xA86B3C},
    {0x6B8EAF, 0x4A6D8C},
    {0xC45D5D, 0x9B3A3A},
    {0x7BA67B, 0x4E7A4E},
    {0x9678B4, 0x6D4F8A},
    {0xB07A5C, 0x8A5A3E},
    {0x5C8FA8, 0x3D6E85},
    {0xAA6A7A, 0x854A5C},
    {0x7A9A6B, 0x5A7A4D},
    {0x8B7AAA, 0x635588},
}};

// |n| mod size, also for the most negative n.
std::size_t indexOf(qint64 n, std::size_t size) {
    // Negating in unsigned arithmetic avoids the signed overflow of the most negative n. -13
    // becomes 13, which is entry 3 of ten.
    const quint64 magnitude = n < 0 ? 0 - static_cast<quint64>(n) : static_cast<quint64>(n);
    return static_cast<std::size_t>(magnitude % size);
}
}  // namespace

QLinearGradient CardGradient::toLinearGradient(const QRectF& box) const {
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

CardGradient cardGradientFor(qint64 n, bool partner) {
    const auto& [from, to] = partner ? kPartner[indexOf(n, kPartner.size())] : kMain[indexOf(n, kMain.size())];
    return {QColor::fromRgb(from), QColor::fromRgb(to)};
}
