#pragma once

#include <QList>

#include <functional>

class QWidget;

// Tab and Backtab in reading order: the controls that take the keyboard
// focus inside a scope, line by line from the top and, within a line, from
// the left, whatever order they were made in. The window and the modal
// layers move their focus with it.
class ReadingFocusOrder {
public:
    // Descendants of `scope` that Tab may focus, in reading order; `skip`
    // leaves out a descendant and everything inside it.
    static QList<QWidget*> chain(QWidget* scope, const std::function<bool(const QWidget*)>& skip = {});
    // Focuses the control after (or before) the focused one in `scope`'s
    // chain, wrapping at the ends; false when the chain is empty.
    static bool move(QWidget* scope, bool next, const std::function<bool(const QWidget*)>& skip = {});
    // The first control of the chain that takes typed text (an editor that is
    // not read-only), or nullptr: where a form's focus goes when it opens.
    static QWidget* firstField(QWidget* scope);
    // Whether `widget` is such an editor.
    static bool isTextField(const QWidget* widget);
};
