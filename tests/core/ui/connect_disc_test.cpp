/*
 * Checks the round connect button: its sizes and label, the colours and shadows of its face, the
 * icon's pose for each status, and its press events. A fixture builds a config for a status, with
 * a style, two shared animations and callbacks that log to a list, and hands it to the disc.
 * Static functions are checked for exact values. Transitions are checked by setting a second
 * config and stepping the clock, so a test on a change has to set the starting status first.
 */
#include "connection/ui/connect_button_core.h"
#include "connection/ui/connect_button_disc.h"
#include "core/ui/paint/app_animation.h"
#include "kit_fixture.h"
#include "support/widget_events.h"

using namespace std::chrono_literals;

namespace {
ConnectButtonStyle styleFor(VpnStatus status) {
    const AppPalette& p = AppPalette::light();
    const QColor green(0x3D, 0xBE, 0x7B);
    switch (status) {
        case VpnStatus::disconnected:
            // This is the one style with a border width above 0 and a last colour that is not
            // transparent. The face test reads the 1.2 back as the idle border.
            return {p.surface,     p.surfaceVariant,           p.textSecondary, p.brand,
                    p.textPrimary, AppIcons::powerSettingsNew, "Connect",       1.2,
                    p.brandTint};
        case VpnStatus::connecting:
            return {p.brand, p.brand, p.brand, p.brand, Qt::white, AppIcons::sync, "Connecting", 0, Qt::transparent};
        case VpnStatus::connected:
            return {green, green, green, green, Qt::white, AppIcons::shield, "Connected", 0, Qt::transparent};
        case VpnStatus::disconnecting:
            return {p.textSecondary, p.textSecondary,        p.textSecondary, p.textSecondary,
                    Qt::white,       AppIcons::syncDisabled, "Disconnecting", 0,
                    Qt::transparent};
        case VpnStatus::error:
            return {p.error, p.error, p.error, p.error, Qt::white, AppIcons::refresh, "Retry", 0, Qt::transparent};
    }
    // Reached only by a value outside the enumerators. Without a default case the compiler can
    // still warn when a new status is not handled above.
    return {};
}

// Shares one disc, its two animations and an event log among the tests. The window owns the disc
// and the animations, so the raw pointers need no clean-up here.
class ConnectDiscTest : public KitTest {
public:
    void SetUp() override {
        // The base set-up has to run first, because the window it provides is the parent of
        // everything made below.
        KitTest::SetUp();
        // Linear curves keep the value in step with the elapsed time.
        spin = new AppAnimation(1600ms, QEasingCurve(QEasingCurve::Linear), window.get());
        breathing = new AppAnimation(2800ms, QEasingCurve(QEasingCurve::Linear), window.get());
        disc = new ConnectButtonDisc(window.get());
        disc->show();
    }

    // The callbacks capture the fixture and append to the log, so a test can check the order of
    // the events as well as their number.
    ConnectButtonDisc::Config config(VpnStatus status, qreal size = 160) {
        ConnectButtonDisc::Config c;
        c.size = size;
        c.status = status;
        c.style = styleFor(status);
        c.spin = spin;
        c.breathing = breathing;
        c.onPressDown = [this] { events << "down"; };
        c.onPressCancel = [this] { events << "cancel"; };
        c.onTap = [this] { events << "tap"; };
        return c;
    }

    AppAnimation* spin = nullptr;
    AppAnimation* breathing = nullptr;
    ConnectButtonDisc* disc = nullptr;
    QStringList events;
};
}  // namespace

TEST_F(ConnectDiscTest, TheIconSizeIsClampedTo18And38) {
    for (qreal size : {40.0, 60.0, 75.0}) EXPECT_EQ(ConnectButtonDisc::iconSizeFor(size), 18) << size;
    for (qreal size : {158.0, 200.0, 320.0}) EXPECT_EQ(ConnectButtonDisc::iconSizeFor(size), 38) << size;
    // The expected sizes fit 24 % of the face, rounded to a whole number: 120 gives 28.8 and so
    // 29, 157 gives 37.68 and so 38. Below that range 18 holds, above it 38.
    EXPECT_DOUBLE_EQ(ConnectButtonDisc::iconSizeFor(100), 24);
    EXPECT_DOUBLE_EQ(ConnectButtonDisc::iconSizeFor(76), 18);
    EXPECT_DOUBLE_EQ(ConnectButtonDisc::iconSizeFor(157), 38);
    EXPECT_DOUBLE_EQ(ConnectButtonDisc::iconSizeFor(120), 29);
    disc->setConfig(config(VpnStatus::disconnected, 72));
    EXPECT_EQ(disc->iconSize(), 18);
    // The core takes its new size with the config itself; no time passes before the check.
    EXPECT_EQ(disc->core()->size(), QSize(18, 18));
    disc->setConfig(config(VpnStatus::disconnected, 160));
    EXPECT_EQ(disc->core()->size(), QSize(38, 38));
}

