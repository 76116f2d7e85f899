/*
 * Draws the connect button, its disc and the local proxy card into off-screen pictures and judges
 * them by their pixels: paint may not reach an edge, labels need a contrast of 4.5, and a
 * highlight must leave its corners bare. The disc tests build one view per status with makeView,
 * let time pass with settle, then read the picture from drawnAlone. Edge checks need its
 * transparent background, contrast checks an opaque one. The screenshot test instead takes one
 * live home section through the statuses and repeats the edge check there.
 */
#include "connection/ui/connect_button_disc.h"
#include "connection/ui/connect_button_view.h"
#include "connection/ui/connect_header.h"
#include "connection/ui/home_connect_section.h"
#include "connection/ui/local_proxy_address_card.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit_fixture.h"
#include "core/ui/paint/app_animation.h"
#include "home_ui_fixture.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>
#include <algorithm>
#include <string>

using namespace std::chrono_literals;

namespace {

// The order follows the life of a connection. It matters to the screenshot test, where one section
// moves from each status to the next instead of being rebuilt.
constexpr VpnStatus kStatuses[] = {VpnStatus::disconnected, VpnStatus::connecting, VpnStatus::connected,
                                   VpnStatus::disconnecting, VpnStatus::error};

// `widget` and its children drawn alone on a transparent picture.
QImage drawnAlone(QWidget* widget, const QColor& background = Qt::transparent) {
    // The picture is exactly as large as the widget, so paint beyond the widget is lost and only
    // shows up as paint on the outermost pixels.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    // Passing DrawChildren alone leaves out DrawWindowBackground, which render includes by
    // default. A filled window background would make the edge pixels opaque and every edge check
    // fail.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Whether anything was drawn on the picture's outermost pixels: what the
// widget paints there was cut by its edge.
bool touchesTheEdge(const QImage& image) {
    // Any non-zero alpha counts, even a faint antialiased pixel. This pass covers the top and
    // bottom rows, the next one the left and right columns.
    for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, 0)) || qAlpha(image.pixel(x, image.height() - 1))) return true;
    for (int y = 0; y < image.height(); ++y)
        if (qAlpha(image.pixel(0, y)) || qAlpha(image.pixel(image.width() - 1, y))) return true;
    return false;
}

class ConnectDiscDrawingTest : public KitTest {
public:
    ConnectButtonView* makeView(VpnStatus status, qreal size) {
        auto* view = new ConnectButtonView(window.get());
        ConnectButtonView::Config config;
        config.status = status;
        config.size = size;
        // The time is set for every status, so a view that setStatus later moves to connected
        // already has one.
        config.connectedTime = QStringLiteral("00:12:47");
        view->setConfig(config);
        view->placeAt(QPoint(20, 20));
        view->show();
        settle(0ms);
        return view;
    }
    // Copies the current config, so size and time stay the same and the live view sees only a
    // change of status. The burst test depends on such a change.
    static void setStatus(ConnectButtonView* view, VpnStatus status) {
        ConnectButtonView::Config config = view->config();
        config.status = status;
        view->setConfig(config);
    }
};

}  // namespace

TEST_F(ConnectDiscDrawingTest, NothingTheButtonPaintsIsCutByItsElementsInAnyStatusOrSize) {
    for (const qreal size : {80.0, 100.0, 120.0, 150.0, 180.0, 210.0, 240.0}) {
        for (const VpnStatus status : kStatuses) {
            SCOPED_TRACE(enumValueName(status).toStdString() + " at " + std::to_string(int(size)));
            ConnectButtonView* view = makeView(status, size);
            settle(400ms);
            EXPECT_FALSE(touchesTheEdge(drawnAlone(view)));
            // The disc is drawn again by itself because its own bounds could cut paint well inside
            // the view, where the check on the whole view would not notice.
            EXPECT_FALSE(touchesTheEdge(drawnAlone(view->disc())));
            delete view;
        }
        // The connected burst swells the face and sends a ring outwards;
        // every frame of it stays inside.
        SCOPED_TRACE("burst at " + std::to_string(int(size)));
        ConnectButtonView* view = makeView(VpnStatus::connecting, size);
        settle(400ms);
        setStatus(view, VpnStatus::connected);
        // Without a running burst the loop below would draw no frame and its checks would pass
        // unseen.
        ASSERT_TRUE(view->burst()->isAnimating());
        // Starts at the resting scale of 1. Frames are sampled 48 ms apart and can miss the exact
        // peak, so the lower bound checked afterwards lies a little under it.
        qreal largest = 1;
        // At most 14 frames of 48 ms, 672 ms in all; the loop ends earlier once the burst stops.
        for (int frame = 0; frame < 14 && view->burst()->isAnimating(); ++frame) {
            settle(48ms);
            largest = std::max(largest, view->faceScale());
            ASSERT_FALSE(touchesTheEdge(drawnAlone(view))) << "frame " << frame;
            ASSERT_FALSE(touchesTheEdge(drawnAlone(view->disc()))) << "frame " << frame;
        }
        // 1 + 0.06 e (1 - b) peaks near 1.02.
        EXPECT_GT(largest, 1.015) << "the swell was seen";
        EXPECT_LE(largest, ConnectButtonDisc::kMaxFaceScale);
        delete view;
    }
}

