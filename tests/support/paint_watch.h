#pragma once

// The paint events the application delivers while a watch lives: how many
// and where, in the coordinates of a window, so a test tells a repaint of
// an element's own rectangle from one of everything around it, and a still
// screen from one that keeps painting itself.

#include "support/event_wait.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <string>

// "x,y w×h", for failure messages.
inline std::string rectText(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

class PaintWatch : public QObject {
public:
    // Paints of widgets of `window`'s tree, their regions in its coordinates.
    explicit PaintWatch(QWidget* window) : m_window(window) { QApplication::instance()->installEventFilter(this); }
    ~PaintWatch() override { QApplication::instance()->removeEventFilter(this); }

    int paints() const { return m_paints; }
    // The most rectangles one paint's region held.
    int mostRects() const { return m_mostRects; }
    // The union of every painted region.
    const QRegion& region() const { return m_region; }
    // The paints `widget` itself received.
    int paintsOf(const QWidget* widget) const {
        int count = 0;
        for (const QObject* receiver : m_receivers)
            if (receiver == widget) ++count;
        return count;
    }
    void reset() {
        m_paints = 0;
        m_mostRects = 0;
        m_region = QRegion();
        m_receivers.clear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() || !m_window) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != m_window && !m_window->isAncestorOf(widget)) return false;
        ++m_paints;
        m_receivers.append(watched);
        m_mostRects = std::max(m_mostRects, static_cast<int>(static_cast<QPaintEvent*>(event)->region().rectCount()));
        m_region += static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(m_window, QPoint(0, 0)));
        return false;
    }

private:
    QPointer<QWidget> m_window;
    int m_paints = 0;
    int m_mostRects = 0;
    QRegion m_region;
    QList<const QObject*> m_receivers;
};

// Paints while nothing moves: after the paints already asked for, the
// screen is left to the event loop for a few turns without any time passing
// (no frame falls due), so every paint it makes then is one that an earlier
// paint asked for.
inline int paintsWhileStill(QWidget* window, int turns = 8) {
    for (int i = 0; i < 2; ++i) waitForEvents();
    PaintWatch watch(window);
    for (int i = 0; i < turns; ++i) waitForEvents();
    return watch.paints();
}