TEST_F(ConnectDiscTest, TheLabelShowsFromSize80UnlessCompact) {
    // 79 and 80 are the two sides of the limit. The compact flag hides the label even at 200, well
    // above it.
    disc->setConfig(config(VpnStatus::disconnected, 79));
    EXPECT_FALSE(disc->isLabelShown());
    disc->setConfig(config(VpnStatus::disconnected, 80));
    EXPECT_TRUE(disc->isLabelShown());
    auto compact = config(VpnStatus::disconnected, 200);
    compact.compact = true;
    disc->setConfig(compact);
    EXPECT_FALSE(disc->isLabelShown());
    EXPECT_DOUBLE_EQ(ConnectButtonDisc::labelFontSizeFor(80), 11);
    // Unlike the icon size, the font size is not rounded to a whole number. 80 and 240 give the
    // small and the large end, 11 and 15.
    EXPECT_DOUBLE_EQ(ConnectButtonDisc::labelFontSizeFor(150), 13.5);
    EXPECT_DOUBLE_EQ(ConnectButtonDisc::labelFontSizeFor(240), 15);
}

TEST_F(ConnectDiscTest, WhileConnectedTheConnectedLabelReplacesTheStylesLabel) {
    disc->setConfig(config(VpnStatus::connected));
    EXPECT_EQ(disc->labelText(), "Connected") << "without a connected label, the style's";
    auto timed = config(VpnStatus::connected);
    timed.connectedLabel = QString("01:05");
    disc->setConfig(timed);
    EXPECT_EQ(disc->labelText(), "01:05");
    auto connecting = config(VpnStatus::connecting);
    // The timer text is set here too, but it must not show while the status is still connecting.
    connecting.connectedLabel = QString("01:05");
    disc->setConfig(connecting);
    EXPECT_EQ(disc->labelText(), "Connecting") << "only while connected";
}

TEST_F(ConnectDiscTest, WhileDisconnectedTheGlowAndTheHighlightAreTransparent) {
    // The idle glow keeps a real blur radius and only its colour is transparent, so a change of
    // status can grow the glow from 22 to 32 instead of starting from nothing.
    const ConnectButtonDisc::Face idle = ConnectButtonDisc::faceFor(config(VpnStatus::disconnected));
    EXPECT_EQ(idle.glow.color.alpha(), 0);
    EXPECT_DOUBLE_EQ(idle.glow.blurRadius, 22);
    EXPECT_DOUBLE_EQ(idle.glow.spread, 0);
    EXPECT_EQ(ConnectButtonDisc::highlightOpacityFor(VpnStatus::disconnected), 0);
    // The alpha is compared with a tolerance, since a colour stores it in limited steps.
    EXPECT_NEAR(idle.drop.color.alphaF(), 0.10, 0.005);
    EXPECT_EQ(idle.drop.offset, QPointF(0, 10));
    EXPECT_DOUBLE_EQ(idle.drop.blurRadius, 24);
    EXPECT_DOUBLE_EQ(idle.borderWidth, 1.2);

    const ConnectButtonDisc::Face on = ConnectButtonDisc::faceFor(config(VpnStatus::connected));
    EXPECT_NEAR(on.glow.color.alphaF(), 0.25, 0.005);
    EXPECT_DOUBLE_EQ(on.glow.blurRadius, 32);
    EXPECT_DOUBLE_EQ(on.glow.spread, 2);
    EXPECT_EQ(on.borderWidth, 0);
    EXPECT_DOUBLE_EQ(ConnectButtonDisc::highlightOpacityFor(VpnStatus::connected), 0.18);
    const ConnectButtonDisc::Face error = ConnectButtonDisc::faceFor(config(VpnStatus::error));
    EXPECT_DOUBLE_EQ(error.glow.blurRadius, 22);
}

TEST_F(ConnectDiscTest, TheFaceMovesToANewStatusIn360ms) {
    disc->setConfig(config(VpnStatus::disconnected));
    const ConnectButtonDisc::Face from = disc->face();
    disc->setConfig(config(VpnStatus::connected));
    // No time has passed since the new config, so the face must still equal the old one; a jump
    // would show here.
    EXPECT_EQ(disc->face(), from) << "it starts where it stood";
    settle(100ms);
    const ConnectButtonDisc::Face between = disc->face();
    // After 100 of the 360 ms the radius has to lie strictly between both ends.
    EXPECT_GT(between.glow.blurRadius, 22);
    EXPECT_LT(between.glow.blurRadius, 32);
    // 100 ms and 300 ms together go past the 360 ms, so the face must equal the target exactly.
    settle(300ms);
    EXPECT_EQ(disc->face(), ConnectButtonDisc::faceFor(config(VpnStatus::connected)));
    // The size too.
    disc->setConfig(config(VpnStatus::connected, 100));
    settle(400ms);
    EXPECT_EQ(disc->face().size, 100);
    // The element holds the face and the room for its shadows and swell.
    const int side = 100 + 2 * ConnectButtonDisc::paintMarginFor(100);
    EXPECT_EQ(disc->size(), QSize(side, side));
}

