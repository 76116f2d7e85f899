#pragma once

// Checks that a person can reach every control a window shows: each one
// lies fully inside the window and inside every parent that would cut it,
// once the scroll area around it (if any) has scrolled it into view; none
// lies under a scroll bar; a scroll area whose content does not fit shows
// its bar; and a button of fixed width has the width of its text.
#include "core/ui/kit/action_button.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/tappable_widget.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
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

inline std::string describe(const QWidget* widget) {
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (auto* button = qobject_cast<const ActionButton*>(widget))
        text += QStringLiteral(" '") + button->label() + u'\'';
    return text.toStdString();
}

}  // namespace reachable

// The checks above for every shown control of `window`; `where` names the
// case in the failure messages.
inline void expectControlsReachable(QWidget* window, const std::string& where) {
    using namespace reachable;
    QList<QWidget*> controls;
    for (TappableWidget* tappable : window->findChildren<TappableWidget*>())
        if (tappable->isVisibleTo(window) && tappable->isTapEnabled()) controls << tappable;
    for (AppTextField* field : window->findChildren<AppTextField*>())
        if (field->isVisibleTo(window)) controls << field;
    QList<QScrollBar*> bars;
    for (QScrollBar* bar : window->findChildren<QScrollBar*>())
        if (bar->isVisibleTo(window)) bars << bar;

    for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisibleTo(window)) continue;
        QScrollBar* bar = area->verticalScrollBar();
        if (bar->maximum() > bar->minimum()) {
            EXPECT_TRUE(bar->isVisibleTo(window)) << where << ": a scrolling area hides its scroll bar";
        }
    }
    for (QWidget* control : controls) {
        if (QScrollArea* area = scrollAreaOf(control)) {
            area->ensureWidgetVisible(control, 0, 0);
            QCoreApplication::processEvents();
        }
        const QRect box = inWindow(control, window);
        const QRect area = visibleArea(control, window);
        EXPECT_TRUE(area.contains(box)) << where << ": " << describe(control) << " at (" << box.x() << ", " << box.y()
                                        << ") " << box.width() << " x " << box.height()
                                        << " lies outside the visible area (" << area.x() << ", " << area.y() << ") "
                                        << area.width() << " x " << area.height();
        for (const QScrollBar* bar : std::as_const(bars))
            EXPECT_FALSE(inWindow(bar, window).intersects(box))
                << where << ": " << describe(control) << " lies under a scroll bar";
        if (auto* button = qobject_cast<ActionButton*>(control);
            button && button->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed) {
            EXPECT_GE(button->width(), button->sizeHint().width())
                << where << ": " << describe(control) << " is narrower than its text";
        }
    }
}
