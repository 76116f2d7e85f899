#pragma once

#include <QObject>

#include <functional>

class QCoreApplication;

// The Linux stand-in of the application menu's Quit (Command-Q on macOS):
// Ctrl+Q in any window of the client ends it, as that menu entry ends a
// macOS application, whether or not the desktop shows a tray icon.
class QuitShortcut : public QObject {
    Q_OBJECT

public:
    using Quit = std::function<void()>;

    // Watches every key press of `application`; `quit` defaults to ending
    // its event loop.
    explicit QuitShortcut(QCoreApplication& application, Quit quit = {});
    ~QuitShortcut() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoreApplication& m_application;
    Quit m_quit;
};
