/*
 * Drives the kit's scrolling and focus widgets with synthetic mouse and key events, then checks
 * widget state and the pixels of a window grab. The fixture adds a scroll area of fixed-height
 * rows and a grab helper to the shared kit window. The tests build their controls there, or in an
 * AppWindow of their own, and let events settle before reading geometry, focus or pixels. The
 * focus ring depends on a static keyboard flag that outlives a single widget, so tests that switch
 * it on switch it off again at the end. The last test also saves one picture per locale and theme.
 */
#include "kit_fixture.h"

#include "core/ui/frame/app_window.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_scroll_bar.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/focus_ring.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/reading_focus_order.h"
#include "core/ui/kit/secondary_button.h"
#include "support/build_paths.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRect>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The brightest and the darkest contrast of `image`'s pixels in `area`
// against `against`.
double maxContrastIn(const QImage& image, const QRect& area, const QColor& against) {
    // 1 is the ratio of two equal colours and the lowest there is, so an empty area gives 1. Only
    // the largest ratio is kept: one pixel that stands out is enough to raise the result.
    double best = 1;
    // QRect's bottom and right are the last row and column inside it, hence `<=`: a 2 x 4 area at
    // (10, 20) reads x 10 to 11 and y 20 to 23. The area must lie within the image, since pixel()
    // has no defined result outside it.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrastRatio(QColor(image.pixel(x, y)), against));
    return best;
}

// Widgets the helper makes are children of the fixture's window, so Qt deletes them with it unless
// a test deletes them sooner.
class ScrollAndFocusTest : public KitTest {
public:
    // A kit scroll area in the window holding `rows` lines of 40 px.
    AppScrollArea* scrollingArea(int rows, QRect geometry = QRect(20, 20, 300, 200)) {
        // The content has no parent until setWidget() hands it to the area, which owns it from
        // then on. It is filled before that, so the area sees the full height: 20 rows need at
        // least 800 px, far more than a 200 px view.
        auto* area = new AppScrollArea(window.get());
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < rows; ++i) {
            auto* line = new QWidget;
            line->setFixedHeight(40);
            column->addWidget(line);
        }
        area->setWidget(content);
        area->setGeometry(geometry);
        // A child added to a window that is already visible stays hidden until it is shown. The
        // settle lets the layout and the bar's range be worked out before a test reads them.
        area->show();
        settle();
        return area;
    }

    // Image pixels match window coordinates one to one at a device pixel ratio of 1, which the
    // pixel checks below rely on.
    QImage grab() { return window->grab().toImage(); }
};

}  // namespace

