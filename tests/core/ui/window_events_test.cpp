/*
 * Drives a real AppWindow through its WindowController, and an AppRouter through live modals, to
 * check which events reach the registered listeners and what the state queries answer. The
 * listeners of a test write into one shared QStringList, so its order is also the order of
 * delivery. The list is cleared between steps, which ties each expectation to one action. Where a
 * window change or an animation needs time, the event loop is run before the check.
 */
#include "core/ui/frame/app_router.h"
#include "core/ui/frame/app_window.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/modal_layer.h"
#include "kit_fixture.h"
#include "platform/window_listener.h"

#include <QApplication>
#include <QEvent>

using namespace std::chrono_literals;

namespace {

// Writes each window event it hears; may remove another listener on focus.
class RecordingListener final : public WindowListener {
public:
    // The list is held by reference, so it must outlive the listener; the tests declare it first.
    RecordingListener(QStringList& heard, QString name) : m_heard(heard), m_name(std::move(name)) {}
    void onWindowClose() override { m_heard << m_name + " close"; }
    void onWindowFocus() override {
        m_heard << m_name + " focus";
        // An empty std::function throws when called, so a listener without this hook skips it. The
        // entry is written before the hook runs.
        if (removeOnFocus) removeOnFocus();
    }
    void onWindowMinimize() override { m_heard << m_name + " minimize"; }
    void onWindowRestore() override { m_heard << m_name + " restore"; }
    std::function<void()> removeOnFocus;

private:
    QStringList& m_heard;
    QString m_name;
};

class WindowEventsTest : public KitTest {};

TEST_F(WindowEventsTest, TheAppWindowReportsCloseFocusMinimiseAndRestoreToItsListeners) {
    AppWindow appWindow;
    WindowController& controller = appWindow.controller();
    QStringList heard;
    RecordingListener first(heard, "first");
    RecordingListener second(heard, "second");
    controller.addListener(&first);
    controller.addListener(&second);
    // Adding the same listener again must not add a second entry, or the focus below would be
    // heard as first, second, first.
    controller.addListener(&first);
    appWindow.resize(400, 300);
    appWindow.show();
    pumpEvents();
    // Drops whatever showing the window has already reported.
    heard.clear();

    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&appWindow, &activate);
    EXPECT_EQ(heard, (QStringList{"first focus", "second focus"})) << "one entry each";

    heard.clear();
    // With this set, close() still reports to both listeners but leaves the window open.
    controller.setPreventClose(true);
    appWindow.close();
    EXPECT_EQ(heard, (QStringList{"first close", "second close"}));
    EXPECT_TRUE(appWindow.isVisible()) << "closing is only reported";

    heard.clear();
    appWindow.setWindowState(Qt::WindowMinimized);
    // Lets the minimise be handled before the restore is asked for, so both are reported, in that
    // order.
    pumpEvents();
    appWindow.setWindowState(Qt::WindowNoState);
    pumpEvents();
    EXPECT_EQ(heard, (QStringList{"first minimize", "second minimize", "first restore", "second restore"}));

    // A listener removed while an event is delivered hears no more of it.
    heard.clear();
    // The removal runs while the first listener is being told and the second is still waiting for
    // its turn.
    first.removeOnFocus = [&] { controller.removeListener(&second); };
    QApplication::sendEvent(&appWindow, &activate);
    EXPECT_EQ(heard, QStringList{"first focus"});
    EXPECT_FALSE(controller.hasListener(&second));
    controller.removeListener(&first);
    heard.clear();
    QApplication::sendEvent(&appWindow, &activate);
    EXPECT_TRUE(heard.isEmpty());
}

TEST_F(WindowEventsTest, TheAppWindowIsShownRestoredAndEndedThroughItsController) {
    AppWindow appWindow;
    WindowController& controller = appWindow.controller();
    QStringList heard;
    RecordingListener listener(heard, "shell");
    controller.addListener(&listener);
    // Stays on until the end, so destroy() below has to close the window in spite of it.
    controller.setPreventClose(true);
    appWindow.resize(400, 300);
    controller.show();
    pumpEvents();
    EXPECT_TRUE(controller.isVisible());

    // A minimised window counts as not visible; restoring brings it back.
    controller.minimize();
    pumpEvents();
    EXPECT_TRUE(controller.isMinimized());
    EXPECT_FALSE(controller.isVisible());
    controller.restore();
    pumpEvents();
    EXPECT_FALSE(controller.isMinimized());
    EXPECT_TRUE(controller.isVisible());

    controller.hide();
    // Checked without pumping events: hide() and show() must change the answer at once.
    EXPECT_FALSE(controller.isVisible());
    controller.show();
    EXPECT_TRUE(controller.isVisible());

    // Its end is the client's own close: nobody is asked.
    heard.clear();
    controller.destroy();
    pumpEvents();
    EXPECT_FALSE(appWindow.isVisible());
    EXPECT_FALSE(heard.contains("shell close"));
    // The listener is declared after the window and so is destroyed before it; unregistering keeps
    // the controller from holding a dead pointer.
    controller.removeListener(&listener);
}

TEST_F(WindowEventsTest, TheRouterTellsOpenDialogsAndSheetsFromPopupsAndClosingOnes) {
    AppRoute shell;
    shell.name = QStringLiteral("/shell");
    shell.page = [](const RouteContext&) { return new QWidget; };
    auto* router = new AppRouter({shell}, shell, window.get());
    router->setGeometry(window->rect());
    router->show();
    router->start(QStringLiteral("/shell"));
    EXPECT_FALSE(router->isDialogOpen());
    EXPECT_FALSE(router->isBottomSheetOpen());

    TaskProbe<bool> dialog(showAppDialog(QStringLiteral("Delete?")));
    settle(100ms);
    EXPECT_TRUE(router->isDialogOpen());
    EXPECT_FALSE(router->isBottomSheetOpen());
    topModal()->close();
    // Asked straight after close(), with no settling in between: the answer must change before the
    // dialog has finished closing.
    EXPECT_FALSE(router->isDialogOpen()) << "a closing dialog has answered";
    settle(600ms);

    TaskProbe<std::optional<QVariant>> sheet(showAppSheet(new QWidget, QStringLiteral("Sheet")));
    settle(100ms);
    EXPECT_FALSE(router->isDialogOpen());
    EXPECT_TRUE(router->isBottomSheetOpen());
    topModal()->close();
    settle(600ms);
    EXPECT_FALSE(router->isBottomSheetOpen());

    ModalLayer::Options popup;
    popup.kind = ModalLayer::Kind::popup;
    popup.anchor = QRectF(10, 10, 40, 20);
    // A popup is a ModalLayer too, so an open layer alone must not count; its kind decides.
    auto* menu = new ModalLayer(host, new QWidget, popup);
    settle(100ms);
    EXPECT_FALSE(router->isDialogOpen());
    EXPECT_FALSE(router->isBottomSheetOpen());
    menu->close();
    settle(600ms);
}

}  // namespace
