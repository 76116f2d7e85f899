#pragma once

#include "platform/app_lifecycle.h"

#include <QPointer>

class QWidget;

// The lifecycle of a desktop application: the main window minimised or
// hidden counts as hidden, otherwise the application state decides
// (active → resumed, inactive → inactive, hidden → hidden, suspended →
// paused); the quit of the application makes it detached for good.
class GuiAppLifecycle final : public AppLifecycle {
    Q_OBJECT
public:
    explicit GuiAppLifecycle(QObject* parent = nullptr);

    AppLifecycleState state() const override { return m_state; }
    // Follows this window's visibility from now on; nullptr stops it.
    void setMainWindow(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QPointer<QWidget> m_window;
    AppLifecycleState m_state = AppLifecycleState::resumed;
    bool m_quitting = false;
};
