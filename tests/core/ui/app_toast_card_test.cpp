#include "core/ui/kit/app_toast_card.h"
#include "core/app_toast.h"
#include "core/frame_scheduler.h"
#include "kit_fixture.h"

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
