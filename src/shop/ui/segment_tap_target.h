#pragma once

#include "core/ui/kit/tappable_widget.h"

// A transparent, pill-shaped tap target laid over a part of a control that
// paints itself (a segment, a chip): it takes taps, Enter and Space, and
// draws only the hover and press ink and the focus ring.
class SegmentTapTarget : public TappableWidget {
    Q_OBJECT

public:
    explicit SegmentTapTarget(std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
};
