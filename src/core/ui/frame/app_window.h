#pragma once

#include "core/ui/kit/app_theme.h"
#include "platform/window_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class OverlayHost;

// The one window of the client. It runs one app at a time (the app root, or
// the bootstrap failure app in its place) under the shared overlay, holds
// its first frame until the start releases it, reports the end of each drawn
// frame, and answers the platform's window controller.
class AppWindow : public QWidget {
    Q_OBJECT

public:
    explicit AppWindow(QWidget* parent = nullptr);
    ~AppWindow() override;

    // The window as the platform layer handles it.
    WindowController& controller();

    // While held the window is not shown, whoever asks; releasing shows it.
    void holdFirstFrame();
    void releaseFirstFrame();
    bool isFirstFrameHeld() const { return m_holdFirstFrame; }

    // Makes `app` the window's content with its title and theme. The app
    // shown before is hidden now and deleted on a later turn, so code of it
    // that is still running (a retry button's handler) finishes first.
    void runApp(QWidget* app, const QString& title, const AppTheme& theme);
    QWidget* app() const { return m_app; }

    // Runs `callback` once, right after the window's next drawn frame (a
    // shown window is asked to draw one).
    void addPostFrameCallback(std::function<void()> callback);
    // Frames drawn since the window was made.
    quint64 frameCount() const { return m_frameCount; }

    WindowController::TitleBarStyle titleBarStyle() const { return m_titleBarStyle; }
    bool windowButtonsVisible() const { return m_windowButtonsVisible; }
    bool isPreventClose() const { return m_preventClose; }

signals:
    // The user asked to close the window while closing is intercepted.
    void closeRequested();

public:
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Controller;
    friend class Controller;

    void watchFrames();
    void frameStarting();
    void frameDrawn();

    std::unique_ptr<Controller> m_controller;
    QPointer<QWidget> m_app;
    OverlayHost* m_overlay = nullptr;
    bool m_holdFirstFrame = false;
    bool m_showWhenReleased = false;
    bool m_preventClose = false;
    bool m_watchingFrames = false;
    bool m_frameEndPosted = false;
    WindowController::TitleBarStyle m_titleBarStyle = WindowController::TitleBarStyle::normal;
    bool m_windowButtonsVisible = true;
    std::vector<std::function<void()>> m_postFrame;
    quint64 m_frameCount = 0;
};
