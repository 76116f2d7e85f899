#pragma once

#include "support/ticket.h"
#include "support/ticket_message_runs.h"

#include <QWidget>

#include <memory>

// One item of the message list: the date line when a day starts, the
// author label (with the time for a run of one) above a run's first
// bubble, the bubble, and the time under the last bubble of a longer run.
// Staff sits on the left in the surface variant colour with a brand-tint
// outline, the user on the right in the brand colour with white text. A
// bubble is at most the window's width × 0.78 wide, within 220 … 560; its
// text (14 pt, line height 1.45) can be selected with the mouse and copied
// (Ctrl+C or the context menu; Ctrl+A selects the whole message).
class TicketMessageRow : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kBubbleShare = 0.78;
    static constexpr qreal kMinBubble = 220;
    static constexpr qreal kMaxBubble = 560;
    static constexpr qreal kPaddingX = 14;
    static constexpr qreal kPaddingY = 10;
    static constexpr qreal kSeparatorAbove = 16;
    static constexpr qreal kSeparatorBelow = 12;
    static constexpr qreal kRunGap = 12;
    static constexpr qreal kJoinGap = 2;
    static constexpr qreal kLabelGap = 4;

    TicketMessageRow(TicketMessage message, TicketMessageItem item, bool first, int windowWidth,
                     QWidget* parent = nullptr);
    ~TicketMessageRow() override;

    const TicketMessage& message() const { return m_message; }
    const TicketMessageItem& item() const { return m_item; }
    // The texts as drawn: the author label, the time (empty when none is shown).
    QString authorText() const;
    QString timeText() const;
    QString dateText() const;
    // The bubble's box in the row, and its corners.
    QRectF bubbleRect() const;
    TicketBubbleCorners corners() const;
    QString selectedText() const;
    void selectAll();

    // The widest a bubble gets in a window `windowWidth` wide.
    static qreal maxBubbleWidth(int windowWidth);
    static int heightFor(const TicketMessage& message, const TicketMessageItem& item, bool first, int rowWidth,
                         int windowWidth);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Geometry;
    const Geometry& geometry() const;
    int cursorAt(const QPointF& point) const;
    void copySelection() const;

    TicketMessage m_message;
    TicketMessageItem m_item;
    bool m_first;
    int m_windowWidth;
    int m_anchor = -1;
    int m_cursor = -1;
    mutable std::unique_ptr<Geometry> m_geometry;
};
