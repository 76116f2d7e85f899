#pragma once

#include <QObject>

class QPainter;
class QPainterPath;
class QWidget;

// The keyboard focus ring of the kit's controls: a 2 px ring in the
// palette's focus colour (brand) along the control's shape, with a thin
// surface-coloured line inside it so that it stands out on a brand-filled
// control too. It shows while the focused control was reached with the
// keyboard: an app-wide filter notes whether the last input was a key or a
// pointer press, as a browser's focus-visible does.
class FocusRing : public QObject {
    Q_OBJECT

public:
    static constexpr qreal kWidth = 2;
    static constexpr qreal kInnerWidth = 1.5;

    // Installs the input filter on the application (once).
    static void ensureInstalled();
    // Whether the last input was the keyboard.
    static bool keyboardActive();
    // Tests set the input mode directly.
    static void setKeyboardActiveForTesting(bool active);
    // Whether `widget` shows its ring now: focused and reached by keyboard.
    static bool shows(const QWidget* widget);
    // Paints the ring inside `shape` (widget coordinates).
    static void paint(QPainter& painter, const QPainterPath& shape, const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FocusRing() = default;
    static FocusRing& instance();
    void setKeyboard(bool keyboard);

    bool m_keyboard = false;
};
