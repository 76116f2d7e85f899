#pragma once

// Whether a person can reach every control a window shows, and the
// geometry helpers the screen tests use to find where a widget can be seen.
#include "support/layout_check.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QWidget>

#include <string>

namespace reachable {

inline QRect inWindow(const QWidget* widget, const QWidget* window) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The part of the window in which `widget` can be seen: the window cut by
// each of its parents.
inline QRect visibleArea(const QWidget* widget, const QWidget* window) {
    QRect area = window->rect();
    for (const QWidget* parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget())
        area &= inWindow(parent, window);
    return area;
}

inline QScrollArea* scrollAreaOf(QWidget* widget) {
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(parent);
            area && area->widget() && area->widget()->isAncestorOf(widget))
            return area;
    return nullptr;
}

}  // namespace reachable

// The reach rules of the layout check (support/layout_check.h) for every
// shown control of `window`: each lies fully inside the window and inside
// every parent that would cut it, once the scroll area around it (if any)
// would have scrolled it into view; none lies under a scroll bar; a scroll
// area whose content does not fit shows its bar; and a button of fixed width
// has the width of its label. `where` names the case in the failure messages.
inline void expectControlsReachable(QWidget* window, const std::string& where) {
    for (const LayoutFault& fault : layoutcheck::reachFaults(window)) ADD_FAILURE() << where << ": " << fault.message;
}
