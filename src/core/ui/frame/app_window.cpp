/*
 * Hosts one app widget at a time under an overlay and turns the platform window's paint activity
 * into frame notifications. Showing passes through setVisible, which can withhold the show until
 * releaseFirstFrame and otherwise starts the frame watching first. Expose and update events reach
 * frameStarting, which queues a single frameDrawn; that counts the frame and runs the callbacks
 * gathered by addPostFrameCallback. The nested controller turns window commands into widget calls
 * and writes the window's flags directly, while the window's event handlers report focus,
 * minimize, restore and close requests back through it.
 */
#include "core/ui/frame/app_window.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/reading_focus_order.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <QWindowStateChangeEvent>

// Keeps a plain reference to the window; the window owns this object through m_controller, so the
// reference holds for the controller's whole life.
class AppWindow::Controller final : public WindowController {
public:
    explicit Controller(AppWindow& window) : m_window(window) {}

    void ensureInitialized() override { m_window.watchFrames(); }
    void setMinimumSize(const QSize& size) override { m_window.setMinimumSize(size); }
    void setSize(const QSize& size) override { m_window.resize(size); }
    void center() override {
        const QScreen* screen = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        // Centred in the available area, which leaves out panels and docks. An 800x600 window on
        // an available 1920x1040 area at the origin gets its top left at (560, 220).
        QRect frame(QPoint(), m_window.size());
        frame.moveCenter(screen->availableGeometry().center());
        m_window.move(frame.topLeft());
    }
    // A Linux window keeps the system's title bar: without it the window
    // buttons go too. The style is kept for the window frame to read.
    void setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) override {
        m_window.m_titleBarStyle = style;
        m_window.m_windowButtonsVisible = windowButtonsVisible;
    }
    void setPreventClose(bool prevent) override { m_window.m_preventClose = prevent; }
    bool isPreventClose() const override { return m_window.m_preventClose; }
    void hide() override { m_window.hide(); }
    // Qt still calls a minimized window visible, so that state is excluded by hand.
    bool isVisible() const override { return m_window.isVisible() && !m_window.isMinimized(); }
    bool isMinimized() const override { return m_window.isMinimized(); }
    void minimize() override { m_window.showMinimized(); }
    // Clears the minimized bit alone, so a window that was maximized before comes back maximized.
    void restore() override { m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized); }
    void show() override {
        m_window.show();
        focus();
    }
    void focus() override {
        m_window.raise();
        m_window.activateWindow();
    }
    // The close is the client's own: it is not reported as a close request.
    void destroy() override {
        // Must come before close(), or closeEvent would ignore the event and merely report a
        // request.
        m_window.m_preventClose = false;
        m_window.close();
        QCoreApplication::quit();
    }
    bool isMaximized() const override { return m_window.isMaximized(); }
    void maximize() override { m_window.showMaximized(); }
    void unmaximize() override { m_window.showNormal(); }
    bool startDragging() override {
        // The handle is null until the native window exists; the answer is then false, as it is
        // when the platform cannot start a move.
        QWindow* handle = m_window.windowHandle();
        return handle && handle->startSystemMove();
    }

private:
    AppWindow& m_window;
};

