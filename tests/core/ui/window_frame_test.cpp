/*
 * Checks the layout, mouse handling and selection animation of the window frame, the title strip
 * and the tab rail. A fake WindowController is installed as the shared instance for each test, and
 * the strip's clicks and drags are judged by the calls it records. The rail is fed by tabs(), and
 * its entries are read back in the middle and at the end of an animation. Sizes assume the
 * fixture's window of 800 by 600.
 */
#include "core/ui/frame/app_window_frame.h"
#include "core/ui/frame/shell_scaffold.h"
#include "core/ui/frame/shell_tab_rail.h"
#include "core/ui/frame/tab_item_view.h"
#include "core/ui/frame/window_drag_area.h"
#include "core/ui/frame/window_title_strip.h"
#include "core/ui/paint/glow_dot.h"
#include "kit_fixture.h"
#include "platform/window_controller.h"
#include "support/widget_events.h"

using namespace std::chrono_literals;

namespace {
// Records what the frame asks of the window.
class FakeWindowController final : public WindowController {
public:
    // Calls that these tests don't look at do nothing, and the plain queries give fixed answers.
    void ensureInitialized() override {}
    void setMinimumSize(const QSize&) override {}
    void setSize(const QSize&) override {}
    void center() override {}
    void setTitleBarStyle(TitleBarStyle, bool) override {}
    void setPreventClose(bool) override {}
    bool isPreventClose() const override { return false; }
    void hide() override {}
    bool isVisible() const override { return true; }
    bool isMaximized() const override { return maximized; }
    // Changes the flag as well as recording the call, because the next double click has to find
    // the new state to choose the opposite action.
    void maximize() override {
        maximized = true;
        calls << "maximize";
    }
    void unmaximize() override {
        maximized = false;
        calls << "unmaximize";
    }
    // Adds an entry per call, so a drag that asked again on each mouse move would show up as
    // several.
    bool startDragging() override {
        calls << "drag";
        return true;
    }

    bool maximized = false;
    QStringList calls;
};

// Only the last entry's flag varies, so switching between the two lists changes nothing but the
// profile badge.
QList<TabItem> tabs(bool profileBadge) {
    return {{AppIcons::home, AppIcons::home, "Home", false},
            {AppIcons::public_, AppIcons::public_, "Nodes", false},
            {AppIcons::storefront, AppIcons::storefront, "Plans", false},
            {AppIcons::personOutline, AppIcons::person, "Profile", profileBadge}};
}

class WindowFrameTest : public KitTest {
public:
    void SetUp() override {
        KitTest::SetUp();
        WindowController::setInstance(&controller);
    }
    void TearDown() override {
        // The fake is a member of the fixture and dies with it, so the shared pointer is cleared
        // first.
        WindowController::setInstance(nullptr);
        KitTest::TearDown();
    }

    // Sends the sequence Qt delivers for a real double click: the second press arrives as a
    // double-click event instead of a plain press.
    void doubleClick(QWidget* widget, QPointF at) {
        sendMouse(widget, QEvent::MouseButtonPress, at);
        sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
        sendMouse(widget, QEvent::MouseButtonDblClick, at);
        sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }

    FakeWindowController controller;
};
}  // namespace

TEST_F(WindowFrameTest, TheFramePutsTheTitleStripAboveTheChild) {
    auto* child = new QWidget;
    auto* frame = new AppWindowFrame(child, window.get());
    frame->setGeometry(window->rect());
    frame->show();
    settle();
    EXPECT_EQ(frame->titleStrip()->geometry(), QRect(0, 0, 800, 28));
    // The child gets what the strip leaves: 600 - 28 = 572. In the same way the drag area starts
    // at 78 and is 800 - 78 = 722 wide.
    EXPECT_EQ(child->geometry(), QRect(0, 28, 800, 572));
    EXPECT_EQ(frame->titleStrip()->dragArea()->geometry(), QRect(78, 0, 722, 28));

    // A new child takes the place of the old one.
    QPointer<QWidget> old(child);
    auto* next = new QWidget;
    frame->setChild(next);
    settle();
    // The QPointer turns null only when the widget is destroyed, so this shows that the frame
    // deletes the old child and does not merely hide it.
    EXPECT_FALSE(old);
    EXPECT_EQ(frame->child(), next);
    EXPECT_EQ(next->geometry(), QRect(0, 28, 800, 572));
}

TEST_F(WindowFrameTest, ADoubleClickOnTheStripMaximisesANormalWindowAndRestoresAMaximisedOne) {
    auto* strip = new WindowTitleStrip(window.get());
    strip->setGeometry(0, 0, 800, 28);
    strip->show();
    settle();
    doubleClick(strip->dragArea(), QPointF(200, 14));
    EXPECT_TRUE(controller.maximized);
    doubleClick(strip->dragArea(), QPointF(200, 14));
    EXPECT_FALSE(controller.maximized);
    EXPECT_EQ(controller.calls, (QStringList{"maximize", "unmaximize"}));
}

TEST_F(WindowFrameTest, ADragMovesTheWindowOnlyWhenItStartsRightOfTheWindowButtons) {
    auto* strip = new WindowTitleStrip(window.get());
    strip->setGeometry(0, 0, 800, 28);
    strip->show();
    settle();
    // In the left 78 px nothing takes the drag.
    EXPECT_NE(strip->childAt(40, 14), strip->dragArea());
    // Ends at x = 140, inside the drag area, yet must do nothing: the place of the press at x = 40
    // decides.
    drag(strip, QPointF(40, 14), QPointF(140, 40));
    EXPECT_TRUE(controller.calls.isEmpty());
    // A drag in the drag area starts the window move once.
    drag(strip->dragArea(), QPointF(100, 14), QPointF(300, 50));
    EXPECT_EQ(controller.calls, (QStringList{"drag"}));
    // A press without movement is no drag.
    controller.calls.clear();
    click(strip->dragArea());
    EXPECT_TRUE(controller.calls.isEmpty());
}

