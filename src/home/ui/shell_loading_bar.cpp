/*
 * Shows the controller's busy state at construction, then follows each busyChanged signal through
 * setBusy.
 */
#include "home/ui/shell_loading_bar.h"

#include "home/home_controller.h"

ShellLoadingBar::ShellLoadingBar(HomeController& home, QWidget* parent) : ShellHighlightFrame(parent) {
    setBusy(home.busy());
    connect(&home, &HomeController::busyChanged, this, &ShellLoadingBar::setBusy);
}

#include "moc_shell_loading_bar.cpp"
