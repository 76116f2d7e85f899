/*
 * Builds the content shown after a failed start: a controller holding the error and the retry
 * action, and one screen over it that fills the widget.
 */
#include "app/ui/bootstrap_failure_app.h"

#include "app/ui/bootstrap_failure_screen.h"

#include <QLocale>
#include <QVBoxLayout>

// The header declares the controller before the screen, so it exists when the screen's constructor
// takes it; both are children of this widget and are deleted with it.
BootstrapFailureApp::BootstrapFailureApp(std::exception_ptr error, BootstrapFailureController::RetryAction retryAction,
                                         QWidget* parent)
    : QWidget(parent),
      m_controller(new BootstrapFailureController(std::move(error), std::move(retryAction), this)),
      m_screen(new BootstrapFailureScreen(m_controller, this)) {
    setObjectName(QStringLiteral("BootstrapFailureApp"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
}

#include "moc_bootstrap_failure_app.cpp"
