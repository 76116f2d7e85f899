/*
 * Drives the toast logic on a fake clock, with an overlay that only records the cards it is told
 * to insert and remove. The fixture hands that overlay to AppToast through the finder, so a call
 * such as AppToast::info ends in insertToast, and the expiry or replacement of a toast ends in
 * removeToast. The tests play the part of the card: they call setShown(true) themselves and then
 * advance the clock to see when the toast starts to fade and when its card is deleted. The finder
 * is global state, so it is set before each test and cleared after it.
 */
#include "core/app_toast.h"
#include "core/app_toast_visibility.h"
#include "core/neighbour_services.h"
#include "support/fake_time.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace {
// An overlay that records what AppToast asks of it.
class RecordingOverlay final : public AppToastOverlay {
public:
    struct Entry {
        QString text;
        AppToastType type;
        // Both pointers are weak, so a test sees a deleted card as null instead of touching freed
        // memory.
        QPointer<QObject> card;
        QPointer<AppToastVisibility> visibility;
    };

    QObject* insertToast(const QString& text, AppToastType type, AppToastVisibility* visibility) override {
        auto* card = new QObject;
        // The card becomes the parent, so deleting the card also deletes the visibility object and
        // both pointers of the entry turn null together.
        visibility->setParent(card);
        entries.push_back({text, type, card, visibility});
        // The returned card is the handle AppToast reports as currentEntry() and passes back to
        // removeToast.
        return card;
    }
    void removeToast(QObject* entry) override {
        ++removals;
        // Deletes at once and not through the event loop, so a test can check the card right after
        // the call that removed it.
        delete entry;
    }

    std::vector<Entry> entries;
    // Counts the calls and not the cards, so a second removal by a stale timer would show up.
    int removals = 0;
};

class AppToastTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The finder ignores the object it is given: every toast of a test lands in the same
        // overlay.
        AppToast::setOverlayFinder([this](const QObject*) { return &overlay; });
    }
    void TearDown() override {
        // Ends whatever toast is still on its way out.
        time->advance(10s);
        // The finder captures this fixture, so it must not outlive the test.
        AppToast::setOverlayFinder({});
        NeighbourServices::resetForTesting();
    }

    // How long the toast stays fully shown before its fade starts.
    std::chrono::milliseconds shownTime(const QString& text, AppToastType type) {
        AppToast::show(text, type);
        const auto& entry = overlay.entries.back();
        // Stands in for the card, which would set this after its first frame. Without it the loop
        // below would end at once with 0 ms.
        entry.visibility->setShown(true);
        std::chrono::milliseconds elapsed{0};
        // Measures in steps of 100 ms, so only multiples of 100 ms come out exactly. The 20 s
        // limit ends the loop if a toast never fades.
        while (entry.visibility && entry.visibility->shown() && elapsed < 20s) {
            time->advance(100ms);
            elapsed += 100ms;
        }
        // Lets the fade finish, so that the next measured toast does not start by replacing this
        // one.
        time->advance(AppToast::kFadeDuration);
        return elapsed;
    }

    // Built with the fixture, so the fake clock is in place before SetUp and before the first
    // toast starts a timer.
    ScopedFakeTime time;
    RecordingOverlay overlay;
};
}  // namespace

TEST_F(AppToastTest, DisplayTimeGrowsWithTheTextAndAlertsStayLonger) {
    struct Case {
        int length;
        AppToastType type;
        std::chrono::milliseconds shown;
    };
    // The values fit 1200 ms plus 60 ms for each character, at most 7800 ms and, for error and
    // warning, at least 5000 ms. So 50 characters give 4200 ms, 110 just reach the upper limit,
    // and a warning of 63 would get 4980 ms and is raised to 5000 ms.
    const Case cases[] = {
        {20, AppToastType::info, 2400ms},    {50, AppToastType::info, 4200ms},     {200, AppToastType::info, 7800ms},
        {10, AppToastType::error, 5000ms},   {80, AppToastType::error, 6000ms},    {20, AppToastType::success, 2400ms},
        {63, AppToastType::warning, 5000ms}, {110, AppToastType::success, 7800ms},
    };
    for (const auto& c : cases) {
        const QString text(c.length, u'x');
        // Checks the computed time first and then the time really spent on screen, so a wrong
        // formula and a wrong timer can be told apart.
        EXPECT_EQ(AppToast::displayTime(text, c.type), c.shown) << c.length;
        EXPECT_EQ(shownTime(text, c.type), c.shown) << c.length;
    }
}

