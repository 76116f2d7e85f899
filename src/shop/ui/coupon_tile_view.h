#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "shop/ui/coupon_tile.h"

#include <functional>

// One coupon or gift card of the list as a card: its icon on a tinted
// square, the title over the code and detail, and at the right the amount
// over the state. The accent is the brand colour while the item is
// available, else the secondary text colour; an item that is not
// available is drawn at 55 % opacity. A tap runs the action.
class CouponTileView : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 76;
    static constexpr qreal kRadius = 12;
    static constexpr qreal kUnavailableOpacity = 0.55;

    CouponTileView(CouponTile tile, std::function<void()> onTap, QWidget* parent = nullptr);

    const CouponTile& tile() const { return m_tile; }
    // The opacity the tile is drawn at.
    qreal drawnOpacity() const { return m_tile.isAvailable() ? 1.0 : kUnavailableOpacity; }

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    CouponTile m_tile;
};
