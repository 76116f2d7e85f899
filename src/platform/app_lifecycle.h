#pragma once

#include "core/enum_text.h"

#include <QObject>

// Where the application stands towards the user: in front (resumed), in
// front without focus (inactive), out of sight (hidden), suspended (paused)
// or on its way out (detached).
VESK_ENUM(AppLifecycleState, "AppLifecycleState", resumed, inactive, hidden, paused, detached);

// The application's foreground and background changes as the services see
// them. The GUI layer (GuiAppLifecycle) derives them from the application
// state and the main window; tests install a fake. Registered under this type.
class AppLifecycle : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppLifecycleState state READ state NOTIFY stateChanged)
public:
    using QObject::QObject;

    virtual AppLifecycleState state() const = 0;

signals:
    // Fires only when the state really changes.
    void stateChanged(AppLifecycleState state);
};