TEST_F(ConnectDiscDrawingTest, EveryLabelReadsAt4point5To1OnItsFaceInBothThemes) {
    for (const bool dark : {false, true}) {
        // The theme goes in before the palette is read and the view is built, so that both take
        // their colours from it.
        AppTheme::apply(window.get(), dark ? buildDarkAppTheme() : buildDefaultAppTheme());
        const AppPalette palette = AppPalette::of(window.get());
        for (const VpnStatus status : kStatuses) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + enumValueName(status).toStdString());
            ConnectButtonView* view = makeView(status, 200);
            settle(900ms);
            ConnectButtonDisc* disc = view->disc();
            ASSERT_TRUE(disc->isLabelShown());
            const QColor ink = view->style().iconColour;
            // Filled with the page colour because QColor drops the alpha of a pixel: a transparent
            // one would read as black and distort the ratio.
            const QImage image = drawnAlone(disc, palette.background);
            const QRect line = disc->labelRect().toAlignedRect();
            // The face just below the label's line, across the middle half
            // of the face (above it a turning icon's corners reach close).
            double worst = 21;
            // For a line from x = 10 to 89 (width 80) this samples x = 30 to 68. The lowest ratio
            // found is kept, so one poor pixel is enough to fail.
            for (const int y : {line.bottom() + 2, line.bottom() + 5})
                for (int x = line.left() + line.width() / 4; x < line.right() - line.width() / 4; ++x)
                    worst = std::min(worst, contrastRatio(ink, QColor(image.pixel(x, y))));
            EXPECT_GE(worst, 4.5);
            // And the label is drawn in that ink: some pixel of its line is.
            double inkSeen = 1;
            const QColor face(image.pixel(line.center().x(), line.bottom() + 3));
            // Here the highest ratio counts, since antialiased glyph edges blend into the face and
            // only the core of a stroke reaches the full ink colour.
            for (int y = line.top(); y <= line.bottom(); ++y)
                for (int x = line.left(); x <= line.right(); ++x)
                    inkSeen = std::max(inkSeen, contrastRatio(QColor(image.pixel(x, y)), face));
            EXPECT_GE(inkSeen, 4.5);
            delete view;
        }
    }
}

class LocalProxyPillTest : public HomeUiTest {};

TEST_F(LocalProxyPillTest, TheHighlightAndTheBoxAreRoundedPillsWithNoBandBehindThem) {
    s().vpn->setTunnelMode(TunnelMode::systemProxy);
    auto* card = new LocalProxyAddressCard(window.get());
    card->setGeometry(0, 20, 600, LocalProxyAddressCard::kHeight);
    s().vpn->onStatusChanged(VpnStatus::connected);
    settle(16ms);
    // The test never calls show on the card, so this confirms that it is visible once connected in
    // system-proxy mode.
    ASSERT_TRUE(card->isVisible());
    const QColor page = AppPalette::of(window.get()).background;
    // Taken before the hover as a reference. If the two pictures were equal, the bare corners
    // checked below would prove nothing.
    const QImage resting = card->grab().toImage();
    hover(card);
    settle(300ms);
    const QImage hovered = card->grab().toImage();
    ASSERT_NE(hovered, resting) << "hovering lights the row";
    // The row's ends: the highlight's pill leaves its bounding box's corners
    // bare, and the address box's rounded ends are the only shape inside.
    const int rowWidth = card->sizeHint().width() - 2;
    // With a row 300 wide in the 600 wide card, left is 150 and the row covers x = 150 to 449. The
    // corner points are then x = 153 and 446, each 3 pixels in from its end.
    const int left = (card->width() - rowWidth) / 2;
    // A ratio of 1 means equal colours, so under 1.02 the corner is practically the page colour.
    for (const QPoint corner :
         {QPoint(left + 3, 2), QPoint(left + rowWidth - 4, 2), QPoint(left + 3, 29), QPoint(left + rowWidth - 4, 29)})
        EXPECT_LT(contrastRatio(QColor(hovered.pixel(corner)), page), 1.02)
            << "at (" << corner.x() << ", " << corner.y() << ")";
    // Half way up the row's ends the highlight shows.
    EXPECT_GT(contrastRatio(QColor(hovered.pixel(left + 4, 16)), page), 1.01);
}

namespace {
// The home's connection section filling the page of the window, in every status.
class ConnectStatesScreenshotTest : public HomeUiTest, public ScreenVariantTest {};
}  // namespace

TEST_P(ConnectStatesScreenshotTest, EveryStatus) {
    applyScreenVariant(window.get(), variant());
    setRegion(CoreRegion::cn);
    s().vpn->setTunnelMode(TunnelMode::systemProxy);
    auto* section = new HomeConnectSection(*home, window.get());
    // The page below the window frame's title strip.
    section->setGeometry(0, 28, variant().size.width(), variant().size.height() - 28);
    section->show();
    for (const VpnStatus status : kStatuses) {
        s().vpn->onStatusChanged(status);
        // Leaves time for the change from the previous status before the picture is saved.
        settle(900ms);
        const QString name = shotName(QStringLiteral("connect"), enumValueName(status));
        saveScreenshot(window.get(), name);
        EXPECT_FALSE(touchesTheEdge(drawnAlone(section->header()->button())))
            << name.toStdString() << ": the button is cut by its own element";
    }
}

INSTANTIATE_SCREEN_VARIANTS(ConnectStatesScreenshotTest);
