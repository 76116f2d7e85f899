#pragma once

#include "connection/connection_enums.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class SystemExtensionService;

// How the connection services reach the screen and the desktop without
// knowing widgets: the interface layer installs each presenter at start-up
// (installConnectionUi, src/connection/ui/); tests install their own. Without
// a presenter a question answers false, a dialog answers none and a link is
// only logged.
class ConnectionUi {
public:
    // A yes/no question (the shared question dialog): true when confirmed.
    using QuestionPresenter =
        std::function<QCoro::Task<bool>(QString title, QString message, std::optional<QString> confirmLabel)>;
    // Opens a URL in an external application; false when it could not.
    using UrlOpener = std::function<bool(const QString& url)>;
    // Shows the system-extension approval dialog; none when it closed without a result.
    using SysexDialogPresenter = std::function<QCoro::Task<std::optional<SysexGateOutcome>>(SystemExtensionService&)>;
    // Whether a window is up to show a dialog on.
    using ScreenCheck = std::function<bool()>;

    static void setQuestionPresenter(QuestionPresenter presenter);
    static void setUrlOpener(UrlOpener opener);
    static void setSysexDialogPresenter(SysexDialogPresenter presenter);
    static void setScreenCheck(ScreenCheck check);

    static QCoro::Task<bool> askQuestion(QString title, QString message, std::optional<QString> confirmLabel);
    static void openExternal(const QString& url);
    static QCoro::Task<std::optional<SysexGateOutcome>> showSysexDialog(SystemExtensionService& service);
    static bool hasScreen();

    // Forgets every presenter.
    static void resetForTesting();
};