// qobject_cast gives null for a plain QScrollBar, so each check proves that the kit's own class
// was installed: on a scroll area, in a multi-line text field and in a dialog body.
TEST_F(ScrollAndFocusTest, EveryKitScrollingAreaTakesTheKitBar) {
    AppScrollArea* area = scrollingArea(20);
    EXPECT_NE(qobject_cast<AppScrollBar*>(area->verticalScrollBar()), nullptr);
    EXPECT_NE(qobject_cast<AppScrollBar*>(area->horizontalScrollBar()), nullptr);
    EXPECT_EQ(area->focusPolicy(), Qt::NoFocus) << "Tab passes the area by to its controls";

    AppTextField::Fields fields;
    fields.label = "Domains";
    // With four lines the field's editor is a QPlainTextEdit, which has scroll bars of its own.
    // The cast is asserted because the next line dereferences it.
    fields.maxLines = 4;
    fields.minLines = 4;
    auto* field = new AppTextField(fields, window.get());
    auto* editor = qobject_cast<QPlainTextEdit*>(field->editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(qobject_cast<AppScrollBar*>(editor->verticalScrollBar()), nullptr);

    auto* content = new QWidget;
    // A tall body gives the dialog something to scroll. The dialog is then reached through the top
    // modal layer, not through the task that showAppDialog() returns.
    content->setMinimumHeight(900);
    TaskProbe<bool> answer(showAppDialog("Import", AppDialogOptions{.content = content}));
    settle();
    auto* dialog = qobject_cast<ConfirmDialog*>(topModal()->panel());
    ASSERT_NE(dialog, nullptr);
    for (QScrollBar* bar : dialog->findChildren<QScrollBar*>())
        EXPECT_NE(qobject_cast<AppScrollBar*>(bar), nullptr) << "a dialog's body scrolls with the kit bar";
    topModal()->close();
}

TEST_F(ScrollAndFocusTest, TheBarIsThinShowsOnlyWhenNeededAndItsHandleStandsOutInBothThemes) {
    // This area starts at x 340 and the tall ones below end at x 320, so it can stay in the window
    // through both theme passes without covering them.
    AppScrollArea* fits = scrollingArea(3, QRect(340, 20, 300, 200));
    EXPECT_FALSE(fits->verticalScrollBar()->isVisible());

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The theme is applied before the area is built and before the palette is read, so the bar
        // and the page colour it is compared with belong to the same theme.
        AppTheme::apply(window.get(), dark ? buildDarkAppTheme() : buildDefaultAppTheme());
        window->setAutoFillBackground(true);
        AppScrollArea* area = scrollingArea(20);
        auto* bar = qobject_cast<AppScrollBar*>(area->verticalScrollBar());
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->width(), AppScrollBar::kThickness);
        EXPECT_EQ(area->viewport()->width(), 300 - AppScrollBar::kThickness) << "the bar keeps its own room";
        const QRectF handle = bar->handleRect();
        ASSERT_FALSE(handle.isEmpty());
        EXPECT_DOUBLE_EQ(handle.width(), AppScrollBar::kHandleBreadth);
        // The handle is the part of the track that the view is of the content.
        const double track = bar->height() - 2 * AppScrollBar::kInset;
        // Range plus page step is the content height. With a 200 px view over 1000 px of content
        // the maximum is 800, so the handle takes 200 / (800 + 200), a fifth of the track. One
        // pixel of tolerance absorbs rounding.
        EXPECT_NEAR(handle.height(), track * bar->pageStep() / (bar->maximum() + bar->pageStep()), 1);
        EXPECT_NEAR(bar->pageStep(), area->viewport()->height(), 1);
        const QImage image = grab();
        const QColor page = AppPalette::of(window.get()).background;
        // handleRect() is in the bar's own coordinates, while the image uses the window's, hence
        // the mapTo(). Sampling the centre keeps clear of the handle's antialiased edges.
        const QRect handleBox = handle.toAlignedRect().translated(bar->mapTo(window.get(), QPoint(0, 0)));
        const QPoint middle = handleBox.center();
        EXPECT_GE(contrastRatio(QColor(image.pixel(middle)), page), 3.0) << "the handle stands out";
        // The next pass puts its area at the same place, so the old one must go first.
        delete area;
    }
}

// The steps build on each other: the drag starts at the top, ends at the maximum, and the page-up
// press needs the handle to be down there.
TEST_F(ScrollAndFocusTest, DraggingTheHandleAndPressingBesideItScroll) {
    AppScrollArea* area = scrollingArea(20);
    auto* bar = qobject_cast<AppScrollBar*>(area->verticalScrollBar());
    ASSERT_EQ(bar->value(), 0);
    const QRectF handle = bar->handleRect();
    const QPointF grip = handle.center();
    sendMouse(bar, QEvent::MouseButtonPress, grip);
    EXPECT_TRUE(bar->isDragging());
    // The pointer moves 40 px down from where it gripped the handle, so the handle's top must move
    // 40 px too. The value is a whole number, so the handle may land up to a pixel off.
    sendMouse(bar, QEvent::MouseMove, grip + QPointF(0, 40), Qt::LeftButton);
    const int dragged = bar->value();
    EXPECT_GT(dragged, 0);
    EXPECT_NEAR(bar->handleRect().top(), handle.top() + 40, 1) << "the handle follows the pointer";
    // 1000 px is far beyond the end of the track; the value must stop at the maximum and not run
    // past it.
    sendMouse(bar, QEvent::MouseMove, grip + QPointF(0, 1000), Qt::LeftButton);
    EXPECT_EQ(bar->value(), bar->maximum());
    sendMouse(bar, QEvent::MouseButtonRelease, grip + QPointF(0, 1000), Qt::NoButton);
    EXPECT_FALSE(bar->isDragging());
    // A scroll area scrolls by moving its widget up, so its y is the negative of the bar's value.
    EXPECT_EQ(area->widget()->y(), -bar->maximum()) << "the content moved with the bar";

    // A press above the handle pages up by one view.
    const int before = bar->value();
    // With the handle at the bottom, a point one pixel inside the track's top lies above it. At
    // least 800 px of content in a 200 px view leaves a range over 600, so a full page fits
    // without being cut at 0.
    click(bar, QPointF(bar->width() / 2.0, AppScrollBar::kInset + 1));
    EXPECT_EQ(bar->value(), before - bar->pageStep());
}

