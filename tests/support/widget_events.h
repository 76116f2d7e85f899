#pragma once

// Pointer and key input for widget tests, delivered straight to a widget
// (no window manager, no real cursor) the way Qt delivers it.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton) {
    const QPointF global = widget->mapToGlobal(at);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, at, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Press and release at `at` (the centre by default): a tap.
inline void click(QWidget* widget, std::optional<QPointF> at = std::nullopt) {
    const QPointF point = at.value_or(QRectF(widget->rect()).center());
    QPointer<QWidget> target(widget);
    sendMouse(widget, QEvent::MouseButtonPress, point);
    // The press may already have removed the widget.
    if (target) sendMouse(widget, QEvent::MouseButtonRelease, point, Qt::NoButton);
}

// A click on whatever widget of `window` lies at `at` (window coordinates),
// as the window system would deliver it.
inline void clickAt(QWidget* window, QPoint at) {
    QWidget* target = window->childAt(at);
    if (!target) target = window;
    click(target, QPointF(target->mapFrom(window, at)));
}

// The pointer comes over the widget (at its centre).
inline void hover(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    QEnterEvent event(at, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

inline void drag(QWidget* widget, QPointF from, QPointF to, int steps = 8) {
    sendMouse(widget, QEvent::MouseButtonPress, from);
    for (int i = 1; i <= steps; ++i)
        sendMouse(widget, QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

inline void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

// A key that also types a text (the space bar, Enter), as a keyboard sends it.
inline void typeKey(QWidget* widget, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Types `text` one character at a time, as key presses carrying the text.
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &release);
    }
}

inline void wheel(QWidget* widget, QPointF at, QPoint pixelDelta, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
    QWheelEvent event(at, widget->mapToGlobal(at), pixelDelta, pixelDelta * 2, Qt::NoButton, Qt::NoModifier, phase,
                      false);
    QApplication::sendEvent(widget, &event);
}
