#pragma once

#include <QWidget>

// Shows or hides an element that takes no space while hidden. An element
// without a parent yet is only hidden: showing it would make it a window of
// its own. Call again when it gets its parent (QEvent::ParentChange).
inline void showInPlace(QWidget* widget, bool shown) {
    if (widget->parentWidget())
        widget->setVisible(shown);
    else if (!shown)
        widget->hide();
}
