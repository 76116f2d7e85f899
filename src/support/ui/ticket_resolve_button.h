#pragma once

#include "core/ui/kit/tappable_widget.h"

#include <functional>

// The conversation's resolve action: a small rounded button in the error
// colour (10 % fill) with a check-circle icon and "tickets.resolve"
// (13 pt semibold).
class TicketResolveButton : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 32;
    static constexpr qreal kRadius = 10;
    static constexpr qreal kPaddingX = 10;
    static constexpr qreal kIcon = 16;
    static constexpr qreal kGap = 5;

    explicit TicketResolveButton(std::function<void()> onTap, QWidget* parent = nullptr);

    QString text() const;
    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};