TEST_F(WindowFrameTest, SelectingATabAnimatesBothEntriesAtOnce) {
    int selected = -1;
    auto* rail = new ShellTabRail(
        tabs(false), 0, [&](int index) { selected = index; }, window.get());
    rail->resize(rail->sizeHint());
    rail->show();
    settle();
    const AppPalette& palette = AppPalette::light();
    TabItemView* home = rail->entries()[0];
    TabItemView* nodes = rail->entries()[1];
    EXPECT_EQ(home->color(), palette.brand);
    EXPECT_EQ(nodes->color(), palette.textSecondary);
    EXPECT_EQ(home->barWidth(), 16);
    EXPECT_EQ(nodes->barWidth(), 0);

    click(nodes);
    EXPECT_EQ(selected, 1);
    // The callback above only stores the index; the test sets the current tab itself.
    rail->setCurrentIndex(1);
    settle(100ms);
    EXPECT_GT(home->selection(), 0);
    EXPECT_LT(home->selection(), 1);
    // Both entries must share one progress: with t of the way done, home stands at 1 - t and nodes
    // at t, for example 0.3 and 0.7. Two separately timed animations would drift from this sum.
    EXPECT_NEAR(home->selection() + nodes->selection(), 1, 1e-9) << "the same curve, at the same time";
    EXPECT_LT(home->barWidth(), 16);
    EXPECT_GT(nodes->barWidth(), 0);
    // By now 400 ms have passed since the change, and the end values must be reached exactly.
    settle(300ms);
    EXPECT_EQ(home->color(), palette.textSecondary);
    EXPECT_EQ(nodes->color(), palette.brand);
    EXPECT_EQ(home->barWidth(), 0) << "the old entry's bar shrinks away";
    EXPECT_EQ(nodes->barWidth(), 16);
    EXPECT_DOUBLE_EQ(nodes->iconScale(), 1.08);
}

TEST_F(WindowFrameTest, TheProfileEntryShowsItsBadgeOnlyWhileItsFlagIsSet) {
    auto* rail = new ShellTabRail(tabs(false), 0, {}, window.get());
    rail->resize(rail->sizeHint());
    rail->show();
    settle();
    TabItemView* profile = rail->entries()[3];
    EXPECT_FALSE(profile->badgeDot());
    // The pointer to the profile entry is used again after this call, so setItems() has to update
    // the entries in place, not rebuild them.
    rail->setItems(tabs(true));
    ASSERT_TRUE(profile->badgeDot());
    EXPECT_TRUE(profile->badgeDot()->isVisible());
    // 2 px above the icon, 3 px beyond its right edge.
    const QRectF icon = profile->iconBox();
    EXPECT_EQ(profile->badgeDot()->parentWidget(), rail) << "over the entries, so its glow is not cut";
    // The dot's geometry is in the rail's coordinates and iconBox() in the entry's, so the corner
    // is mapped before the two are compared.
    const QRect dot(profile->mapFrom(rail, profile->badgeDot()->geometry().topLeft()), profile->badgeDot()->size());
    EXPECT_EQ(dot.top(), qRound(icon.top() - 2));
    // QRect::right() is the last pixel inside, one less than the edge, while QRectF::right() is
    // the edge itself; hence the + 1 on one side only.
    EXPECT_EQ(dot.right() + 1, qRound(icon.right() + 3));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(rail->entries()[i]->badgeDot());
    rail->setItems(tabs(false));
    EXPECT_FALSE(profile->badgeDot());
}

TEST_F(WindowFrameTest, TheRailIsAPillOfEntriesAndTheScaffoldPutsIt12PxFromTheEdge) {
    auto* stack = new QWidget;
    auto* scaffold = new ShellScaffold(tabs(true), 2, {}, stack, window.get());
    scaffold->setGeometry(window->rect());
    scaffold->show();
    settle();
    ShellTabRail* rail = scaffold->tabRail();
    const QSize hint = rail->sizeHint();
    // 10 px at the top and the bottom of the pill, plus 3 px above and below each entry. With
    // entries 54 px high this gives 20 + 4 * 60 = 260.
    int height = 20;
    for (TabItemView* entry : rail->entries()) height += entry->sizeHint().height() + 6;
    EXPECT_EQ(hint.height(), height);
    EXPECT_EQ(rail->geometry().left(), 12);
    // Centred in the height above the 12 px at the bottom.
    EXPECT_NEAR(rail->geometry().center().y(), (600 - 12) / 2.0, 1.5);
    // The stack starts at the pixel right after the rail and runs to column 799, the last of 800,
    // so there is no gap on either side.
    EXPECT_EQ(stack->geometry().left(), rail->geometry().right() + 1);
    EXPECT_EQ(stack->geometry().right(), 799);
    EXPECT_EQ(stack->height(), 600);
    EXPECT_TRUE(rail->entries()[2]->isSelected());
    const TabItemView* entry = rail->entries()[0];
    // The first entry lies below the pill's 10 px and its own 3 px.
    EXPECT_EQ(entry->geometry().top(), 10 + 3);
    EXPECT_EQ(entry->sizeHint().height(), qCeil(6 + 20 + 3 + 13 + 3 + 3 + 6));
}
