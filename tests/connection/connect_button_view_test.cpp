/*
 * Checks the connect button, its status line and the state mapping behind them, at three levels.
 * Pure functions are compared with tables of expected colours, labels and offsets; live widgets
 * are given configs and let run for a set time with settle, then their animation values are read;
 * screenshots and paint counts cover the drawn result. Data runs from busy flag, status and
 * seconds through connectPanelStateFor into a ConnectButtonView config, and from there to the disc
 * and the painter inputs. The one-shot animations depend on the previous status, so the order of
 * setConfig calls is part of what is tested.
 */
#include "connection/ui/connect_button_view.h"
#include "connection/ui/connect_button_core.h"
#include "connection/ui/connect_button_disc.h"
#include "connection/ui/connect_button_styles.h"
#include "connection/ui/connect_panel_binding.h"
#include "connection/ui/connect_status_line.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit_fixture.h"
#include "core/ui/paint/app_animation.h"
#include "support/build_paths.h"
#include "support/paint_watch.h"
#include "support/widget_events.h"

#include <QDir>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

using namespace std::chrono_literals;

namespace {

class ConnectButtonTest : public KitTest {
public:
    // The view is a child of the fixture's window, which deletes it if the test does not. Its
    // first config arrives before it is shown, so the given status is the starting one and not a
    // change. No animation time is spent here: later waits count from about zero.
    ConnectButtonView* makeView(VpnStatus status, qreal size = 180) {
        auto* view = new ConnectButtonView(window.get());
        ConnectButtonView::Config config;
        config.status = status;
        config.size = size;
        // Taps are counted in the fixture, so views made in one test share the count.
        config.onTap = [this] { ++taps; };
        view->setConfig(config);
        view->show();
        settle(0ms);
        return view;
    }
    // A rebuild with only the status changed.
    static void setStatus(ConnectButtonView* view, VpnStatus status) {
        // Starts from the view's present config so that size, onTap and connectedTime stay as they
        // are. A fresh Config would reset them and the test would no longer isolate the status
        // change.
        ConnectButtonView::Config config = view->config();
        config.status = status;
        view->setConfig(config);
    }
    int taps = 0;
};

}  // namespace

