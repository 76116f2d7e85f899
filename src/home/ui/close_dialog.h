#pragma once

#include <QCoro/QCoroTask>

#include <optional>

// The window close button's question over the app's root overlay: keep the
// client running in the background (true, the full-width button), quit
// (false, the text button below it), or none when dismissed. True at once
// when no window is up to show it on.
QCoro::Task<std::optional<bool>> showCloseDialog();

// Makes showCloseDialog the desktop shell's close dialog.
void installDesktopShellUi();
