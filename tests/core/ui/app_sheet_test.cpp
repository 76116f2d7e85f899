#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/bottom_sheet_frame.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/tappable_widget.h"
#include "kit_fixture.h"
#include "support/widget_events.h"

#include <QScrollArea>

using namespace std::chrono_literals;

namespace {
// Content of a given height that closes its sheet with a value when tapped.
class PickContent final : public QWidget {
public:
    explicit PickContent(int height) : m_height(height) {}
    QSize sizeHint() const override { return QSize(300, m_height); }

private:
    int m_height;
};

BottomSheetFrame* frameOf(OverlayHost* host) {
    ModalLayer* layer = host->topModal();
    return layer ? qobject_cast<BottomSheetFrame*>(layer->panel()) : nullptr;
}
}  // namespace

TEST_F(KitTest, SheetBeforeAnyWindowAnswersNoneAndShowsNothing) {
    window.reset();
    QPointer<QWidget> content(new PickContent(100));
    TaskProbe<std::optional<int>> answer(showAppSheet<int>(content, "Pick"));
    ASSERT_TRUE(answer.isDone());
    EXPECT_EQ(answer.result(), std::nullopt);
    EXPECT_FALSE(content) << "the unused content is not leaked";
}

TEST_F(KitTest, SheetCloseButtonAndBarrierAnswerNoneAndContentAnswersItsValue) {
    TaskProbe<std::optional<int>> closed(showAppSheet<int>(new PickContent(100), "Pick"));
    settle();
    ASSERT_NE(frameOf(host), nullptr);
    click(frameOf(host)->closeButton());
    settle();
    ASSERT_TRUE(closed.isDone());
    EXPECT_EQ(closed.result(), std::nullopt);

    TaskProbe<std::optional<int>> dismissed(showAppSheet<int>(new PickContent(100), "Pick"));
    settle();
    click(host->topModal(), QPointF(5, 5));
    settle();
    EXPECT_EQ(dismissed.result(), std::nullopt);

    auto* content = new PickContent(100);
    TaskProbe<std::optional<int>> picked(showAppSheet<int>(content, "Pick"));
    settle();
    EXPECT_TRUE(closeAppSheet(content, 7));
    settle();
    EXPECT_EQ(picked.result(), 7);
}

TEST_F(KitTest, SheetIsAtMost480WideCentredAndAtMost85PercentHigh) {
    TaskProbe<std::optional<int>> sheet(showAppSheet<int>(new PickContent(2000), "Long"));
    settle();
    BottomSheetFrame* frame = frameOf(host);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width(), 480);
    EXPECT_EQ(frame->x(), (800 - 480) / 2);
    EXPECT_EQ(frame->height(), static_cast<int>(0.85 * 600));
    EXPECT_EQ(frame->geometry().bottom() + 1, 600) << "it sits on the bottom edge";
    EXPECT_TRUE(frame->isScrollable());

    // With a keyboard open it rides above it and stays below the top safe area.
    host->setInsets(ViewInsets{.keyboardBottom = 200, .safeTop = 20});
    settle();
    EXPECT_EQ(frame->height(), 600 - 200 - 20);
    EXPECT_EQ(frame->geometry().bottom() + 1, 600 - 200);

    host->setInsets({});
    window->resize(400, 600);
    settle();
    EXPECT_EQ(frame->width(), 400);
    closeDialog();
}

TEST_F(KitTest, AShortSheetTakesItsContentsHeight) {
    TaskProbe<std::optional<int>> sheet(showAppSheet<int>(new PickContent(120), "Short", false));
    settle();
    BottomSheetFrame* frame = frameOf(host);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->isScrollable());
    EXPECT_LT(frame->height(), 300);
    EXPECT_GE(frame->height(), 120);
    closeDialog();
}

TEST_F(KitTest, ModalLayerKeepsTabFocusInsideAndRestoresItAfter) {
    auto* outside = new LinkButton(
        "Outside", [] {}, window.get());
    outside->show();
    outside->setFocus();
    auto* body = new QWidget;
    auto* first = new LinkButton(
        "First", [] {}, body);
    auto* second = new LinkButton(
        "Second", [] {}, body);
    second->move(0, 40);
    body->setMinimumHeight(80);
    TaskProbe<std::optional<int>> sheet(showAppSheet<int>(body, "Focus", false));
    settle();
    ModalLayer* layer = host->topModal();
    ASSERT_TRUE(layer->isAncestorOf(QApplication::focusWidget()));
    for (int i = 0; i < 6; ++i) {
        QWidget* focus = QApplication::focusWidget();
        pressKey(focus, Qt::Key_Tab);
        EXPECT_TRUE(layer->isAncestorOf(QApplication::focusWidget())) << i;
    }
    closeDialog();
    settle();
    EXPECT_EQ(QApplication::focusWidget(), outside);
    Q_UNUSED(first);
    Q_UNUSED(second);
}