TEST_F(ConnectDiscTest, TheCoreSwitchesIconsIn260msWhenConnectingBecomesConnected) {
    disc->setConfig(config(VpnStatus::connecting));
    ConnectButtonCore* core = disc->core();
    // The spin is set by hand and not run: a quarter of its cycle is a quarter turn, 90 degrees.
    spin->setValue(0.25);
    EXPECT_DOUBLE_EQ(core->pose().rotation, 90);
    EXPECT_FALSE(core->isSwitching());
    // The spin still stands at 0.25 here, so a rotation of 0 shows that the connected pose ignores
    // it.
    disc->setConfig(config(VpnStatus::connected));
    EXPECT_TRUE(core->isSwitching());
    EXPECT_EQ(core->switchProgress(), 0);
    EXPECT_EQ(core->pose().rotation, 0) << "the connected icon stands still";
    // 130 ms is half of the 260 ms switch. The wide tolerance leaves room for the progress moving
    // in frames.
    settle(130ms);
    EXPECT_NEAR(core->switchProgress(), 0.5, 0.1);
    settle(200ms);
    EXPECT_FALSE(core->isSwitching());
    EXPECT_EQ(core->switchProgress(), 1);
    // The same status again starts nothing.
    disc->setConfig(config(VpnStatus::connected));
    EXPECT_FALSE(core->isSwitching());
}

TEST_F(ConnectDiscTest, ThePosesOfTheStatuses) {
    using Core = ConnectButtonCore;
    // The second argument is the spin and the third the breathing. While disconnected, the
    // breathing alone moves the opacity from 0.75 to 1, so half of it gives 0.875.
    EXPECT_DOUBLE_EQ(Core::poseFor(VpnStatus::disconnected, 0.3, 0).opacity, 0.75);
    EXPECT_DOUBLE_EQ(Core::poseFor(VpnStatus::disconnected, 0.3, 1).opacity, 1.0);
    EXPECT_NEAR(Core::poseFor(VpnStatus::disconnected, 0.3, 0.5).opacity, 0.875, 1e-6);
    EXPECT_DOUBLE_EQ(Core::poseFor(VpnStatus::disconnected, 0.3, 0.5).rotation, 0);
    EXPECT_DOUBLE_EQ(Core::poseFor(VpnStatus::connecting, 0.5, 0).rotation, 180);
    // At the same spin the disconnecting icon turns the other way and half as far as the
    // connecting one.
    EXPECT_DOUBLE_EQ(Core::poseFor(VpnStatus::disconnecting, 0.5, 0).rotation, -90);
    // The breathing is 0 here, so the 0.5 in the sum comes from the spin; the opacity is 0.725.
    EXPECT_DOUBLE_EQ(Core::poseFor(VpnStatus::disconnecting, 0.5, 0).opacity, 0.55 + 0.35 * 0.5);
    EXPECT_DOUBLE_EQ(Core::poseFor(VpnStatus::connected, 0.5, 0.5).opacity, 1);
    EXPECT_DOUBLE_EQ(Core::poseFor(VpnStatus::error, 0.5, 0.5).rotation, 0);
}

TEST_F(ConnectDiscTest, PressesAndTapsGoBackToTheButton) {
    disc->setConfig(config(VpnStatus::disconnected));
    disc->move(100, 100);
    click(disc);
    EXPECT_EQ(events, (QStringList{"down", "tap"}));
    events.clear();
    // Pressed, then released outside the face (a corner of its 160 box).
    const QPointF centre = QRectF(disc->rect()).center();
    sendMouse(disc, QEvent::MouseButtonPress, centre);
    EXPECT_TRUE(disc->isPressed());
    // The face is a circle with a radius of 80. A point 77 px off on both axes is inside its
    // square but about 109 px from the centre, so the release cancels the press and does not tap.
    sendMouse(disc, QEvent::MouseButtonRelease, centre - QPointF(77, 77), Qt::NoButton);
    EXPECT_EQ(events, (QStringList{"down", "cancel"}));
    events.clear();
    // A press in the corner of the box is not on the face.
    sendMouse(disc, QEvent::MouseButtonPress, centre - QPointF(78, 78));
    EXPECT_TRUE(events.isEmpty());
}
