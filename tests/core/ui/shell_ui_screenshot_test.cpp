/*
 * Renders parts of the app shell into screenshots, once for each screen variant. The fixture
 * applies the variant's theme and size to the kit window; a test then builds widgets on a
 * scrolling page or straight on the window, and shoot() shows what is still hidden, waits and
 * saves the picture. Small local widgets wrap painters that are not widgets themselves. Where a
 * picture depends on an animation, its value is set by hand, so that runs can be compared.
 */
#include "connection/ui/connect_button_disc.h"
#include "connection/ui/connect_button_painter.h"
#include "core/app_translations.h"
#include "core/ui/frame/app_window_frame.h"
#include "core/ui/frame/route_placeholder_page.h"
#include "core/ui/frame/shell_scaffold.h"
#include "core/ui/kit/expandable_help_item.h"
#include "core/ui/kit/offline_banner_host.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/expanding_ring_dot.h"
#include "core/ui/paint/pulse_ring_dot.h"
#include "core/ui/paint/shell_highlight_frame.h"
#include "core/ui/paint/shield_painter.h"
#include "core/ui/paint/world_map_outline_painter.h"
#include "core/ui/paint/world_map_routes_painter.h"
#include "kit_fixture.h"
#include "nodes/ui/world_map_paths.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
// Moves each channel the given part of the way to white: 61 of 255 lightened by 0.10 gains a tenth
// of the missing 194 and becomes about 80. A `by` of 0 keeps the colour and 1 gives white. The
// result is opaque, since alpha is not carried over.
QColor lightened(const QColor& color, double by) {
    return QColor::fromRgbF(color.redF() + (1 - color.redF()) * by, color.greenF() + (1 - color.greenF()) * by,
                            color.blueF() + (1 - color.blueF()) * by);
}

// The home screen's styles, as the connect button will make them.
ConnectButtonStyle styleFor(VpnStatus status, const AppPalette& p) {
    const QColor green(0x3D, 0xBE, 0x7B);
    const QColor icon(Qt::white);
    // The values are given by position and must follow the field order of ConnectButtonStyle. The
    // third and fourth are the ring and glow colours, which differ only while disconnected. The
    // switch has no default, so a compiler can warn when a new status is added without a style.
    switch (status) {
        case VpnStatus::disconnected:
            return {p.surface,
                    p.surfaceVariant,
                    p.textSecondary,
                    p.brand,
                    p.textPrimary,
                    AppIcons::powerSettingsNew,
                    appText("connect.status.idle"),
                    1.2,
                    p.brandTint};
        case VpnStatus::connecting:
            return {lightened(p.brand, 0.08),
                    p.brand,
                    p.brand,
                    p.brand,
                    icon,
                    AppIcons::sync,
                    appText("connect.button.connecting"),
                    0,
                    Qt::transparent};
        case VpnStatus::connected:
            return {lightened(green, 0.10),
                    green,
                    green,
                    green,
                    icon,
                    AppIcons::shield,
                    appText("connect.button.connected"),
                    0,
                    Qt::transparent};
        case VpnStatus::disconnecting:
            return {lightened(p.textSecondary, 0.05),
                    p.textSecondary,
                    p.textSecondary,
                    p.textSecondary,
                    icon,
                    AppIcons::syncDisabled,
                    appText("connect.button.disconnecting"),
                    0,
                    Qt::transparent};
        case VpnStatus::error:
            return {lightened(p.error, 0.08),        p.error, p.error,        p.error, icon, AppIcons::refresh,
                    appText("connect.button.retry"), 0,       Qt::transparent};
    }
    // Reached only for a value outside the listed statuses; it keeps every path returning a style.
    return {};
}

// The connect button as the home screen will build it: the ring painter in
// a square of side size / 0.78 and the disc in its middle.
class ConnectButtonSample final : public QWidget {
public:
    static constexpr int kMargin = 40;

