#pragma once

#include <QMargins>
#include <QWidget>

// A card that floats at the bottom of the overlay (the toast, the snack
// bar). The widget is larger than the card by the room its shadow needs;
// the overlay places the card itself.
class OverlayCard : public QWidget {
public:
    using QWidget::QWidget;

    static constexpr int kMaxWidth = 420;
    static constexpr int kSideMargin = 16;
    static constexpr int kBottomGap = 32;
    static constexpr int kKeyboardGap = 16;

    virtual int cardHeightForWidth(int width) const = 0;
    virtual QMargins shadowMargins() const = 0;

    // The card's own box inside the widget.
    QRect cardRect() const { return rect().marginsRemoved(shadowMargins()); }
};
