#pragma once

#include <QWidget>

// The short bar at the top of a sheet that may be dragged away: a drag
// downwards of at least kCloseDistance closes the sheet that holds it.
class SheetDragHandle : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 20;
    static constexpr qreal kBarWidth = 36;
    static constexpr qreal kBarHeight = 4;
    static constexpr qreal kCloseDistance = 48;

    explicit SheetDragHandle(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_dragging = false;
    qreal m_origin = 0;
};
