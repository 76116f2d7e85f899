/*
 * Takes the place of the current WindowController and puts the previous one back when destroyed,
 * so nested instances must end in reverse order. Operations that change a flag pass through
 * record() first, which adds their name to `calls`; size, centring, title bar and close prevention
 * are ignored and leave no entry.
 */
#pragma once

#include "platform/window_controller.h"

#include <QStringList>

#include <stdexcept>

// The window of the process as a set of flags: it keeps what it is asked
// (shown, hidden, minimised, maximised, destroyed), logs each operation and
// raises no event by itself. With `failing` set every operation throws.
class RecordingWindow final : public WindowController {
public:
    RecordingWindow() : m_previous(WindowController::instance()) { WindowController::setInstance(this); }
    ~RecordingWindow() override { WindowController::setInstance(m_previous); }

    void ensureInitialized() override { record("ensureInitialized"); }
    void setMinimumSize(const QSize&) override {}
    void setSize(const QSize&) override {}
    void center() override {}
    void setTitleBarStyle(TitleBarStyle, bool) override {}
    void setPreventClose(bool) override {}
    bool isPreventClose() const override { return true; }
    void hide() override {
        record("hide");
        shown = false;
    }
    bool isVisible() const override {
        if (failing) throw std::runtime_error("the window is gone");
        // Minimising leaves `shown` set, so after minimize() this is false, and show() alone does
        // not make it true again: restore() has to clear `minimized`.
        return shown && !minimized;
    }
    bool isMinimized() const override { return minimized; }
    void minimize() override {
        record("minimize");
        minimized = true;
    }
    void restore() override {
        record("restore");
        minimized = false;
    }
    void show() override {
        record("show");
        shown = true;
    }
    void focus() override { record("focus"); }
    void destroy() override {
        record("destroy");
        destroyed = true;
        shown = false;
    }
    bool isMaximized() const override { return maximized; }
    void maximize() override {
        record("maximize");
        maximized = true;
    }
    void unmaximize() override {
        record("unmaximize");
        maximized = false;
    }

    bool shown = true;
    bool minimized = false;
    bool maximized = false;
    bool destroyed = false;
    bool failing = false;
    QStringList calls;

private:
    void record(const char* operation) {
        // Throws before the name is logged and before the caller touches its flag, so a failed
        // operation leaves both `calls` and the state as they were.
        if (failing) throw std::runtime_error("the window is gone");
        calls << QString::fromLatin1(operation);
    }

    WindowController* m_previous;
};