    // The side is rounded up to a whole pixel: 160 / 0.78 is 205.1 and gives 206, 72 / 0.78 is
    // 92.3 and gives 93. With the margin on both sides the widgets are 286 and 173 px wide. The
    // two animations are passed in and shared between samples, which do not own them; the disc is
    // a child and goes with the sample.
    ConnectButtonSample(VpnStatus status, qreal size, AppAnimation* spin, AppAnimation* breathing, QWidget* parent)
        : QWidget(parent), m_status(status), m_side(std::ceil(size / 0.78)), m_disc(new ConnectButtonDisc(this)) {
        // Room for the face's glow, which a parent's box would cut.
        setFixedSize(static_cast<int>(m_side) + 2 * kMargin, static_cast<int>(m_side) + 2 * kMargin);
        ConnectButtonDisc::Config config;
        config.size = size;
        config.status = status;
        config.style = styleFor(status, AppPalette::of(parent));
        if (status == VpnStatus::connected) config.connectedLabel = QStringLiteral("00:12:47");
        config.spin = spin;
        config.breathing = breathing;
        m_disc->setConfig(config);
        // The disc is centred after setConfig(), so that its width and height are read with the
        // configured size already handed over.
        m_disc->move((width() - m_disc->width()) / 2, (height() - m_disc->height()) / 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ConnectButtonStyle style = styleFor(m_status, AppPalette::of(this));
        QPainter painter(this);
        // Shifts the origin to the ring's square, for example (286 - 206) / 2 = 40, the margin.
        // The 0.78 passed below is the number the constructor divides by, so the two must change
        // together. The disc is a child widget and is painted after this, on top of the ring.
        painter.translate((width() - m_side) / 2, (height() - m_side) / 2);
        // While disconnected the ring is the secondary text colour and the glow the brand colour.
        ConnectButtonPainter({m_status, style.ringColour, style.glowColour, 0.78, 0.3, 0.35,
                              easeInOutCurve().valueForProgress(0.6), m_status == VpnStatus::connected ? 0.45 : 0})
            .paint(painter, m_side);
    }

private:
    VpnStatus m_status;
    qreal m_side;
    ConnectButtonDisc* m_disc;
};

// Paints one function over its whole box.
class Canvas final : public QWidget {
public:
    // The function runs on each repaint, which can happen after the code that made the canvas has
    // returned, so what it captures should be held by value. The fixed size keeps a layout from
    // stretching the drawing.
    Canvas(QSize size, std::function<void(QPainter&, const QSizeF&)> paint, QWidget* parent)
        : QWidget(parent), m_paint(std::move(paint)) {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The painter is new for each paint event, so a translate() inside the function does not
        // add up over repaints.
        m_paint(painter, QSizeF(size()));
    }

private:
    std::function<void(QPainter&, const QSizeF&)> m_paint;
};

// Labels are looked up on each call and so come in the locale current at that time. Only the last
// tab has two different icons and can carry the badge.
QList<TabItem> tabs(bool profileBadge) {
    return {{AppIcons::home, AppIcons::home, appText("tab.home"), false},
            {AppIcons::public_, AppIcons::public_, appText("tab.nodes"), false},
            {AppIcons::storefront, AppIcons::storefront, appText("tab.plans"), false},
            {AppIcons::personOutline, AppIcons::person, appText("tab.profile"), profileBadge}};
}

// Combines the kit window with the variant parameter, so each test body runs in every variant.
class ShellUiScreenshotTest : public KitTest, public ScreenVariantTest {
public:
    void SetUp() override {
        // The base set-up must come first, because the lines after it use the window.
        KitTest::SetUp();
        applyScreenVariant(window.get(), variant());
        dark = variant().dark;
        window->setAutoFillBackground(true);
    }

