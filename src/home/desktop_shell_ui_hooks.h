#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// How the desktop shell reaches the screen without knowing widgets: the
// close dialog's layer installs its presenter at start-up
// (installDesktopShellUi, src/home/ui/close_dialog.h); tests install their own.
class DesktopShellUi {
public:
    // True: keep running in the background; false: quit; none: dismissed.
    using CloseDialogPresenter = std::function<QCoro::Task<std::optional<bool>>()>;

    static void setCloseDialogPresenter(CloseDialogPresenter presenter);
    static void resetForTesting();

    // The close button's question; true at once without a presenter, as
    // without a screen to show it on.
    static QCoro::Task<std::optional<bool>> showCloseDialog();
};
