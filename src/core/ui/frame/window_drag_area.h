#pragma once

#include <QPointF>
#include <QWidget>

// Fills its space and takes every pointer event in it. A drag that starts
// here asks the window controller to move the window with the pointer; a
// double click runs toggleWindowMaximized (restores a maximised window,
// maximises any other).
class WindowDragArea : public QWidget {
    Q_OBJECT

public:
    // The distance a mouse must travel before a press becomes a drag.
    static constexpr qreal kPanSlop = 2;

    explicit WindowDragArea(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool m_armed = false;
    QPointF m_pressedAt;
};
