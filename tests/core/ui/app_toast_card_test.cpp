#include "core/ui/kit/app_toast_card.h"
#include "core/app_toast.h"
#include "core/frame_scheduler.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/link_button.h"
#include "kit_fixture.h"

#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
AppToastCard* card(OverlayHost* host) {
    return qobject_cast<AppToastCard*>(host->toastCard());
}
}  // namespace

TEST_F(KitTest, ToastCardSlidesInAfterItsFirstFrameAndFadesOutBeforeRemoval) {
    AppToast::info("Copied");
    AppToastCard* shown = card(host);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(shown->opacity(), 0);
    EXPECT_GT(shown->offset(), 0) << "created hidden, a quarter of its height lower";
    // Shown after the first frame; the fade-in takes 180 ms, the slide 260 ms.
    time->advance(FrameScheduler::kFrameInterval);
    time->advance(100ms);
    EXPECT_GT(shown->opacity(), 0);
    EXPECT_LT(shown->opacity(), 1);
    time->advance(100ms);
    EXPECT_DOUBLE_EQ(shown->opacity(), 1);
    time->advance(100ms);
    EXPECT_DOUBLE_EQ(shown->offset(), 0);

    // 2.4 s after it was shown the fade starts; 180 ms later the card is gone.
    QPointer<AppToastCard> watched(shown);
    time->advance(2400ms - 316ms - 1ms);
    EXPECT_DOUBLE_EQ(shown->opacity(), 1);
    time->advance(1ms + FrameScheduler::kFrameInterval * 2);
    EXPECT_LT(shown->opacity(), 1);
    time->advance(180ms - FrameScheduler::kFrameInterval * 2 - 1ms);
    EXPECT_TRUE(watched);
    time->advance(1ms);
    EXPECT_FALSE(watched);
    EXPECT_EQ(host->toastCard(), nullptr);
}

TEST_F(KitTest, ANewToastReplacesTheCardOnScreenAtOnce) {
    AppToast::info("first");
    QPointer<QWidget> first(host->toastCard());
    time->advance(500ms);
    AppToast::error("second");
    EXPECT_FALSE(first);
    ASSERT_NE(card(host), nullptr);
    EXPECT_EQ(card(host)->title(), "second");
}

TEST_F(KitTest, ToastTitleIsTheFirstLineAndTheTrimmedRestIsTheDetail) {
    using Split = std::pair<QString, std::optional<QString>>;
    EXPECT_EQ(AppToastCard::splitMessage("Saved\n   all devices  "), Split("Saved", QString("all devices")));
    EXPECT_EQ(AppToastCard::splitMessage("Saved"), Split("Saved", std::nullopt));
    EXPECT_EQ(AppToastCard::splitMessage("Saved\n  \n"), Split("Saved", std::nullopt));
    EXPECT_EQ(AppToastCard::splitMessage("a\nb\nc"), Split("a", QString("b\nc")));
}

TEST_F(KitTest, ToastSitsCentredAtMost420WideAbove32pxOrAboveTheKeyboard) {
    AppToast::success("Connected");
    AppToastCard* shown = card(host);
    ASSERT_NE(shown, nullptr);
    const QRect box = shown->geometry().marginsRemoved(shown->shadowMargins());
    EXPECT_EQ(box.width(), 420);
    EXPECT_EQ(box.left(), (800 - 420) / 2);
    EXPECT_EQ(box.bottom() + 1, 600 - 32);

    host->setInsets(ViewInsets{.keyboardBottom = 250});
    const QRect above = shown->geometry().marginsRemoved(shown->shadowMargins());
    EXPECT_EQ(above.bottom() + 1, 600 - 250 - 16);

    window->resize(360, 600);
    const QRect narrow = shown->geometry().marginsRemoved(shown->shadowMargins());
    EXPECT_EQ(narrow.width(), 360 - 32);
}

TEST_F(KitTest, ToastStylesFollowTheType) {
    const AppPalette& palette = AppPalette::light();
    EXPECT_EQ(AppToastStyle::of(AppToastType::success, palette).accent, palette.success);
    EXPECT_EQ(AppToastStyle::of(AppToastType::error, palette).lightTextColor, QColor(0xB2, 0x33, 0x46));
    EXPECT_EQ(AppToastStyle::of(AppToastType::warning, palette).accent, palette.amber);
    EXPECT_EQ(AppToastStyle::of(AppToastType::info, palette).lightTextColor, palette.purple);
}

