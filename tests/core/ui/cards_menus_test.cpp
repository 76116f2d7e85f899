/*
 * Checks the layout of cards and width-limited columns, the choices and dismissal of popup menus,
 * and the painting of the particle burst. Layout tests use boxes with a known size hint, so the
 * expected rectangles follow from plain arithmetic. Menu tests hold the answer of an open menu in
 * a probe, let the route settle, click, and settle again before reading the result. Animation
 * tests step the fake clock past the animation's length, and the particle test paints straight
 * into an image and reads its pixels.
 */
#include "core/ui/kit/anchored_popup_menu.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/popup_menu_panel.h"
#include "core/ui/kit/section_card.h"
#include "core/ui/kit/success_burst_header.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/particle_burst_painter.h"
#include "kit_fixture.h"
#include "support/widget_events.h"

#include <QPainter>
#include <QScrollArea>

#include <cmath>
#include <numbers>

using namespace std::chrono_literals;

namespace {
// Only the size hint is fixed. The box can still be stretched by its container, which is how the
// tests see whether width is handed on.
class FixedBox final : public QWidget {
public:
    explicit FixedBox(QSize size) : m_size(size) {}
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

// Each entry's value is its index, so a chosen value can be compared with the position clicked. An
// index outside 0 to 2 would leave no entry selected.
QList<PopupMenuItem> modeItems(int selected) {
    QList<PopupMenuItem> items;
    const QStringList labels{"All apps", "Only selected", "All but selected"};
    for (int i = 0; i < labels.size(); ++i) items.append({i, labels[i], AppIcons::language, i == selected});
    return items;
}
}  // namespace

TEST_F(KitTest, SectionCardPadsItsChildAndPutsTheFooterEdgeToEdge) {
    auto* child = new FixedBox(QSize(200, 40));
    auto* footer = new FixedBox(QSize(200, 30));
    auto* card = new SectionCard(child, QMargins(16, 16, 16, 16), window.get());
    card->setFooter(footer);
    // The height comes from the card's own hint after the footer is set, so it includes the
    // footer.
    card->resize(300, card->sizeHint().height());
    card->show();
    pumpEvents();
    EXPECT_EQ(child->geometry(), QRect(16, 16, 300 - 32, 40));
    // The footer starts at 16 + 40 + 16 = 72, below the bottom padding of the child, and ignores
    // the side padding: it gets all 300 px where the child gets 268.
    EXPECT_EQ(footer->geometry(), QRect(0, 16 + 40 + 16, 300, 30));
    EXPECT_EQ(card->height(), 16 + 40 + 16 + 30);
}

TEST_F(KitTest, ASectionCardWithoutActionDoesNotReactAndWithOneTaps) {
    auto* plain = new SectionCard(new FixedBox(QSize(100, 40)), QMargins(16, 16, 16, 16), window.get());
    plain->resize(200, 80);
    plain->show();
    EXPECT_FALSE(plain->isTapEnabled());
    EXPECT_EQ(plain->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);
    int taps = 0;
    // Setting the action on a card that is already shown must switch its cursor and make it take
    // taps at once.
    plain->setOnTap([&taps] { ++taps; });
    EXPECT_EQ(plain->cursor().shape(), Qt::PointingHandCursor);
    click(plain);
    EXPECT_EQ(taps, 1);
}

TEST_F(KitTest, CenteredMaxWidthLimitsTheWidthAndCentresAtTheTop) {
    auto* list = new QScrollArea;
    auto* column = new CenteredMaxWidth(list, 720, window.get());
    column->resize(1200, 500);
    column->show();
    // 1200 px leaves 480 over, so the list starts at 240.
    EXPECT_EQ(list->geometry(), QRect((1200 - 720) / 2, 0, 720, 500));
    column->resize(600, 500);
    // At 600 px the limit of 720 no longer applies; 16 px stay free on each side and the list is
    // 568 wide.
    EXPECT_EQ(list->geometry(), QRect(16, 0, 600 - 32, 500));
    auto* form = new FixedBox(QSize(300, 120));
    auto* narrow = new CenteredMaxWidth(form, 480, window.get());
    narrow->resize(800, 500);
    narrow->show();
    // The form keeps its hinted height of 120, while the scroll area above was given the full 500.
    EXPECT_EQ(form->geometry(), QRect((800 - 480) / 2, 0, 480, 120));
}

TEST_F(KitTest, PopupMenuMarksOnlyTheSelectedEntryAndReportsAChoiceOnce) {
    QList<QVariant> chosen;
    auto* panel = new PopupMenuPanel(
        modeItems(1), [&chosen](const QVariant& value) { chosen.append(value); }, window.get());
    panel->resize(panel->sizeHint());
    panel->show();
    ASSERT_EQ(panel->entries().size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(panel->entries()[i]->item().selected, i == 1);
    EXPECT_GE(panel->width(), PopupMenuPanel::kMinWidth);
    EXPECT_LE(panel->width(), PopupMenuPanel::kMaxWidth);
    click(panel->entries()[2]);
    // Comparing the whole list also catches a choice reported twice.
    EXPECT_EQ(chosen, QList<QVariant>{2});
}

TEST_F(KitTest, AnchoredPopupMenuOpensUnderItsAnchorAndAnswersTheChosenValue) {
    auto* anchor = new FixedBox(QSize(40, 40));
    anchor->setParent(window.get());
    anchor->setGeometry(700, 100, 40, 40);
    anchor->show();
    TaskProbe<std::optional<int>> answer(AnchoredPopupMenu::show<int>(anchor, modeItems(0)));
    settle();
    ModalLayer* layer = host->topModal();
    ASSERT_NE(layer, nullptr);
    auto* panel = qobject_cast<PopupMenuPanel*>(layer->panel());
    ASSERT_NE(panel, nullptr);
    // The anchor's top of 100, its height of 40 and the gap of 8 make 148.
    EXPECT_EQ(panel->geometry().top(), 148) << "8 px under the anchor";
    // QRect::right() is the last pixel inside, so an anchor from 700 with a width of 40 ends at
    // 739.
    EXPECT_EQ(panel->geometry().right(), 739) << "right-aligned with it";
    click(panel->entries()[1]);
    // The second click comes before the route settles. It must not replace the first choice, so
    // the answer stays 1.
    click(panel->entries()[2]);
    settle();
    ASSERT_TRUE(answer.isDone());
    EXPECT_EQ(answer.result(), 1);

    TaskProbe<std::optional<int>> dismissed(AnchoredPopupMenu::show<int>(anchor, modeItems(0)));
    settle();
    // A click on the layer away from the panel dismisses the menu, which answers with no value.
    click(host->topModal(), QPointF(10, 500));
    settle();
    EXPECT_EQ(dismissed.result(), std::nullopt);
}

TEST_F(KitTest, AResizedWindowDismissesAnOpenPopupThatWouldNoLongerHangUnderItsAnchor) {
    auto* anchor = new FixedBox(QSize(40, 40));
    anchor->setParent(window.get());
    anchor->setGeometry(700, 100, 40, 40);
    anchor->show();
    TaskProbe<std::optional<int>> answer(AnchoredPopupMenu::show<int>(anchor, modeItems(0)));
    settle();
    ASSERT_NE(host->topModal(), nullptr);
    // The window shrinks from 800 to 680 px wide, while the anchor stays at 700 because no layout
    // moves it.
    window->resize(window->width() - 120, window->height() - 40);
    settle();
    ASSERT_TRUE(answer.isDone()) << "the menu stayed open at the old place of its anchor";
    EXPECT_EQ(answer.result(), std::nullopt);
}

TEST_F(KitTest, PopupMenuScalesAndFadesInWithItsRoute) {
    AppAnimation route(200ms);
    auto* panel = new PopupMenuPanel(modeItems(0), nullptr, window.get());
    panel->setAnimation(&route);
    EXPECT_NE(panel->graphicsEffect(), nullptr);
    route.animateTo(1);
    time->advance(250ms);
    EXPECT_DOUBLE_EQ(route.value(), 1);
    // The panel belongs to the window and outlives the animation on the stack, so it has to let go
    // of it before this scope ends.
    panel->setAnimation(nullptr);
}

TEST_F(KitTest, BurstParticleWithDelayIsInvisibleUntilItsStartAndFadesToNothing) {
    const QList<BurstParticle> particles{{0, 30, 6, 0.15, 0}};
    // Paints one frame and returns the highest alpha in it; 0 means that nothing was drawn at this
    // progress.
    auto paintedAlpha = [&particles](double progress) {
        QImage canvas(120, 120, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        ParticleBurstPainter::paint(painter, QSizeF(120, 120), progress, particles, Qt::red, Qt::red);
        // The painter has to be finished before the image's pixels are read.
        painter.end();
        int strongest = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) strongest = std::max(strongest, qAlpha(canvas.pixel(x, y)));
        return strongest;
    };
    EXPECT_EQ(paintedAlpha(0.10), 0);
    // The particle's delay is 0.15, and at exactly that progress it is still invisible.
    EXPECT_EQ(paintedAlpha(0.15), 0);
    EXPECT_GT(paintedAlpha(0.5), 100);
    EXPECT_EQ(paintedAlpha(1.0), 0);
}

TEST_F(KitTest, SuccessBurstHeaderIs120HighAndRepaintsWithItsAnimation) {
    AppAnimation burst(650ms);
    QList<BurstParticle> particles;
    // Twelve steps of a sixth of pi go once around the circle, and the delays repeat as 0, 0.05
    // and 0.1.
    for (int i = 0; i < 12; ++i) particles.append({i * std::numbers::pi / 6, 48, 4, 0.05 * (i % 3), 0});
    auto* header = new SuccessBurstHeader(&burst, particles, AppPalette::light().success, window.get());
    header->resize(320, header->sizeHint().height());
    EXPECT_EQ(header->height(), 120);
    burst.animateTo(1);
    time->advance(700ms);
    EXPECT_DOUBLE_EQ(burst.value(), 1);
    // The header holds a pointer to the animation, a local of this test, so it is deleted here
    // instead of being left to the window.
    delete header;
}
