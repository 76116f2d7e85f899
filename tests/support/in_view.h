#pragma once

// Whether a person sees a widget whole where it is now, without scrolling:
// its box lies inside the window and inside every parent that would cut it
// (a scroll area's viewport among them).
#include "support/reachable_controls.h"

#include <QRect>
#include <QWidget>

inline bool isWhollyInView(const QWidget* widget, const QWidget* window) {
    if (!widget || !widget->isVisibleTo(window)) return false;
    const QRect box = reachable::inWindow(widget, window);
    return !box.isEmpty() && reachable::visibleArea(widget, window).contains(box);
}

// The widget's box in window coordinates, for failure messages.
inline std::string boxOf(const QWidget* widget, const QWidget* window) {
    const QRect box = reachable::inWindow(widget, window);
    return "(" + std::to_string(box.x()) + ", " + std::to_string(box.y()) + ") " + std::to_string(box.width()) + " x " +
           std::to_string(box.height());
}
