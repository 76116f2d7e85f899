#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

// A marked control whose visible shape is smaller than its widget (one
// that paints beyond its box, such as glows and rings) tells the tour
// which part to point at.
class IntroTargetShape {
public:
    virtual ~IntroTargetShape() = default;
    // In the widget's own coordinates.
    virtual QRect introTargetRect() const = 0;
};

// The controls the intro tour points at, by their tour key ("intro_connect",
// "intro_node_picker" …). A screen marks the control it shows for a key; the
// tour looks the key up while it runs. Each key names at most one control:
// marking another one moves the key to it. The registry holds the controls
// through QPointer, so a control that goes away is no longer found.
class IntroTargets {
public:
    // The eleven keys of the tour, in the tour's order.
    static const QStringList& keys();

    // Gives `widget` the key (also as its object name).
    static void mark(QWidget* widget, const QString& key);
    // Takes the key away from `widget`; another control's key stays.
    static void unmark(QWidget* widget, const QString& key);
    // The control marked with `key` while it exists, else nullptr.
    static QWidget* find(const QString& key);
    // The part of `widget` the tour points at, in its own coordinates: its
    // IntroTargetShape's rectangle, else the whole widget.
    static QRect targetRect(const QWidget* widget);
};
