/*
 * Works out a keyboard focus order from where controls sit on screen instead of from the order
 * they were created in. The widget tree under a scope is walked for controls that accept Tab,
 * their boxes are mapped into the scope's coordinates, and the boxes are grouped into lines and
 * sorted. Moving the focus and finding the first text field both start from that list. It is
 * rebuilt on each call, so no state has to follow layout changes.
 */
#include "core/ui/kit/reading_focus_order.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace {
bool takesTabFocus(const QWidget* widget) {
    // A widget with a focus proxy hands its focus on, so listing it as well could give one focus
    // target two stops.
    return widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

void collect(QWidget* parent, QWidget* scope, const std::function<bool(const QWidget*)>& skip, QList<QWidget*>& found) {
    // Places come from the layouts: one still pending (a panel just made) is done now.
    if (QLayout* layout = parent->layout()) layout->activate();
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Visibility is asked relative to the scope, so this also works before the scope itself is
        // shown. Leaving out a widget here leaves out its whole subtree.
        if (!widget || widget->isWindow() || !widget->isVisibleTo(scope)) continue;
        if (skip && skip(widget)) continue;
        if (takesTabFocus(widget)) found.append(widget);
        collect(widget, scope, skip, found);
    }
}
}  // namespace

QList<QWidget*> ReadingFocusOrder::chain(QWidget* scope, const std::function<bool(const QWidget*)>& skip) {
    QList<QWidget*> found;
    collect(scope, scope, skip, found);
    struct Placed {
        QWidget* widget;
        QRect box;
    };
    QList<Placed> placed;
    for (QWidget* widget : std::as_const(found))
        placed.append({widget, QRect(widget->mapTo(scope, QPoint(0, 0)), widget->size())});
    // Ascending tops are what the line grouping below relies on: no later box starts above the
    // line's first one.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.box.top() < b.box.top(); });
    // Lines: a control joins the line when it overlaps the line's first
    // control by more than half of the smaller height.
    QList<Placed> ordered;
    for (qsizetype start = 0; start < placed.size();) {
        const QRect first = placed[start].box;
        qsizetype end = start + 1;
        while (end < placed.size()) {
            const QRect box = placed[end].box;
            // With a first box of top 0 and height 40 (bottom 39), a box of top 10 and height 20
            // overlaps by 20, and 40 > 20 keeps it in the line; one of top 30 and height 40
            // overlaps by 10, and 20 <= 40 ends it. Comparing with the first box only stops a
            // staircase of controls from merging into one line.
            const int overlap = std::min(first.bottom(), box.bottom()) - box.top() + 1;
            if (2 * overlap <= std::min(first.height(), box.height())) break;
            ++end;
        }
        std::stable_sort(placed.begin() + start, placed.begin() + end,
                         [](const Placed& a, const Placed& b) { return a.box.left() < b.box.left(); });
        ordered.append(placed.mid(start, end - start));
        start = end;
    }
    QList<QWidget*> widgets;
    for (const Placed& entry : std::as_const(ordered)) widgets.append(entry.widget);
    return widgets;
}

bool ReadingFocusOrder::move(QWidget* scope, bool next, const std::function<bool(const QWidget*)>& skip) {
    const QList<QWidget*> widgets = chain(scope, skip);
    if (widgets.isEmpty()) return false;
    QWidget* focused = QApplication::focusWidget();
    // A focus proxy's owner stands for the proxy.
    while (focused && focused->focusProxy()) focused = focused->focusProxy();
    const qsizetype at = widgets.indexOf(focused);
    qsizetype target;
    // Focus is nowhere or outside the chain: enter at the end the direction starts from.
    if (at < 0) {
        target = next ? 0 : widgets.size() - 1;
    } else {
        // Going back adds size - 1 instead of subtracting 1, so the index never turns negative:
        // from 0 of 3, (0 + 2) % 3 = 2.
        target = (at + (next ? 1 : widgets.size() - 1)) % widgets.size();
    }
    widgets[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ReadingFocusOrder::isTextField(const QWidget* widget) {
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    if (auto* rich = qobject_cast<const QTextEdit*>(widget)) return !rich->isReadOnly();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
    return false;
}

QWidget* ReadingFocusOrder::firstField(QWidget* scope) {
    for (QWidget* widget : chain(scope))
        if (isTextField(widget)) return widget;
    return nullptr;
}