AppWindow::AppWindow(QWidget* parent) : QWidget(parent), m_controller(std::make_unique<Controller>(*this)) {
    setObjectName(QStringLiteral("AppWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_overlay = OverlayHost::install(this);
}

AppWindow::~AppWindow() {
    // Clears the global pointer only when it refers to this window's controller, which is about to
    // be destroyed; another registered controller stays.
    if (WindowController::instance() == m_controller.get()) WindowController::setInstance(nullptr);
}

WindowController& AppWindow::controller() {
    return *m_controller;
}

void AppWindow::holdFirstFrame() {
    m_holdFirstFrame = true;
}

void AppWindow::releaseFirstFrame() {
    // A window that is not held but hidden still goes on to show(), so releasing works without an
    // earlier hold.
    if (!m_holdFirstFrame && isVisible()) return;
    // Lifted before show(), which comes back through setVisible and would be stopped there by the
    // flag.
    m_holdFirstFrame = false;
    m_showWhenReleased = false;
    show();
}

void AppWindow::setVisible(bool visible) {
    if (visible && m_holdFirstFrame) {
        m_showWhenReleased = true;
        return;
    }
    // Watched before it shows: the first frame may be drawn while it does.
    if (visible) watchFrames();
    QWidget::setVisible(visible);
}

void AppWindow::runApp(QWidget* app, const QString& title, const AppTheme& theme) {
    if (m_app && m_app != app) {
        QWidget* previous = m_app;
        layout()->removeWidget(previous);
        previous->hide();
        previous->deleteLater();
    }
    m_app = app;
    setWindowTitle(title);
    AppTheme::apply(this, theme);
    layout()->addWidget(app);
    app->show();
    // The newly added app would otherwise be stacked above its older sibling, the overlay.
    m_overlay->raise();
}

void AppWindow::addPostFrameCallback(std::function<void()> callback) {
    m_postFrame.push_back(std::move(callback));
    watchFrames();
    // A still window draws no more frames: the callback asks for one.
    if (isVisible()) update();
}

void AppWindow::closeEvent(QCloseEvent* event) {
    if (m_preventClose) {
        // Ignoring the event keeps the window open. Whoever hears the request can still close it
        // through the controller's destroy(), which clears the flag first.
        event->ignore();
        emit closeRequested();
        m_controller->notifyClose();
        return;
    }
    QWidget::closeEvent(event);
}

void AppWindow::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), AppPalette::of(this).background);
}

// A widget window draws a frame while its platform window handles an
// expose and while the widget handles an update request; a call posted from
// there runs once that handling, painting included, is over.
void AppWindow::watchFrames() {
    if (m_watchingFrames) return;
    // Forces the native window into being, since windowHandle() is null before that. Without a
    // handle the flag stays false and a later call tries again.
    winId();
    if (QWindow* handle = windowHandle()) {
        handle->installEventFilter(this);
        m_watchingFrames = true;
    }
}

bool AppWindow::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::UpdateRequest:
            frameStarting();
            break;
        case QEvent::WindowActivate:
            m_controller->notifyFocus();
            break;
        case QEvent::WindowStateChange: {
            // Old and new state are compared, so a change that leaves the minimized bit alone,
            // such as maximizing, reports nothing.
            const bool wasMinimized = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
            const bool minimized = windowState() & Qt::WindowMinimized;
            if (minimized && !wasMinimized) m_controller->notifyMinimize();
            if (wasMinimized && !minimized) m_controller->notifyRestore();
            break;
        }
        default:
            break;
    }
    return QWidget::event(event);
}

bool AppWindow::focusNextPrevChild(bool next) {
    // Reading order through the app's controls; an open modal layer keeps
    // Tab inside itself, and the overlay's other parts take no focus.
    if (ReadingFocusOrder::move(this, next, [this](const QWidget* widget) { return widget == m_overlay; })) return true;
    return QWidget::focusNextPrevChild(next);
}

bool AppWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest))
        frameStarting();
    return QWidget::eventFilter(watched, event);
}

void AppWindow::frameStarting() {
    // An expose event also arrives when the window stops being exposed; that is no frame. While
    // one frameDrawn is pending, further events join it: an expose and an update request handled
    // before it runs count as one frame.
    if (m_frameEndPosted || !windowHandle() || !windowHandle()->isExposed()) return;
    m_frameEndPosted = true;
    QMetaObject::invokeMethod(this, &AppWindow::frameDrawn, Qt::QueuedConnection);
}

void AppWindow::frameDrawn() {
    // Reset before the callbacks run, so a frame that one of them causes can post its own end.
    m_frameEndPosted = false;
    ++m_frameCount;
    // The list is moved out first: a callback that registers another one adds it to the emptied
    // member, where it waits for the next frame instead of changing the list being walked.
    auto callbacks = std::move(m_postFrame);
    m_postFrame.clear();
    for (auto& callback : callbacks) callback();
}

#include "moc_app_window.cpp"