TEST_F(ScrollAndFocusTest, KeyboardFocusShowsARingInTheFocusColourOnEveryKindOfControl) {
    // The flag is static and shared by all controls, so the test starts from a known state.
    FocusRing::setKeyboardActiveForTesting(false);
    auto* column = new QWidget(window.get());
    auto* layout = new QVBoxLayout(column);
    auto* primary = new PrimaryButton("Sign in", [] {});
    auto* secondary = new SecondaryButton("Create an account", [] {});
    auto* link = new LinkButton("Forgot password?", [] {});
    link->setPadding(QMargins(6, 4, 6, 4));
    auto* icon = new IconBadgeButton(AppIcons::close, [] {}, {});
    // The list type is spelled out because the elements are pointers to different classes, from
    // which a bare braced list cannot deduce one type.
    for (QWidget* control : std::initializer_list<QWidget*>{primary, secondary, link, icon})
        layout->addWidget(control, 0, Qt::AlignLeft);
    column->setGeometry(0, 0, 400, 300);
    column->show();
    settle();
    const QColor brand = AppPalette::of(window.get()).brand;
    for (TappableWidget* control : std::initializer_list<TappableWidget*>{primary, secondary, link, icon}) {
        SCOPED_TRACE(control->metaObject()->className());
        // At mid height on the left edge of the control's shape: the ring's
        // band (2 px in brand) and the line just inside it, which contrasts
        // with brand (on the brand-filled button too).
        const QRect box(control->mapTo(window.get(), QPoint(0, 0)), control->size());
        // For a control whose left edge is at x 11, the band covers x 11 to 12 and the inside
        // strip x 13 to 14. The icon button's shape starts 2 px further in, so there they are 13
        // to 14 and 15 to 16.
        const int edge = box.left() + (control == icon ? 2 : 0);
        const QRect band(edge, box.center().y() - 2, 2, 4);
        const QRect inside(edge + 2, band.top(), 2, band.height());
        // Both halves are needed. A brand-coloured pixel in the band alone would also be found on
        // the brand-filled button without a ring; the contrasting strip inside it tells a ring
        // from a plain fill.
        auto ringShows = [&](const QImage& image) {
            bool brandFound = false;
            for (int y = band.top(); y <= band.bottom(); ++y)
                for (int x = band.left(); x <= band.right(); ++x)
                    if (contrastRatio(QColor(image.pixel(x, y)), brand) < 1.15) brandFound = true;
            return brandFound && maxContrastIn(image, inside, brand) > 2.0;
        };

        // Focus is given while the keyboard flag is off, so the control has the focus and still
        // must not draw a ring.
        control->setFocus(Qt::MouseFocusReason);
        settle(50ms);
        ASSERT_TRUE(control->hasFocus());
        EXPECT_FALSE(ringShows(grab())) << "no ring on a control reached by the pointer";

        // A modifier alone leaves the input mode; a key marks the keyboard.
        pressKey(control, Qt::Key_Shift);
        EXPECT_FALSE(FocusRing::keyboardActive());
        // The flag is set directly, so the focus stays where it is and the ring has to appear from
        // the change of input mode alone.
        FocusRing::setKeyboardActiveForTesting(true);
        settle(50ms);
        EXPECT_TRUE(FocusRing::shows(control));
        EXPECT_TRUE(ringShows(grab()));

        // The flag is still on here, which shows that the ring needs the focus as well as keyboard
        // input.
        control->clearFocus();
        settle(50ms);
        EXPECT_FALSE(ringShows(grab())) << "the ring goes with the focus";
        // The next control's first check expects pointer mode, so the flag must be off before the
        // loop goes round.
        FocusRing::setKeyboardActiveForTesting(false);
    }
    // A pointer press switches back to pointer input.
    FocusRing::setKeyboardActiveForTesting(true);
    sendMouse(primary, QEvent::MouseButtonPress, QRectF(primary->rect()).center());
    sendMouse(primary, QEvent::MouseButtonRelease, QRectF(primary->rect()).center(), Qt::NoButton);
    EXPECT_FALSE(FocusRing::keyboardActive());
    // Here a real key event turns the flag on, in contrast to the Shift press above, which left it
    // off.
    pressKey(primary, Qt::Key_Tab);
    EXPECT_TRUE(FocusRing::keyboardActive());
    FocusRing::setKeyboardActiveForTesting(false);
}

