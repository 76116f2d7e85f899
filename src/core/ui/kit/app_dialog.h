#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What a question dialog shows besides its title.
struct AppDialogOptions {
    std::optional<QString> message{};
    // Shown instead of the message; the dialog takes it over.
    QWidget* content = nullptr;
    // The translation of "common.ok" when none.
    std::optional<QString> confirmLabel{};
    // The translation of "common.cancel" when none.
    std::optional<QString> cancelLabel{};
    bool destructive = false;
    // Run when confirmed; the dialog closes with true when it succeeds.
    std::function<QCoro::Task<>()> confirmAction{};
};

// Asks a yes/no question over the app's root overlay and answers true when
// confirmed, false when cancelled or dismissed, and false at once when no
// window is up. Without a confirm action a tap beside the dialog dismisses
// it; with one it does not.
QCoro::Task<bool> showAppDialog(QString title, AppDialogOptions options = {});

// The same question when dismissing it means something of its own: true
// when confirmed, false when the cancel control was chosen, none when
// dismissed (a tap beside it, Escape) and at once without a window. The
// options' confirm action is not used.
QCoro::Task<std::optional<bool>> showAppChoiceDialog(QString title, AppDialogOptions options = {});

// A message with one button (the translation of "common.ok" by default)
// that only the button closes; completes when closed. Nothing without a window.
QCoro::Task<> showAlertDialog(QString title, QString message, std::optional<QString> buttonLabel = std::nullopt);

// Closes the shown snack bar; without one, closes the top dialog or sheet.
void closeDialog();