    // Saves the window as <theme>-<locale>-<w>x<h>-<name>.png and checks that something was drawn.
    void shoot(const QString& name, std::chrono::milliseconds wait = 600ms) {
        // Children added to a shown page by hand are shown by hand.
        for (QWidget* child : window->findChildren<QWidget*>())
            if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
        // An explicit show or hide sets the attribute tested above, so children that were hidden
        // on purpose stay hidden. The wait comes after showing, to let layouts and transitions
        // finish before the picture is taken.
        settle(wait);
        saveScreenshot(window.get(), variant().tag() + u'-' + name);
    }

    // A page of the window's size whose content scrolls when it is taller.
    QWidget* page() {
        // The returned widget belongs to the board, which is given the window as parent; tests
        // fill it and do not delete it.
        QWidget* created = scrollingBoard(window.get())->widget();
        created->setAutoFillBackground(true);
        return created;
    }

    bool dark = false;
};
}  // namespace

TEST_P(ShellUiScreenshotTest, ConnectDiscInEveryStatusAt160And72) {
    QWidget* p = page();
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(8, 8, 8, 8);
    // Frozen animation values, so the picture is the same every run.
    auto* spin = new AppAnimation(1600ms, QEasingCurve(QEasingCurve::Linear), p);
    auto* breathing = new AppAnimation(2800ms, QEasingCurve(QEasingCurve::Linear), p);
    // Neither animation is started here, and all ten samples read the same two objects, so the
    // discs share one moment of the motion.
    spin->setValue(0.3);
    breathing->setValue(0.6);
    const VpnStatus statuses[] = {VpnStatus::disconnected, VpnStatus::connecting, VpnStatus::connected,
                                  VpnStatus::disconnecting, VpnStatus::error};
    // One status a row: the disc at 160 and at 72.
    for (int row = 0; row < 5; ++row) {
        grid->addWidget(new ConnectButtonSample(statuses[row], 160, spin, breathing, p), row, 0, Qt::AlignCenter);
        grid->addWidget(new ConnectButtonSample(statuses[row], 72, spin, breathing, p), row, 1, Qt::AlignCenter);
    }
    // The empty third column takes the spare width, which keeps the two sample columns together at
    // the left.
    grid->setColumnStretch(2, 1);
    shoot("connect-disc", 500ms);
}

TEST_P(ShellUiScreenshotTest, ShieldAndIndicators) {
    QWidget* p = page();
    // A local copy lets the lambdas below capture the flag by value and not reach it through the
    // fixture.
    const bool isDark = dark;
    auto* column = new QVBoxLayout(p);
    column->setContentsMargins(24, 24, 24, 24);
    auto* shields = new QHBoxLayout;
    auto* dots = new QHBoxLayout;
    dots->setSpacing(24);
    column->addLayout(shields);
    column->addLayout(dots);
    auto* shield = new Canvas(
        QSize(240, 270),
        [isDark](QPainter& painter, const QSizeF& size) {
            // The shield is drawn in a smaller box in the middle of its canvas: 240 x 270 less 60
            // x 50 leaves 180 x 220, with 30 px free at each side and 25 px above and below. The
            // faint one below gets 110 x 130 in the same way.
            painter.translate(30, 25);
            ShieldPainter(isDark, 0.7).paint(painter, size - QSizeF(60, 50));
        },
        p);
    auto* faint = new Canvas(
        QSize(160, 180),
        [isDark](QPainter& painter, const QSizeF& size) {
            painter.translate(25, 25);
            ShieldPainter(isDark, 0.0).paint(painter, size - QSizeF(50, 50));
        },
        p);
    shields->addWidget(shield);
    shields->addWidget(faint, 0, Qt::AlignBottom);
    shields->addStretch();
    const AppPalette palette = AppPalette::of(window.get());
    auto* pulse = new PulseRingDot(palette.success, p);
    auto* ring = new ExpandingRingDot(palette.brand, true, 10, p);
    auto* still = new ExpandingRingDot(palette.amber, false, 10, p);
    // The dots are of different classes; the casts give the braced list a single element type.
    for (QWidget* dot : {static_cast<QWidget*>(pulse), static_cast<QWidget*>(ring), static_cast<QWidget*>(still)})
        dots->addWidget(dot);
    dots->addStretch();
    auto* help = new ExpandableHelpItem("connect.unreachable.title", "connect.unreachable.subtitle", true, {}, p);
    help->setFixedWidth(300);
    column->addWidget(help);
    column->addStretch();
    // The strip is a child of the window and not of the page, and it is made later, so it lies
    // over the page's top edge and does not scroll with it.
    auto* bar = new ShellHighlightFrame(window.get());
    bar->setGeometry(0, 0, window->width(), 2);
    bar->setBusy(true);
    settle(400ms);
    // The values are set after the wait and right before a shot that waits 0 ms. Set earlier, a
    // running animation could move on from 0.4 before the picture is taken.
    pulse->animation()->setValue(0.4);
    ring->animation()->setValue(0.4);
    shoot(QStringLiteral("shield"), 0ms);
}

