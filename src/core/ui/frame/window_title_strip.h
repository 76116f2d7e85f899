#pragma once

#include <QWidget>

class WindowDragArea;

// The window's own top strip (the title bar is hidden): 28 high and
// transparent, 78 px kept free at the left for the window buttons, the rest
// a drag area.
class WindowTitleStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 28;
    static constexpr int kButtonsWidth = 78;

    explicit WindowTitleStrip(QWidget* parent = nullptr);

    WindowDragArea* dragArea() const { return m_dragArea; }

private:
    WindowDragArea* m_dragArea;
};
