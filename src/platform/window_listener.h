#pragma once

// Hears what happens to the main window: the user asks to close it, it gains
// the focus, it is minimised, it is restored from the minimised state.
// Listeners add themselves to the window controller and remove themselves
// before they go away.
class WindowListener {
public:
    virtual ~WindowListener() = default;

    virtual void onWindowClose() {}
    virtual void onWindowFocus() {}
    virtual void onWindowMinimize() {}
    virtual void onWindowRestore() {}
};