TEST_P(ShellUiScreenshotTest, WorldMapWithRoutesAndHubs) {
    // Drops the state of an earlier load, so each variant goes through loading itself. The result
    // is read only once the task is known to be done.
    resetWorldMapPathsForTesting();
    TaskProbe<WorldMapPath> loaded(loadWorldMapPaths().wait());
    settle(0ms);
    ASSERT_TRUE(loaded.isDone());
    const WorldMapPath path = loaded.result();
    QWidget* p = page();
    const AppPalette palette = AppPalette::of(window.get());
    const QColor land = dark ? withOpacity(palette.textSecondary, 0.22) : withOpacity(palette.textSecondary, 0.16);
    // The map's own proportions, as wide as the window allows.
    const int width = std::min(784, window->width() - 32);
    auto* map = new Canvas(
        QSize(width, qRound(width * 459.0 / 784)),
        [path, land](QPainter& painter, const QSizeF& size) {
            WorldMapOutlinePainter(path, land).paint(painter, size);
            WorldMapRoutesPainter(1.7).paint(painter, size);
        },
        p);
    map->move(16, 16);
    shoot("world-map", 0ms);
}

TEST_P(ShellUiScreenshotTest, TabRailWithTheProfileBadge) {
    auto* stack = new RoutePlaceholderPage(RouteContext{"/shell", "/shell", {}, {}});
    auto* scaffold = new ShellScaffold(tabs(true), 0, {}, stack, window.get());
    // The scaffold is placed straight in the window, with its geometry set by hand to fill it.
    scaffold->setGeometry(window->rect());
    scaffold->show();
    shoot("tab-rail");
}

TEST_P(ShellUiScreenshotTest, APageInsideTheWindowFrame) {
    // The frame as the app root builds it, offline: title strip, offline
    // banner, then the shell with a page.
    auto* monitor = new QObject(window.get());
    // A plain QObject with a dynamic property serves as the network monitor. It is in place before
    // the banner host is built. The window owns it, so the pointer the lambda returns is valid
    // only as long as the window lives.
    monitor->setProperty("offline", true);
    NeighbourServices::setNetworkMonitor([monitor] { return monitor; });
    // The parameter map repeats the value that stands in the path where the pattern has :tradeNo;
    // keep the two equal when changing either.
    auto* page = new RoutePlaceholderPage(
        RouteContext{"/orders/detail/:tradeNo", "/orders/detail/T20250307001", {{"tradeNo", "T20250307001"}}, {}});
    auto* shell = new ShellScaffold(tabs(false), 3, {}, page);
    // Built from the inside out: the page goes into the shell, the shell into the banner host and
    // that into the frame, the only one given the window as parent here.
    auto* frame = new AppWindowFrame(new OfflineBannerHost(shell), window.get());
    frame->setGeometry(window->rect());
    frame->show();
    shoot("window-frame");
}

// The TEST_P bodies above run only through this instantiation, once per screen variant.
INSTANTIATE_SCREEN_VARIANTS(ShellUiScreenshotTest);
