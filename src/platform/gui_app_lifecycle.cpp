/*
 * Derives one lifecycle state from three sources: the quit flag, the main window and the
 * application state. Signals and an event filter merely trigger update(), which works the state
 * out afresh and emits a change if it differs from the stored one.
 */
#include "platform/gui_app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

GuiAppLifecycle::GuiAppLifecycle(QObject* parent) : AppLifecycle(parent) {
    // The cast yields null without a GUI application; then there is nothing to connect to.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            m_quitting = true;
            update();
        });
    }
    update();
}

void GuiAppLifecycle::setMainWindow(QWidget* window) {
    // Without this the former window would go on triggering updates.
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    if (m_window) m_window->installEventFilter(this);
    update();
}

bool GuiAppLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window.data()) {
        switch (event->type()) {
            // Minimising and restoring arrive as WindowStateChange, not as Show or Hide.
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::WindowStateChange:
                update();
                break;
            default:
                break;
        }
    }
    // The event is watched, not consumed, so the window still handles it.
    return AppLifecycle::eventFilter(watched, event);
}

void GuiAppLifecycle::update() {
    AppLifecycleState next = AppLifecycleState::resumed;
    // The order sets the precedence: quitting beats the window, and the window beats the
    // application state. A minimised window is thus hidden even while the application counts as
    // active. The flag is never reset, so detached stays.
    if (m_quitting) {
        next = AppLifecycleState::detached;
    } else if (m_window && (!m_window->isVisible() || m_window->isMinimized())) {
        next = AppLifecycleState::hidden;
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        switch (QGuiApplication::applicationState()) {
            case Qt::ApplicationActive:
                next = AppLifecycleState::resumed;
                break;
            case Qt::ApplicationInactive:
                next = AppLifecycleState::inactive;
                break;
            case Qt::ApplicationHidden:
                next = AppLifecycleState::hidden;
                break;
            case Qt::ApplicationSuspended:
                next = AppLifecycleState::paused;
                break;
        }
    }
    // Several triggers may report the same change; listeners hear of it once.
    if (next == m_state) return;
    m_state = next;
    emit stateChanged(m_state);
}

#include "moc_gui_app_lifecycle.cpp"
