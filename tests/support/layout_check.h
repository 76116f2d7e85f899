#pragma once

// The layout check of the screen tests: walks the shown widgets of a window
// and reports what a person would see as broken, naming the widget (class,
// object name) and its text:
// - text shown cut: glyphs drawn outside the widget (or outside the clip it
//   paints with, or outside the parents that show it), or a line ending in
//   an ellipsis that its text does not have;
// - an interactive element that cannot be seen whole: partly outside the
//   window, outside a parent that cuts it, or outside the view of a scroll
//   area that cannot scroll to it; under a scroll bar; an area that scrolls
//   but hides its bar; a fixed-width button narrower than its label;
// - a widget drawn over a sibling's drawing without covering it (content
//   showing through, text on text); an opaque widget above another hides it
//   and is allowed, and so is the window's overlay;
// - a dialog, sheet or popup larger than the window;
// - a dialog or sheet whose primary action, or any action of its action row,
//   does not lie whole inside the window as it is, without scrolling;
// - a dialog or sheet on top that did not open with the focus in its first
//   text field when it has one.
// Nothing is scrolled or moved: what a scroll area could bring into view is
// worked out from its scroll range.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

enum class LayoutRule { textCut, outOfReach, overlap, tooLarge, actionOutOfView, focusNotInField };

struct LayoutFault {
    LayoutRule rule;
    // The widget at fault (for an overlap, the upper one) and the other one
    // of an overlap.
    QPointer<QWidget> widget;
    QPointer<QWidget> other;
    std::string message;
    // A text cut by an ellipsis its text does not have (not glyphs drawn outside).
    bool ellipsis = false;
};

// A widget class (and object name, when given) that a rule lets pass, it and
// the widgets inside it, with the reason in a comment beside it; with
// `ellipsisOnly` only a text that ends in an ellipsis passes (its glyphs must
// still lie inside).
struct LayoutAllowance {
    LayoutRule rule;
    const char* className;
    const char* objectName = nullptr;
    bool ellipsisOnly = false;
};

// A fault that a known defect causes in some screen states and that is being
// mended elsewhere: the states (a pattern for the screenshot's name), the
// rule, the widget class and the class of a widget it lies in (any when
// null), and the defect it belongs to.
struct PendingLayoutDefect {
    const char* state;
    LayoutRule rule;
    const char* className;
    const char* inside;
    const char* defect;
};

namespace layoutcheck {

// The intended cases every screen may show.
const QList<LayoutAllowance>& allowances();
// Faults of known defects, left out until the defect is mended.
const QList<PendingLayoutDefect>& pendingDefects();

// Every fault of the shown widgets of `window`, without the allowed ones.
QList<LayoutFault> findFaults(QWidget* window, const QList<LayoutAllowance>& allowed = allowances());

// The faults of the reach rules alone.
QList<LayoutFault> reachFaults(QWidget* window);

// Whether `widget` or a widget it lies in is a `className`.
bool liesIn(const QWidget* widget, const char* className);

// "text cut", "out of reach", "overlap", "too large", "action out of view",
// "focus not in its first field".
const char* ruleName(LayoutRule rule);
// "ClassName 'objectName'" followed by the widget's text, when it has one.
std::string describe(const QWidget* widget);

}  // namespace layoutcheck

// Fails the test once per fault of `window` that neither the allowances nor
// a pending defect of the state `where` lets pass; `where` names the state in
// the messages.
void expectSoundLayout(QWidget* window, const QString& where);
