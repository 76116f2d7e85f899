/*
 * Checks the kit's buttons, the tooltip, the withdraw option and the latency badge by putting each
 * on the fixture's window, sending it clicks, keys or hover, and reading back its colours, sizes
 * and callback counts. Taps are counted in locals captured by reference, so a test can tell an
 * ignored tap from a delivered one. Time-dependent behaviour is stepped with the fixture's fake
 * clock. Expected colours come mostly from the light palette, with the opacity applied by the same
 * helper for each comparison.
 */
#include "core/ui/kit/app_tooltip.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/withdraw_method_option.h"
#include "kit_fixture.h"
#include "nodes/latency_format.h"
#include "nodes/ui/latency_badge.h"
#include "nodes/ui/latency_badge_pill.h"
#include "support/widget_events.h"

using namespace std::chrono_literals;

namespace {
// Makes the window the owner of the widget, so the tests never delete what they place. The size is
// set by hand from the size hint, because no layout does it here. The show call has to come after
// setParent, which hides a widget even if it was visible before. The concrete type is returned so
// that calls can be chained on it.
template <typename W>
W* place(W* widget, QWidget* window) {
    widget->setParent(window);
    widget->resize(widget->sizeHint());
    widget->show();
    return widget;
}
}  // namespace

TEST_F(KitTest, AButtonWithoutActionOrLoadingIsHalfOpaqueAndIgnoresTaps) {
    const AppPalette& palette = AppPalette::light();
    int taps = 0;
    auto* idle = place(new PrimaryButton("Pay", nullptr), window.get());
    EXPECT_FALSE(idle->isTapEnabled());
    EXPECT_EQ(idle->baseColor(), withOpacity(palette.brand, 0.5));
    // There is no callback to count with a null action, so this click only has to pass without
    // calling through the empty function.
    click(idle);

    auto* loading = place(new PrimaryButton("Pay", [&taps] { ++taps; }), window.get());
    EXPECT_EQ(loading->baseColor(), palette.brand);
    // Loading must block the mouse and the keyboard alike, although an action is set: the click
    // and Return below leave the count at 0. Once loading ends, one click and one Space bring it
    // to 2.
    loading->setLoading(true);
    EXPECT_EQ(loading->baseColor(), withOpacity(palette.brand, 0.5));
    click(loading);
    pressKey(loading, Qt::Key_Return);
    EXPECT_EQ(taps, 0);
    loading->setLoading(false);
    click(loading);
    pressKey(loading, Qt::Key_Space);
    EXPECT_EQ(taps, 2);
}

TEST_F(KitTest, LoadingKeepsTheButtonsSize) {
    auto* button = place(new SecondaryButton("Retry connecting", [] {}), window.get());
    button->setIcon(AppIcons::refresh);
    // Measured after the icon is set, so that loading is the only difference between the two size
    // hints.
    const QSize before = button->sizeHint();
    button->setLoading(true);
    EXPECT_EQ(button->sizeHint(), before);
    EXPECT_EQ(before.height(), 48);
}

TEST_F(KitTest, ADangerButtonTakesTheErrorColour) {
    auto* secondary = place(new SecondaryButton("Delete", [] {}), window.get());
    secondary->setDanger(true);
    EXPECT_EQ(secondary->baseColor(), AppPalette::light().error);
    // The sample is taken halfway along the top row, away from the corners. It uses the image's
    // own width, which is in device pixels, so it also holds on a scaled display.
    const QImage image = secondary->grab().toImage();
    // The border is the error colour at 40 % over the light background.
    const QColor border = image.pixelColor(image.width() / 2, 0);
    // Comparing channels shows the red tint without tying the test to the exact blended value.
    EXPECT_GT(border.red(), border.blue());
    EXPECT_NE(border, QColor(AppPalette::light().background));
}

TEST_F(KitTest, LinkButtonWithoutActionIsAt40PercentAndMutedTakesSecondaryText) {
    const AppPalette& palette = AppPalette::light();
    int taps = 0;
    auto* link = place(new LinkButton("Forgot password", [&taps] { ++taps; }), window.get());
    EXPECT_EQ(link->labelColor(), palette.brand);
    link->setMuted(true);
    EXPECT_EQ(link->labelColor(), palette.textSecondary);
    click(link);
    EXPECT_EQ(taps, 1);
    auto* inert = place(new LinkButton("Terms", nullptr), window.get());
    EXPECT_EQ(inert->labelColor(), withOpacity(palette.brand, 0.4));
    // A line of 14 px at a height factor of 1.4 is 19.6 px, rounded up to 20; with 8 px added the
    // link is 28 px high.
    EXPECT_EQ(link->sizeHint().height(), static_cast<int>(std::ceil(14 * 1.4)) + 8);
}

