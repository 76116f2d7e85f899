#pragma once

#include "app/bootstrap_failure_controller.h"

#include <QWidget>

#include <exception>

class BootstrapFailureScreen;

// What the window runs when the start failed: a stand-alone app (not the
// app root) with the built-in themes following the system, the toolkit's
// texts in en_US, and the failure screen as its one screen.
class BootstrapFailureApp : public QWidget {
    Q_OBJECT

public:
    BootstrapFailureApp(std::exception_ptr error, BootstrapFailureController::RetryAction retryAction,
                        QWidget* parent = nullptr);

    BootstrapFailureController* controller() const { return m_controller; }
    BootstrapFailureScreen* screen() const { return m_screen; }

private:
    BootstrapFailureController* m_controller;
    BootstrapFailureScreen* m_screen;
};
