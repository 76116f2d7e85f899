#pragma once

#include <QSize>

#include <vector>

class WindowListener;

// The desktop window of the client as the platform lets it be handled: its
// sizes and place, its title bar, whether closing it is intercepted, and
// hiding it. The entry point installs the window of the process.
class WindowController {
public:
    enum class TitleBarStyle { normal, hidden };

    WindowController() = default;
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;
    virtual ~WindowController();

    // The window of the process; nullptr while none is installed.
    static WindowController* instance();
    static void setInstance(WindowController* controller);

    virtual void ensureInitialized() = 0;
    // Logical pixels: the toolkit applies the display's device pixel ratio.
    virtual void setMinimumSize(const QSize& size) = 0;
    virtual void setSize(const QSize& size) = 0;
    // Centres the window on the display it is on.
    virtual void center() = 0;
    virtual void setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) = 0;
    // While on, closing the window is only reported, never done.
    virtual void setPreventClose(bool prevent) = 0;
    virtual bool isPreventClose() const = 0;
    virtual void hide() = 0;
    // A minimised window counts as not visible, as on macOS.
    virtual bool isVisible() const = 0;

    // The desktop shell shows, restores and ends the window through these.
    // A controller that cannot answers false and does nothing.
    virtual bool isMinimized() const { return false; }
    virtual void minimize() {}
    // Out of the minimised state, into the one it had before.
    virtual void restore() {}
    // Shows the window and makes it the active one.
    virtual void show() {}
    virtual void focus() {}
    // Closes the window for good (closing is not intercepted for it) and
    // ends the event loop: the client quits.
    virtual void destroy() {}

    // The app's own title strip moves and maximises the window through
    // these. A controller that cannot answers false and does nothing.
    virtual bool isMaximized() const { return false; }
    virtual void maximize() {}
    virtual void unmaximize() {}
    // Lets the window follow the pointer while its button is held (a press
    // must be going on); false when the platform does not move it.
    virtual bool startDragging() { return false; }

    // Listeners of the window's events; adding one twice keeps one entry.
    void addListener(WindowListener* listener);
    void removeListener(WindowListener* listener);
    bool hasListener(const WindowListener* listener) const;

    // The platform's window reports its events through these. A listener
    // removed while an event is delivered hears no more of it.
    void notifyClose();
    void notifyFocus();
    void notifyMinimize();
    void notifyRestore();

private:
    void notify(void (WindowListener::*event)());

    std::vector<WindowListener*> m_listeners;
};

// The title strip's double click: unmaximises the window of the process when
// it is maximised, maximises it otherwise; nothing without a window.
void toggleWindowMaximized();
