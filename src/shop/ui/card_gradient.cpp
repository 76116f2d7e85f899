#include "shop/ui/card_gradient.h"

#include "shop/plan.h"

#include <cstdlib>

namespace {
struct Pair {
    QRgb from;
    QRgb to;
};

constexpr Pair kPartner[] = {
    {0xB8885A, 0x8A5E34},
    {0x9AA4AE, 0x6B7580},
    {0xC9A845, 0x8A7020},
};

constexpr Pair kMain[] = {
    {0xC78A5A, 0xA86B3C}, {0x6B8EAF, 0x4A6D8C}, {0xC45D5D, 0x9B3A3A}, {0x7BA67B, 0x4E7A4E}, {0x9678B4, 0x6D4F8A},
    {0xB07A5C, 0x8A5A3E}, {0x5C8FA8, 0x3D6E85}, {0xAA6A7A, 0x854A5C}, {0x7A9A6B, 0x5A7A4D}, {0x8B7AAA, 0x635588},
};

// |n| without overflowing on the smallest value.
quint64 magnitude(qint64 n) {
    return n < 0 ? quint64(0) - static_cast<quint64>(n) : static_cast<quint64>(n);
}
}  // namespace

QLinearGradient CardGradient::toLinearGradient(const QRectF& box) const {
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setSpread(QGradient::PadSpread);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

CardGradient cardGradientFor(qint64 n, bool partner) {
    const Pair& pair = partner ? kPartner[magnitude(n) % std::size(kPartner)] : kMain[magnitude(n) % std::size(kMain)];
    return CardGradient{QColor::fromRgb(pair.from), QColor::fromRgb(pair.to)};
}

CardGradient planCardGradient(const Plan& plan) {
    return cardGradientFor(plan.id, plan.kind == PlanKind::partner);
}
