/*
 * Filters the events of the whole application and calls the quit function on the Quit shortcut.
 * The application is kept by reference and must outlive the filter, whose destructor unregisters
 * from it.
 */
#include "quit_shortcut.h"

#include "core/app_log.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

QuitShortcut::QuitShortcut(QCoreApplication& application, Quit quit)
    : m_application(application), m_quit(std::move(quit)) {
    if (!m_quit) m_quit = [] { QCoreApplication::quit(); };
    m_application.installEventFilter(this);
}

QuitShortcut::~QuitShortcut() {
    m_application.removeEventFilter(this);
}

bool QuitShortcut::eventFilter(QObject* watched, QEvent* event) {
    // Qt offers a key press to the native window object before the widget; counting widgets only
    // avoids quitting twice.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Q also where the desktop's key scheme names no Quit key.
    const bool quitKey = key->matches(QKeySequence::Quit) ||
                         (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier);
    // A held key repeats, and only its first press may quit.
    if (key->isAutoRepeat() || !quitKey) return false;
    AppLog::info(QStringLiteral("quit: the Quit shortcut"));
    m_quit();
    return true;
}

#include "moc_quit_shortcut.cpp"