TEST_F(ConnectButtonTest, EachStatusHasItsFaceRingsIconAndLabel) {
    const AppPalette& p = AppPalette::light();
    // The connected colour is a fixed value here and not a palette entry, unlike the other status
    // colours.
    const QColor green(0x3D, 0xBE, 0x7B);
    struct Case {
        VpnStatus status;
        bool cancellable;
        QColor start, end, ring, glow;
        AppIcon icon;
        const char* label;
        qreal halo;
    };
    // Rows are filled by position, in the order of the fields above. Connecting appears twice
    // because cancellable changes its label and nothing else.
    const Case cases[] = {
        {VpnStatus::disconnected, false, p.surface, p.surfaceVariant, p.textSecondary, p.brand,
         AppIcons::powerSettingsNew, "connect.status.idle", 1.2},
        {VpnStatus::connecting, false, lightened(p.brand, 0.08), p.brand, p.brand, p.brand, AppIcons::sync,
         "connect.button.connecting", 0},
        {VpnStatus::connecting, true, lightened(p.brand, 0.08), p.brand, p.brand, p.brand, AppIcons::sync,
         "connect.button.cancel", 0},
        {VpnStatus::connected, false, lightened(green, 0.10), green, green, green, AppIcons::shield,
         "connect.button.connected", 0},
        {VpnStatus::disconnecting, false, lightened(p.textSecondary, 0.05), p.textSecondary, p.textSecondary,
         p.textSecondary, AppIcons::syncDisabled, "connect.button.disconnecting", 0},
        {VpnStatus::error, false, lightened(p.error, 0.08), p.error, p.error, p.error, AppIcons::refresh,
         "connect.button.retry", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(enumValueName(c.status).toStdString() + (c.cancellable ? " cancellable" : ""));
        const ConnectButtonStyle style = connectButtonStyleFor(c.status, c.cancellable, p);
        EXPECT_EQ(style.gradientStart, c.start);
        EXPECT_EQ(style.gradientEnd, c.end);
        EXPECT_EQ(style.ringColour, c.ring);
        EXPECT_EQ(style.glowColour, c.glow);
        EXPECT_EQ(style.icon, c.icon);
        // The style holds translated text, so the key has to go through appText before comparing.
        EXPECT_EQ(style.label, appText(c.label));
        EXPECT_EQ(style.haloWidth, c.halo);
        // The idle face has the surface colours, so it needs a visible border and dark ink. The
        // filled faces have a fully transparent border instead.
        if (c.status == VpnStatus::disconnected) {
            EXPECT_EQ(style.borderColour, p.brandTint);
            EXPECT_EQ(style.iconColour, p.textPrimary);
        } else {
            EXPECT_EQ(style.borderColour.alpha(), 0);
            // The filled faces' ink (white, else a near-black) reads at
            // 4.5 : 1 from the face's top to its bottom, in both themes.
            for (const AppPalette* palette : {&AppPalette::light(), &AppPalette::dark()}) {
                const ConnectButtonStyle themed = connectButtonStyleFor(c.status, c.cancellable, *palette);
                // A face colour may be translucent, so it is first blended over the theme's
                // background: contrast is meaningful only for the colour that ends up on screen.
                // Both gradient ends are tested because the ink crosses the whole range between
                // them.
                for (const QColor& face : {themed.gradientStart, themed.gradientEnd})
                    EXPECT_GE(contrastRatio(themed.iconColour, alphaBlend(face, palette->background)), 4.5);
            }
        }
    }
    // White where it reads: on the brand face.
    EXPECT_EQ(connectButtonStyleFor(VpnStatus::connecting, false, p).iconColour, QColor(Qt::white));
    // Lightening moves each channel towards white by the fraction and keeps alpha.
    EXPECT_EQ(lightened(QColor(0, 0, 0), 0.5), QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    // White has no distance left to move, so the channels stay at 255 for this fraction, and the
    // alpha of 128 must come through untouched.
    EXPECT_EQ(lightened(QColor(255, 255, 255, 128), 0.3), QColor(255, 255, 255, 128));
}

// Busy changes the wording only: the first and third rows share status, colour and weight, and
// differ in their key.
TEST_F(ConnectButtonTest, TheStatusLineSaysPreflightWhileBusyAndColoursByStatus) {
    const AppPalette& p = AppPalette::light();
    struct Case {
        VpnStatus status;
        bool busy;
        const char* key;
        QColor color;
        int weight;
    };
    const Case cases[] = {
        {VpnStatus::connecting, true, "connect.preflight", p.brand, 500},
        {VpnStatus::disconnected, false, "connect.status.disconnected", p.textSecondary, 500},
        {VpnStatus::connecting, false, "connect.status.connecting", p.brand, 500},
        {VpnStatus::connected, false, "connect.status.connected", QColor(0x3D, 0xBE, 0x7B), 600},
        {VpnStatus::disconnecting, false, "connect.status.disconnecting", p.textSecondary, 500},
        {VpnStatus::error, false, "connect.status.error", p.error, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // connectStatusLabel returns the translation key itself; the widget further down shows the
        // translated text.
        EXPECT_EQ(connectStatusLabel(c.status, c.busy), QString::fromLatin1(c.key));
        EXPECT_EQ(connectStatusColor(c.status, p), c.color);
        // A new line for each case, because the first setStatus takes its colour and weight at
        // once. Reusing one line would start a transition, and the exact checks below would read
        // the old style.
        ConnectStatusLine line(window.get());
        line.setStatus(c.status, c.busy);
        EXPECT_EQ(line.text(), appText(c.key));
        EXPECT_EQ(line.weight(), c.weight);
        EXPECT_EQ(line.color(), c.color);
    }
}

TEST_F(ConnectButtonTest, TheStatusLineMovesItsStyleOver260Milliseconds) {
    auto* line = new ConnectStatusLine(window.get());
    // Sets the starting style without a transition, so the next call is the one that animates from
    // weight 500 to 600.
    line->setStatus(VpnStatus::disconnected, false);
    line->setStatus(VpnStatus::connected, false);
    // The text changes at once, the style moves.
    EXPECT_EQ(line->text(), appText("connect.status.connected"));
    // No time has passed yet, so the weight is still that of the disconnected style.
    EXPECT_EQ(line->weight(), 500);
    // Half of the 260 ms. Only the bounds are checked, so the test does not depend on the easing
    // curve.
    settle(130ms);
    EXPECT_GT(line->weight(), 500);
    EXPECT_LT(line->weight(), 600);
    // 130 + 200 = 330 ms, beyond the end of the transition, so the target values must be reached
    // exactly.
    settle(200ms);
    EXPECT_EQ(line->weight(), 600);
    EXPECT_EQ(line->color(), QColor(0x3D, 0xBE, 0x7B));
}

TEST_F(ConnectButtonTest, ThePanelsShowConnectingWhileBusyTheTimeFromOneSecondAndCancelOnlyAfterThePreflight) {
    struct Case {
        const char* name;
        bool busy;
        VpnStatus status;
        int seconds;
        VpnStatus shown;
        std::optional<QString> time;
        bool cancellable;
    };
    // Three rules are covered: busy turns the shown status into connecting; a time appears only
    // when connected with at least one second; cancelling needs connecting without busy. For the
    // hour, 3725 = 1 * 3600 + 2 * 60 + 5 gives 01:02:05, while one second gives 00:01 with no
    // hours field. The 40 leftover seconds are dropped because the status is no longer connected.
    const Case cases[] = {
        {"preflight while disconnected", true, VpnStatus::disconnected, 0, VpnStatus::connecting, std::nullopt, false},
        {"preflight over a connecting tunnel", true, VpnStatus::connecting, 0, VpnStatus::connecting, std::nullopt,
         false},
        {"tunnel being installed or started", false, VpnStatus::connecting, 0, VpnStatus::connecting, std::nullopt,
         true},
        {"connected for less than a second", false, VpnStatus::connected, 0, VpnStatus::connected, std::nullopt, false},
        {"connected for a second", false, VpnStatus::connected, 1, VpnStatus::connected, QString("00:01"), false},
        {"connected for an hour", false, VpnStatus::connected, 3725, VpnStatus::connected, QString("01:02:05"), false},
        {"seconds left over after a disconnect", false, VpnStatus::disconnected, 40, VpnStatus::disconnected,
         std::nullopt, false},
        {"error", false, VpnStatus::error, 0, VpnStatus::error, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectPanelState state = connectPanelStateFor(c.busy, c.status, c.seconds);
        EXPECT_EQ(state.shownStatus, c.shown);
        EXPECT_EQ(state.connectedTime, c.time);
        EXPECT_EQ(state.cancellable, c.cancellable);
        EXPECT_EQ(state.busy, c.busy);
    }
    // The preflight's face is not cancellable: it says "connecting".
    const ConnectPanelState preflight = connectPanelStateFor(true, VpnStatus::disconnected, 0);
    // Chains the two functions as the button's data does: the mapped state must select the plain
    // connecting row and not the cancel row.
    EXPECT_EQ(connectButtonStyleFor(preflight.shownStatus, preflight.cancellable, AppPalette::light()).label,
              appText("connect.button.connecting"));
}

TEST_F(ConnectButtonTest, TheBurstPlaysOnlyOnTheChangeToConnected) {
    // Built connected: nothing plays.
    ConnectButtonView* built = makeView(VpnStatus::connected);
    EXPECT_FALSE(built->burst()->isAnimating());
    // Zero means the burst has never run; after a run the value rests at 1. The checks below use
    // this difference to detect an unwanted restart.
    EXPECT_EQ(built->burst()->value(), 0);

    ConnectButtonView* view = makeView(VpnStatus::connecting);
    setStatus(view, VpnStatus::connected);
    EXPECT_TRUE(view->burst()->isAnimating());
    EXPECT_EQ(view->burst()->duration(), 650ms);
    // Half of 650 ms, so about 0.5. The tolerance of 0.04 allows roughly 26 ms of timer drift.
    settle(325ms);
    const double half = view->burst()->value();
    EXPECT_NEAR(half, 0.5, 0.04);
    EXPECT_NEAR(view->painterInputs().burst, half, 1e-9);
    // The face swells while the burst runs.
    EXPECT_NEAR(view->faceScale(), ConnectButtonView::burstScaleFor(half, true), 1e-9);
    EXPECT_GT(view->faceScale(), 1.0);
    // 325 + 400 = 725 ms, past the end. The value stays at 1, and the face scale must be back at
    // exactly 1 there, or the face would remain swollen.
    settle(400ms);
    EXPECT_FALSE(view->burst()->isAnimating());
    EXPECT_EQ(view->burst()->value(), 1);
    EXPECT_EQ(view->faceScale(), 1.0);

    // Rebuilds while connected (the time ticking) start nothing.
    for (int second = 1; second <= 3; ++second) {
        // Copies the config so that status stays connected and only the time text differs, as on a
        // clock tick.
        ConnectButtonView::Config config = view->config();
        config.connectedTime = QStringLiteral("00:0%1").arg(second);
        view->setConfig(config);
        settle(16ms);
        EXPECT_FALSE(view->burst()->isAnimating());
        EXPECT_EQ(view->burst()->value(), 1);
    }
    // Other changes start nothing either; the next change to connected plays again.
    setStatus(view, VpnStatus::disconnecting);
    setStatus(view, VpnStatus::disconnected);
    // Checked before any waiting, so an animation started by either change would still be running.
    EXPECT_FALSE(view->burst()->isAnimating());
    EXPECT_FALSE(view->shake()->isAnimating());
    setStatus(view, VpnStatus::connected);
    EXPECT_TRUE(view->burst()->isAnimating());
    // The last run left the value at 1, so a replay has to begin again from 0.
    EXPECT_EQ(view->burst()->value(), 0);
}

TEST_F(ConnectButtonTest, TheErrorShakesThreeDampedTimesOnlyOnTheChange) {
    struct Point {
        double v;
        double offset;
    };
    // The points fit 8 * (1 - v) * sin(6 * pi * v): three full swings whose height shrinks to
    // nothing. At v = 1/12 the sine is 1, giving 8 * 11/12 = 7.33; at v = 0.25 it is -1, giving 8
    // * 0.75 = 6 to the other side.
    const Point points[] = {{0, 0}, {1.0 / 12, 8 * 11.0 / 12}, {0.25, -6}, {0.5, 0}, {1, 0}};
    for (const Point& point : points) EXPECT_NEAR(ConnectButtonView::shakeOffsetFor(point.v), point.offset, 1e-9);

    ConnectButtonView* view = makeView(VpnStatus::connecting);
    // The shake moves the disc's parent widget, so its position is the one to remember, before the
    // error arrives.
    const QPoint rest = view->disc()->parentWidget()->pos();
    setStatus(view, VpnStatus::error);
    EXPECT_TRUE(view->shake()->isAnimating());
    EXPECT_EQ(view->shake()->duration(), 420ms);
    // 35 of 420 ms is v = 1/12, the first peak at about 7.33. The limit of 4 leaves room for timer
    // drift.
    settle(35ms);
    EXPECT_GT(std::abs(view->shakeOffset()), 4);
    EXPECT_NE(view->disc()->parentWidget()->pos(), rest);
    // 455 ms in total, past the end: the offset must be exactly 0, or the button would stay
    // displaced.
    settle(420ms);
    EXPECT_EQ(view->shakeOffset(), 0);
    EXPECT_EQ(view->disc()->parentWidget()->pos(), rest);
    // Staying in error shakes no more.
    setStatus(view, VpnStatus::error);
    EXPECT_FALSE(view->shake()->isAnimating());
}

TEST_F(ConnectButtonTest, APressSinksTheFaceAndATapRunsTheActionOnce) {
    ConnectButtonView* view = makeView(VpnStatus::disconnected, 200);
    ConnectButtonDisc* disc = view->disc();
    // The disc fills 0.78 of the square, here 156 of 200; the rest is left to the rings.
    EXPECT_EQ(disc->config().size, 0.78 * 200);
    const QPointF centre = QRectF(disc->rect()).center();
    sendMouse(disc, QEvent::MouseButtonPress, centre);
    EXPECT_EQ(view->press()->duration(), 180ms);
    // Longer than the 180 ms press animation, so the face has fully sunk to 0.96.
    settle(200ms);
    EXPECT_NEAR(view->faceScale(), 0.96, 1e-9);
    EXPECT_NEAR(disc->faceScale(), 0.96, 1e-9);
    // In Qt a release event lists the buttons still held, hence none. The tap must count at once,
    // without waiting for the face to rise.
    sendMouse(disc, QEvent::MouseButtonRelease, centre, Qt::NoButton);
    EXPECT_EQ(taps, 1);
    settle(200ms);
    EXPECT_EQ(view->faceScale(), 1.0);

    // Dragged off the face: the press goes back and nothing runs.
    sendMouse(disc, QEvent::MouseButtonPress, centre);
    // Leaves partway through the press, so the animation has to turn round from an intermediate
    // value.
    settle(100ms);
    // Negative coordinates lie outside the disc's own rectangle. The wait comes before the
    // release, so it is leaving the disc that must undo the press: no time remains afterwards for
    // the face to rise. The count stays at 1 from the earlier tap.
    sendMouse(disc, QEvent::MouseMove, QPointF(-20, -20), Qt::LeftButton);
    settle(200ms);
    sendMouse(disc, QEvent::MouseButtonRelease, QPointF(-20, -20), Qt::NoButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(view->faceScale(), 1.0);
}

TEST_F(ConnectButtonTest, TheRepeatingAnimationsRunFromTheFirstBuildAndFeedTheRings) {
    ConnectButtonView* view = makeView(VpnStatus::connecting);
    EXPECT_EQ(view->breathing()->duration(), 2800ms);
    EXPECT_EQ(view->ring()->duration(), 2400ms);
    EXPECT_EQ(view->spin()->duration(), 1600ms);
    for (AppAnimation* animation : {view->breathing(), view->ring(), view->spin()})
        EXPECT_TRUE(animation->isAnimating());
    settle(400ms);
    // Taken once, with no waiting before the comparisons, so these inputs and the live animation
    // values belong to the same moment.
    const ConnectButtonPainter::Inputs inputs = view->painterInputs();
    EXPECT_NEAR(inputs.rotation, 400.0 / 1600, 0.02);
    EXPECT_NEAR(inputs.ripple, 400.0 / 2400, 0.02);
    // The breathing value reaches the painter through the ease-in-out curve.
    EXPECT_NEAR(inputs.breath, easeInOutCurve().valueForProgress(view->breathing()->value()), 1e-9);
    // Guards the check above: at about 400/2800 = 0.14 the curve differs from a straight line, so
    // passing the raw value through would be noticed.
    EXPECT_NE(inputs.breath, view->breathing()->value());
    EXPECT_EQ(inputs.coreFraction, 0.78);
    EXPECT_EQ(inputs.primaryColour, view->style().ringColour);
    // Breathing goes there and back: after 1.4 + 2.8 s it is half-way back.
    settle(3800ms);
    // 400 + 3800 = 4200 ms since the start; the tolerance of 0.03 is about 84 ms of the 2800.
    EXPECT_NEAR(view->breathing()->value(), 0.5, 0.03);
    // The face gets the same spin and breathing.
    EXPECT_EQ(view->disc()->config().spin, view->spin());
    // The disc holds the very same animation objects, not copies with equal durations, which keeps
    // the face in step with the rings.
    EXPECT_EQ(view->disc()->config().breathing, view->breathing());
}

TEST_F(ConnectButtonTest, TheFaceShowsTheConnectedTimeAndTheButtonCarriesTheTourKey) {
    ConnectButtonView* view = makeView(VpnStatus::connecting);
    EXPECT_EQ(view->objectName(), QStringLiteral("intro_connect"));
    ConnectButtonView::Config config = view->config();
    config.status = VpnStatus::connected;
    config.connectedTime = QStringLiteral("12:34");
    view->setConfig(config);
    EXPECT_EQ(view->disc()->labelText(), QStringLiteral("12:34"));
    // Clearing the optional, rather than setting an empty string, is what brings the status label
    // back.
    config.connectedTime.reset();
    view->setConfig(config);
    EXPECT_EQ(view->disc()->labelText(), appText("connect.button.connected"));
    // The square is 180; the widget reaches beyond it for the rings and shadows.
    EXPECT_EQ(view->box().size(), QSize(180, 180));
    // The overflow is added on both sides, hence twice per dimension. placeAt below takes the
    // corner of the square, so callers can lay out the button without knowing the overflow.
    EXPECT_EQ(view->size(), QSize(180 + 2 * view->overflow(), 180 + 2 * view->overflow()));
    view->placeAt(QPoint(10, 20));
    EXPECT_EQ(view->box().topLeft(), QPoint(10, 20));
}

TEST_F(ConnectButtonTest, Screenshots) {
    const QString folder = buildpaths::screenshotDir();
    // Creates missing parent folders too; saving an image does not, and would fail without them.
    QDir().mkpath(folder);
    window->setAutoFillBackground(true);
    struct Shot {
        const char* name;
        bool busy;
        VpnStatus status;
        int seconds;
    };
    const Shot shots[] = {
        {"disconnected", false, VpnStatus::disconnected, 0},   {"preflight", true, VpnStatus::disconnected, 0},
        {"connecting", false, VpnStatus::connecting, 0},       {"connected", false, VpnStatus::connected, 754},
        {"disconnecting", false, VpnStatus::disconnecting, 0}, {"error", false, VpnStatus::error, 0},
    };
    for (const char* locale : {"zh_CN", "en_US"}) {
        // Set before the widgets are built, so that their texts are looked up in this language.
        AppTranslations::instance().setCurrentLocale(QString::fromLatin1(locale));
        for (const Shot& shot : shots) {
            auto* frame = new QWidget(window.get());
            frame->setGeometry(0, 0, 260, 260);
            frame->setAutoFillBackground(true);
            auto* view = new ConnectButtonView(frame);
            auto* line = new ConnectStatusLine(frame);
            // Goes through the same mapping as the table test above, so the preflight shot turns
            // disconnected plus busy into the connecting face, and 754 seconds become 12:34.
            const ConnectPanelState state = connectPanelStateFor(shot.busy, shot.status, shot.seconds);
            ConnectButtonView::Config config;
            config.status = state.shownStatus;
            config.size = 200;
            config.connectedTime = state.connectedTime;
            config.cancellable = state.cancellable;
            view->setConfig(config);
            line->setStatus(state.shownStatus, state.busy);
            view->placeAt(QPoint(30, 10));
            line->setGeometry(0, 222, 260, line->sizeHint().height());
            frame->show();
            // Moves the repeating animations well off their start values, for instance the spin to
            // about 900/1600 = 0.56.
            settle(900ms);
            const QImage image = frame->grab().toImage();
            const QString file = QStringLiteral("%1/light-%2-connect-button-%3.png").arg(folder, locale, shot.name);
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            // Samples every second pixel in both directions, a quarter of the image. More than 20
            // distinct colours rules out a blank or flat picture.
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); y += 2)
                for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
            EXPECT_GT(colours.size(), 20) << file.toStdString();
            // Takes the view and the status line with it, so earlier shots neither pile up in the
            // window nor keep animating.
            delete frame;
        }
    }
}

TEST_F(ConnectButtonTest, EachStatusRepaintsOnlyWhatItsPictureMoves) {
    struct Case {
        VpnStatus status;
        // The rings or the glow move; the icon breathes or turns.
        bool ringsMove;
        bool iconMoves;
    };
    // Error is the only status that must stay completely still. Connected keeps its glow moving
    // while its icon rests.
    const Case cases[] = {
        {VpnStatus::disconnected, true, true}, {VpnStatus::connecting, true, true},
        {VpnStatus::connected, true, false},   {VpnStatus::disconnecting, true, true},
        {VpnStatus::error, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(enumText(c.status).toStdString());
        ConnectButtonView* view = makeView(c.status);
        view->move(40, 40);
        // Lets the first full paint pass before the watch begins, since it would otherwise count
        // as a repaint.
        settle(400ms);
        auto* icon = view->disc()->findChild<ConnectButtonCore*>();
        ASSERT_TRUE(icon);
        PaintWatch watch(window.get());
        settle(300ms);
        // Compares two truths, so it works both ways: a moving status must paint, and the error
        // status must not paint at all during the 300 ms.
        EXPECT_EQ(watch.paints() > 0, c.ringsMove || c.iconMoves);
        // Checked in one direction only. A ring repaint is a single rectangle that may cover the
        // face as well, so a resting icon can be painted without having moved.
        if (c.iconMoves) {
            EXPECT_GT(watch.paintsOf(icon), 0) << "the icon is painted while it moves";
        }
        // Under a clip of several rectangles (the rings' box less the face)
        // the raster engine blends the pictures span by span and wakes its
        // thread pool for them, which costs more than the face's cached picture.
        EXPECT_LE(watch.mostRects(), 1) << "a frame repaints one rectangle";
        // The view's whole widget in window coordinates, including the overflow around the square.
        const QRect box(view->mapTo(window.get(), QPoint()), view->size());
        // The empty region needs its own test, because QRect::contains returns false for a null
        // rectangle and the still error case would fail.
        EXPECT_TRUE(watch.region().isEmpty() || box.contains(watch.region().boundingRect()))
            << "and nothing outside the button";
        // Removed before the next case, or its animations would go on painting the shared window
        // and be counted there. The short wait lets the uncovered area repaint first.
        delete view;
        settle(50ms);
    }
}
