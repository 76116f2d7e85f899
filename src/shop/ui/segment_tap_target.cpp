/*
 * Hands the tap action to the base class and adds just the outline and the base's ink in the brand
 * colour.
 */
#include "shop/ui/segment_tap_target.h"

#include "core/ui/kit/app_palette.h"

#include <QPainter>

SegmentTapTarget::SegmentTapTarget(std::function<void()> onTap, QWidget* parent) : TappableWidget(parent) {
    setOnTap(std::move(onTap));
}

QPainterPath SegmentTapTarget::tapShape() const {
    QPainterPath path;
    // A radius of half the height makes both ends semicircles.
    path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return path;
}

void SegmentTapTarget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintInk(painter, AppPalette::of(this).brand);
}

#include "moc_segment_tap_target.cpp"