TEST_F(AppToastTest, TheFadeRemovesTheCardAfter180Ms) {
    AppToast::info("Saved");
    ASSERT_EQ(overlay.entries.size(), 1u);
    auto& entry = overlay.entries[0];
    EXPECT_FALSE(entry.visibility->shown()) << "the card sets itself shown after its first frame";
    entry.visibility->setShown(true);
    // Five characters stay for 2400 ms, as long as 20 do, so short texts have a lower limit too.
    time->advance(2400ms);
    EXPECT_FALSE(entry.visibility->shown());
    EXPECT_TRUE(entry.card);
    // One millisecond before the end of the fade the card must still exist, which pins the fade to
    // exactly 180 ms.
    time->advance(179ms);
    EXPECT_TRUE(entry.card);
    time->advance(1ms);
    EXPECT_FALSE(entry.card);
    EXPECT_EQ(AppToast::currentEntry(), nullptr);
}

TEST_F(AppToastTest, BlankTextShowsNothingAndNoOverlayDropsTheToast) {
    AppToast::info("   ");
    AppToast::error("");
    EXPECT_TRUE(overlay.entries.empty());

    // With no overlay to be found the toast is not kept for later: nothing is inserted and there
    // is no current entry.
    AppToast::setOverlayFinder([](const QObject*) { return nullptr; });
    AppToast::info("dropped");
    EXPECT_TRUE(overlay.entries.empty());
    EXPECT_EQ(AppToast::currentEntry(), nullptr);
}

// Spaces count only when deciding whether the text is blank; a text that is shown reaches the
// overlay with its padding.
TEST_F(AppToastTest, TextIsShownUntrimmed) {
    AppToast::warning("  padded  ");
    ASSERT_EQ(overlay.entries.size(), 1u);
    EXPECT_EQ(overlay.entries[0].text, "  padded  ");
    EXPECT_EQ(overlay.entries[0].type, AppToastType::warning);
}

TEST_F(AppToastTest, ANewToastReplacesTheShownOneAtOnceAndItsTimerNeverFires) {
    AppToast::info("first");
    // A copy, because the next toast appends to the vector and may move its elements.
    auto first = overlay.entries[0];
    time->advance(1000ms);
    AppToast::error("second");
    EXPECT_FALSE(first.card) << "the first card goes at once, without a fade";
    auto second = overlay.entries[1];
    second.visibility->setShown(true);
    // The first toast's 2.4 s would have ended here; the second stays.
    time->advance(1500ms);
    EXPECT_TRUE(second.visibility->shown());
    EXPECT_EQ(AppToast::currentEntry(), second.card.data());
    // 1500 ms and 3500 ms make the 5000 ms of a short error, counted from the start of the second
    // toast.
    time->advance(3500ms);
    EXPECT_FALSE(second.visibility->shown());
}

TEST_F(AppToastTest, AFadeThatEndsAfterANewerToastLeavesTheNewerOne) {
    AppToast::info("first");
    auto first = overlay.entries[0];
    time->advance(2400ms);
    ASSERT_FALSE(first.visibility->shown());
    // Goes 100 ms into the 180 ms fade, so the second toast arrives while the first card is still
    // there.
    time->advance(100ms);
    AppToast::success("second");
    EXPECT_FALSE(first.card) << "a fading toast is removed at once too";
    auto second = overlay.entries[1];
    second.visibility->setShown(true);
    // The first fade's 180 ms end now: the newer toast stays on screen.
    time->advance(100ms);
    EXPECT_TRUE(second.card);
    EXPECT_TRUE(second.visibility->shown());
    EXPECT_EQ(AppToast::currentEntry(), second.card.data());
    // The one removal is the replacement; the end of the old fade must not ask for another.
    EXPECT_EQ(overlay.removals, 1);
}

TEST_F(AppToastTest, ShowErrorToastUsesTheUserTextOfTheFailure) {
    const auto failure = std::make_exception_ptr(std::runtime_error("socket closed"));
    showErrorToast(failure);
    ASSERT_EQ(overlay.entries.size(), 1u);
    EXPECT_EQ(overlay.entries[0].type, AppToastType::error);
    // Without an API client installed every failure reads as the generic text.
    EXPECT_EQ(overlay.entries[0].text, NeighbourServices::errorMessage(failure));
    EXPECT_NE(overlay.entries[0].text, "socket closed");

    // From here on the installed function supplies the text; TearDown resets it for the next test.
    NeighbourServices::setErrorMessage([](const std::exception_ptr&) { return QString("Cannot reach the server"); });
    showErrorToast(failure);
    EXPECT_EQ(overlay.entries[1].text, "Cannot reach the server");
}