TEST_F(ScrollAndFocusTest, TabFollowsReadingOrderWhateverOrderTheControlsWereMadeIn) {
    // Made bottom-right first; laid out in a 3 × 2 grid.
    auto* panel = new QWidget(window.get());
    auto* grid = new QGridLayout(panel);
    QList<QWidget*> made;
    // A QPoint holds column, then row: {1, 2} is column 1 of row 2 and becomes "r2c1". The
    // creation order therefore differs from the expected one, and an order that merely followed
    // creation would fail.
    const QList<QPoint> cells{{1, 2}, {0, 1}, {1, 0}, {0, 0}, {1, 1}, {0, 2}};
    for (const QPoint& cell : cells) {
        auto* button = new SecondaryButton(QString("r%1c%2").arg(cell.y()).arg(cell.x()), [] {});
        grid->addWidget(button, cell.y(), cell.x());
        made << button;
    }
    // A taller control beside a row still belongs to that row.
    auto* tall = new PrimaryButton("tall", [] {});
    // At 70 px its top edge can lie above that of its neighbours, so sorting by top edge alone
    // could put it before "r1c0". It must come after "r1c1", as the last of its row.
    tall->setFixedHeight(70);
    grid->addWidget(tall, 1, 2);
    panel->setGeometry(0, 0, 600, 300);
    panel->show();
    settle();
    QStringList order;
    // The cast result is used unchecked, which holds while the panel contains nothing but
    // ActionButtons. Another kind of control needs a branch of its own, as in the walk below.
    for (QWidget* widget : ReadingFocusOrder::chain(panel)) order << qobject_cast<ActionButton*>(widget)->label();
    EXPECT_EQ(order, (QStringList{"r0c0", "r0c1", "r1c0", "r1c1", "tall", "r2c0", "r2c1"}));

    // Tab inside a modal layer walks the same order and wraps round.
    auto* dialogContent = new QWidget;
    auto* rows = new QGridLayout(dialogContent);
    // The right-hand link is made first, so the focus landing on the left one comes from position
    // and not from creation.
    auto* right = new LinkButton("right", [] {});
    auto* left = new LinkButton("left", [] {});
    rows->addWidget(right, 0, 1);
    rows->addWidget(left, 0, 0);
    TaskProbe<bool> answer(showAppDialog("Order", AppDialogOptions{.content = dialogContent}));
    settle();
    auto* dialog = qobject_cast<ConfirmDialog*>(topModal()->panel());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), left) << "the first control in reading order takes the focus";
    QStringList walked;
    // Four controls take the focus, so starting from "left" the fourth Tab wraps back to it and
    // the fifth reaches "right" again.
    for (int i = 0; i < 5; ++i) {
        pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (auto* linkButton = qobject_cast<LinkButton*>(focused))
            walked << linkButton->label();
        else if (auto* button = qobject_cast<ActionButton*>(focused))
            walked << button->label();
    }
    EXPECT_EQ(walked, (QStringList{"right", appText("common.ok"), appText("common.cancel"), "left", "right"}));
    // The walk ended on "right", so one step back must give "left".
    pressKey(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), left);
    topModal()->close();
}

