/*
 * Sends key presses straight to a window and to a text field inside it, and counts how often the
 * shortcut calls its quit function.
 */
#include "shell/quit_shortcut.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    int quits;
};

// Ctrl+Q in any window ends the client once; other keys, and the repeats of
// a held Ctrl+Q, do nothing.
TEST(QuitShortcutTest, CtrlQInAnyWidgetQuitsOnce) {
    const KeyCase cases[] = {
        {"ctrl+q", Qt::Key_Q, Qt::ControlModifier, false, 1},
        {"held ctrl+q repeats", Qt::Key_Q, Qt::ControlModifier, true, 0},
        {"plain q", Qt::Key_Q, Qt::NoModifier, false, 0},
        {"ctrl+shift+q", Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, false, 0},
        {"ctrl+w", Qt::Key_W, Qt::ControlModifier, false, 0},
    };
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    for (const KeyCase& c : cases) {
        // The field handles key presses of its own, so it shows that a text input does not swallow
        // the shortcut.
        for (QWidget* target : {static_cast<QWidget*>(&window), static_cast<QWidget*>(field)}) {
            int quits = 0;
            // Made anew for each press, as its callback holds a reference to this round's counter.
            QuitShortcut shortcut(*qApp, [&quits] { ++quits; });
            QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
            // Delivered before sendEvent returns, so the count can be checked at once and the
            // window need not be shown.
            QApplication::sendEvent(target, &press);
            EXPECT_EQ(quits, c.quits) << c.name << " on " << target->metaObject()->className();
        }
    }
}

}  // namespace
