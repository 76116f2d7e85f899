#include "quit_shortcut.h"

#include "core/app_log.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "home/desktop_shell_controller.h"
#include "platform/window_controller.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace {

// As the tray's Quit: the tunnel goes down first, then the window is
// destroyed, which ends the event loop. The toolkit's own quit would first
// ask every window to close, and the client's window refuses that close
// (its close button asks or hides instead), so the quit would be dropped.
void quitAsTheTrayDoes() {
    if (auto* shell = ServiceRegistry::instance().find<DesktopShellController>()) {
        fireAndForget(shell->onTrayMenuAction(QStringLiteral("quit")));
    } else if (WindowController* window = WindowController::instance()) {
        window->destroy();
    } else {
        QCoreApplication::exit(0);
    }
}

}  // namespace

QuitShortcut::QuitShortcut(QCoreApplication& application, Quit quit)
    : m_application(application), m_quit(std::move(quit)) {
    if (!m_quit) m_quit = quitAsTheTrayDoes;
    m_application.installEventFilter(this);
}

QuitShortcut::~QuitShortcut() {
    m_application.removeEventFilter(this);
}

bool QuitShortcut::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Q also where the desktop's key scheme names no Quit key.
    const bool quitKey =
        key->matches(QKeySequence::Quit) || (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier);
    if (key->isAutoRepeat() || !quitKey) return false;
    AppLog::info(QStringLiteral("quit: the Quit shortcut"));
    m_quit();
    return true;
}

#include "moc_quit_shortcut.cpp"
