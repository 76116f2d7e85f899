/*
 * Keeps the process-wide pointer to the current window controller and passes the platform window's
 * events on to the registered listeners. Each public notify method hands one WindowListener
 * callback to the private notify, which calls it on the listeners in the order they were added.
 * Listeners are held as raw pointers and not owned, so one that is destroyed while still
 * registered would be called through a dangling pointer.
 */
#include "platform/window_controller.h"

#include "platform/window_listener.h"

#include <algorithm>

namespace {
WindowController* g_controller = nullptr;
}  // namespace

WindowController::~WindowController() {
    // Cleared only while it still points at this object, so destroying a replaced controller
    // leaves its successor installed.
    if (g_controller == this) g_controller = nullptr;
}

WindowController* WindowController::instance() {
    return g_controller;
}

void WindowController::setInstance(WindowController* controller) {
    g_controller = controller;
}

void WindowController::addListener(WindowListener* listener) {
    if (!listener || hasListener(listener)) return;
    m_listeners.push_back(listener);
}

void WindowController::removeListener(WindowListener* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

bool WindowController::hasListener(const WindowListener* listener) const {
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void WindowController::notifyClose() {
    notify(&WindowListener::onWindowClose);
}

void WindowController::notifyFocus() {
    notify(&WindowListener::onWindowFocus);
}

void WindowController::notifyMinimize() {
    notify(&WindowListener::onWindowMinimize);
}

void WindowController::notifyRestore() {
    notify(&WindowListener::onWindowRestore);
}

void WindowController::notify(void (WindowListener::*event)()) {
    // A listener may remove itself or another one while it hears the event.
    const std::vector<WindowListener*> listeners = m_listeners;
    // The list is asked again before each call because the copy can still hold a pointer that an
    // earlier callback removed. A listener added during delivery is not in the copy and first
    // hears the next event.
    for (WindowListener* listener : listeners)
        if (hasListener(listener)) (listener->*event)();
}

void toggleWindowMaximized() {
    WindowController* controller = WindowController::instance();
    if (!controller) return;
    if (controller->isMaximized())
        controller->unmaximize();
    else
        controller->maximize();
}