TEST_F(KitTest, IconBadgeButtonShowsABadgeOnlyForNonEmptyTextBeyondItsCorner) {
    auto* button = place(new IconBadgeButton(
                             AppIcons::inbox, [] {}, [] { return QString("Notices"); }),
                         window.get());
    EXPECT_FALSE(button->showsBadge());
    // A null string is a set value but still an empty one, so it must not bring up an empty badge.
    button->setBadge(QString());
    EXPECT_FALSE(button->showsBadge());
    button->setBadge(QString("3"));
    ASSERT_TRUE(button->showsBadge());
    const QRectF circle = button->circleRect();
    const QRectF badge = button->badgeRect();
    EXPECT_EQ(circle.size(), QSizeF(40, 40));
    // Both rectangles are QRectF, whose right edge is x plus width, so the 2 px overhang is
    // compared without the one-pixel correction QRect would need.
    EXPECT_DOUBLE_EQ(badge.top(), circle.top() - 2);
    EXPECT_DOUBLE_EQ(badge.right(), circle.right() + 2);
    EXPECT_GE(badge.width(), 16);
    EXPECT_GE(badge.height(), 16);
}

TEST_F(KitTest, TooltipAppearsAfter500MsOfHoverAndStays3Seconds) {
    auto* button = place(new IconBadgeButton(
                             AppIcons::inbox, [] {}, [] { return QString("Notices"); }),
                         window.get());
    auto* tooltip = button->findChild<AppTooltip*>();
    ASSERT_NE(tooltip, nullptr);
    hover(button);
    // 499 ms and then 1 ms pin the delay to exactly 500 ms: there is no bubble just before it and
    // one right at it.
    time->advance(499ms);
    EXPECT_EQ(tooltip->bubble(), nullptr);
    time->advance(1ms);
    ASSERT_NE(tooltip->bubble(), nullptr);
    // The bubble belongs to the overlay and not to the button, so the button's bounds do not clip
    // it.
    EXPECT_EQ(tooltip->bubble()->parentWidget(), host);
    time->advance(3000ms);
    EXPECT_EQ(tooltip->bubble(), nullptr);
}

TEST_F(KitTest, ADisabledWithdrawOptionIgnoresTapsEvenWithAnAction) {
    int taps = 0;
    auto* option = place(new WithdrawMethodOption("Alipay", false, [&taps] { ++taps; }), window.get());
    // The enabled flag is separate from the action: the callback stays set while it is off, and
    // the same one fires again after it is switched back on.
    option->setOptionEnabled(false);
    click(option);
    EXPECT_EQ(taps, 0);
    option->setOptionEnabled(true);
    click(option);
    EXPECT_EQ(taps, 1);
}

TEST_F(KitTest, LatencyClassesAndPills) {
    const AppPalette& palette = AppPalette::light();
    struct Case {
        std::optional<int> latency;
        LatencyLevel level;
        const char* text;
        QColor color;
        double backgroundOpacity;
    };
    // The rows sit on both sides of each limit: 200 is still good and 201 medium, 400 medium and
    // 401 poor. From 500 the text stops following the number, so 1800 also reads 500+ms. A latency
    // of 0 counts as unknown, just like no value at all.
    const Case cases[] = {
        {std::nullopt, LatencyLevel::unknown, "", {}, 0},
        {0, LatencyLevel::unknown, "", {}, 0},
        {1, LatencyLevel::good, "1ms", palette.success, 0.14},
        {200, LatencyLevel::good, "200ms", palette.success, 0.14},
        {201, LatencyLevel::medium, "201ms", palette.amber, 0.14},
        {400, LatencyLevel::medium, "400ms", palette.amber, 0.14},
        {401, LatencyLevel::poor, "401ms", palette.error, 0.12},
        {499, LatencyLevel::poor, "499ms", palette.error, 0.12},
        {500, LatencyLevel::poor, "500+ms", palette.error, 0.12},
        {1800, LatencyLevel::poor, "500+ms", palette.error, 0.12},
    };
    for (const Case& c : cases) {
        const QString label = c.latency ? QString::number(*c.latency) : QString("none");
        EXPECT_EQ(latencyLevelOf(c.latency), c.level) << label.toStdString();
        auto* badge = place(new LatencyBadge(c.latency, false), window.get());
        // An unknown latency makes no pill and asks for no room. The loop has to move on here,
        // since the checks below dereference the pill.
        if (c.level == LatencyLevel::unknown) {
            EXPECT_EQ(badge->pill(), nullptr) << label.toStdString();
            EXPECT_EQ(badge->sizeHint(), QSize(0, 0));
            continue;
        }
        ASSERT_NE(badge->pill(), nullptr) << label.toStdString();
        EXPECT_EQ(badge->pill()->text(), c.text);
        EXPECT_EQ(badge->pill()->textColor(), c.color);
        EXPECT_EQ(badge->pill()->background(), withOpacity(c.color, c.backgroundOpacity));
    }
}

TEST_F(KitTest, MaintenanceTagShowsOnlyWithoutALatency) {
    auto* maintenance = place(new LatencyBadge(std::nullopt, true), window.get());
    ASSERT_NE(maintenance->pill(), nullptr);
    EXPECT_EQ(maintenance->pill()->text(), appText("nodes.maintenance"));
    EXPECT_EQ(maintenance->pill()->textColor(), AppPalette::light().textSecondary);
    // The maintenance flag is set here as well, but a measured latency of 87 wins over the tag.
    auto* measured = place(new LatencyBadge(87, true), window.get());
    ASSERT_NE(measured->pill(), nullptr);
    EXPECT_EQ(measured->pill()->text(), "87ms");
}
