#pragma once

#include <QScrollBar>

class QAbstractScrollArea;

// The kit's scroll bar: a thin rounded handle in the secondary text colour
// on no groove, with no arrow buttons, darker while hovered or dragged. It
// draws and handles the pointer itself, so it looks the same on every
// platform style and in both themes. Every scrolling area of the client
// takes it through install().
class AppScrollBar : public QScrollBar {
    Q_OBJECT

public:
    // The bar's breadth, which the scroll area keeps free beside its view.
    static constexpr int kThickness = 10;
    static constexpr qreal kHandleBreadth = 6;
    static constexpr qreal kHoverBreadth = 8;
    static constexpr qreal kMinHandleLength = 28;
    static constexpr qreal kInset = 2;
    static constexpr double kHandleOpacity = 0.7;
    static constexpr double kActiveOpacity = 0.9;

    explicit AppScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Gives `area` a kit bar in both directions.
    static void install(QAbstractScrollArea* area);

    // The handle in widget coordinates; empty when there is nothing to scroll.
    QRectF handleRect() const;
    // The handle's colour now.
    QColor handleColor() const;
    bool isDragging() const { return m_dragging; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    qreal along(const QPointF& point) const;
    qreal trackLength() const;
    qreal handleLength() const;
    int valueAt(qreal handleStart) const;

    bool m_dragging = false;
    bool m_hovered = false;
    qreal m_grabOffset = 0;
};