TEST_F(ScrollAndFocusTest, TheAppWindowTabsThroughItsPageInReadingOrder) {
    AppWindow appWindow;
    appWindow.resize(500, 300);
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    // Made last row first, right to left.
    auto* bottom = new PrimaryButton("bottom", [] {});
    auto* topRight = new LinkButton("top right", [] {});
    auto* topLeft = new LinkButton("top left", [] {});
    // The bottom button spans both columns, so it shares its left edge with the top-left link and
    // only its row places it last.
    grid->addWidget(bottom, 1, 0, 1, 2);
    grid->addWidget(topRight, 0, 1);
    grid->addWidget(topLeft, 0, 0);
    appWindow.runApp(page, "Tabs", buildDefaultAppTheme());
    appWindow.show();
    // Qt gives keyboard focus to widgets of the active window, so focusWidget() would not follow
    // this page without the switch. The fixture's window is made active again at the end.
    QApplication::setActiveWindow(&appWindow);
    settle();
    topLeft->setFocus(Qt::OtherFocusReason);
    QList<QWidget*> visited;
    // Three Tabs over three controls: the third wraps round to the starting link, and Backtab from
    // there must wrap the other way, to the bottom button.
    for (int i = 0; i < 3; ++i) {
        pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    EXPECT_EQ(visited, (QList<QWidget*>{topRight, bottom, topLeft}));
    pressKey(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), bottom);
    appWindow.hide();
    QApplication::setActiveWindow(window.get());
}

TEST_F(ScrollAndFocusTest, FocusRingScreenshots) {
    for (const char* locale : {"zh_CN", "en_US"}) {
        // The locale is set before the buttons are made, because appText() is read when each label
        // is passed in.
        AppTranslations::instance().setCurrentLocale(QString::fromLatin1(locale));
        for (const bool dark : {false, true}) {
            AppTheme::apply(window.get(), dark ? buildDarkAppTheme() : buildDefaultAppTheme());
            window->setAutoFillBackground(true);
            auto* strip = new QWidget(window.get());
            auto* row = new QHBoxLayout(strip);
            row->setContentsMargins(16, 16, 16, 16);
            row->setSpacing(16);
            auto* primary = new PrimaryButton(appText("auth.login.submit"), [] {});
            auto* secondary = new SecondaryButton(appText("auth.switchToRegister"), [] {});
            auto* link = new LinkButton(appText("auth.forget"), [] {});
            link->setPadding(QMargins(6, 4, 6, 4));
            auto* icon = new IconBadgeButton(AppIcons::close, [] {}, {});
            const QList<TappableWidget*> controls{primary, secondary, link, icon};
            for (TappableWidget* control : controls) row->addWidget(control, 0, Qt::AlignVCenter);
            strip->setGeometry(0, 0, 640, 80);
            strip->show();
            settle();
            // One row per focused control, drawn as the window shows it.
            QImage sheet(strip->width(), strip->height() * controls.size(), QImage::Format_ARGB32);
            QPainter painter(&sheet);
            FocusRing::setKeyboardActiveForTesting(true);
            for (qsizetype i = 0; i < controls.size(); ++i) {
                // Setting the focus on the next control takes it from the one before, so each
                // strip shows a single ring.
                controls[i]->setFocus(Qt::TabFocusReason);
                settle(50ms);
                ASSERT_TRUE(FocusRing::shows(controls[i]));
                painter.drawImage(0, static_cast<int>(i) * strip->height(), window->grab(strip->geometry()).toImage());
            }
            // Painting on the sheet ends before it is read for saving.
            painter.end();
            FocusRing::setKeyboardActiveForTesting(false);
            const QString folder = buildpaths::screenshotDir();
            QDir().mkpath(folder);
            // Theme and locale are both in the name, as in focus-ring-dark-zh_CN.png, so the four
            // passes do not overwrite each other.
            const QString file =
                QStringLiteral("%1/focus-ring-%2-%3.png")
                    .arg(folder, QString::fromLatin1(dark ? "dark" : "light"), QString::fromLatin1(locale));
            EXPECT_TRUE(sheet.save(file)) << file.toStdString();
            // The next pass needs fresh buttons with its own texts and theme at the same place.
            delete strip;
        }
    }
}