TEST_F(KitTest, AToastLeavesPointerInputToTheWindowBelow) {
    AppToast::info("Pass-through");
    EXPECT_TRUE(host->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(KitTest, AToastWithAContextGoesToThatWindowsOverlay) {
    QWidget other;
    other.resize(400, 300);
    OverlayHost* otherHost = OverlayHost::install(&other);
    auto* inside = new QWidget(window.get());
    // The newest overlay is the app's root one; the context picks the other.
    AppToast::success("Saved", inside);
    EXPECT_NE(host->toastCard(), nullptr);
    EXPECT_EQ(otherHost->toastCard(), nullptr);
    AppToast::info("Elsewhere");
    EXPECT_EQ(host->toastCard(), nullptr) << "replaced, whichever overlay it was on";
    EXPECT_NE(otherHost->toastCard(), nullptr);
}

namespace {
// Sheet content: a link at the top, `body` px of plain text, then a
// full-width action and a link at its foot, as the two-factor disable sheet.
class FormContent final : public QWidget {
public:
    explicit FormContent(int body) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        controls << new LinkButton(
            "Help", [] {}, this);
        layout->addWidget(controls.last(), 0, Qt::AlignLeft);
        auto* text = new QWidget(this);
        text->setFixedHeight(body);
        layout->addWidget(text);
        controls << new LinkButton(
            "Confirm", [] {}, this);
        layout->addWidget(controls.last());
        controls << new LinkButton(
            "Use the account password instead", [] {}, this);
        layout->addWidget(controls.last(), 0, Qt::AlignHCenter);
    }
    QList<QWidget*> controls;
};

QRect boxIn(const QWidget* widget, const QWidget* host) {
    return QRect(widget->mapTo(host, QPoint(0, 0)), widget->size());
}
}  // namespace

// A toast over an open panel goes where it covers none of the panel's
// content: above a short sheet, above a tall sheet of a small window with
// the narrow gaps, between the controls of a sheet that leaves no room above
// it, and back to the bottom when the panel closes; a dialog clear of the
// bottom leaves it at the bottom.
TEST_F(KitTest, AToastKeepsClearOfTheOpenPanelsControls) {
    struct Case {
        const char* what;
        int windowHeight;
        int body;
        // Between the toast, the panel and the window's top; 0: over the panel.
        int gapAbove;
    };
    for (const Case c : {Case{"a short sheet", 600, 60, 16}, Case{"a tall sheet of a small window", 448, 400, 8},
                         Case{"a sheet that leaves no room above", 340, 400, 0}}) {
        SCOPED_TRACE(c.what);
        window->resize(800, c.windowHeight);
        auto* content = new FormContent(c.body);
        TaskProbe<std::optional<int>> sheet(showAppSheet<int>(content, "Turn off", false));
        settle();
        AppToast::error("Wrong code");
        AppToastCard* shown = card(host);
        ASSERT_NE(shown, nullptr);
        const QRect box = shown->geometry().marginsRemoved(shown->shadowMargins());
        const QRect panel = boxIn(topModal()->panel(), host);
        const QRect bottomPlace(box.left(), c.windowHeight - 32 - box.height(), box.width(), box.height());
        ASSERT_TRUE(boxIn(content->controls.last(), host).intersects(bottomPlace))
            << "the bottom place covers the link";
        for (QWidget* control : content->controls)
            EXPECT_FALSE(box.intersects(boxIn(control, host)))
                << qPrintable(qobject_cast<LinkButton*>(control)->label());
        EXPECT_EQ(box.intersects(panel), c.gapAbove == 0);
        EXPECT_GE(box.top(), c.gapAbove == 0 ? 16 : c.gapAbove);
        EXPECT_EQ(box.width(), 420);
        if (c.gapAbove > 0) {
            EXPECT_EQ(box.bottom() + 1, panel.top() - c.gapAbove);
        }

        topModal()->close();
        settle();
        const QRect back = shown->geometry().marginsRemoved(shown->shadowMargins());
        EXPECT_EQ(back.bottom() + 1, c.windowHeight - 32) << "no panel: at the bottom again";
        settle(10s);
    }

    window->resize(800, 448);
    TaskProbe<bool> dialog(showAppDialog("Sure?"));
    settle();
    AppToast::info("Saved");
    const QRect box = card(host)->geometry().marginsRemoved(card(host)->shadowMargins());
    EXPECT_EQ(box.bottom() + 1, 448 - 32);
    EXPECT_FALSE(box.intersects(boxIn(topModal()->panel(), host)));
}
