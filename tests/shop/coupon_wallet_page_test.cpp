/*
 * Exercises the coupon wallet page from its route factory to its taps, inside a real window and
 * over the shop stack. The fixture registers the controllers that the page and its taps need,
 * opens the page and waits until its refresh has ended; what the service holds or is told to
 * answer next decides which sections appear. Tests then click tiles, headers and buttons and read
 * the effect from the page, the clipboard, the toasts, the shell's tab and a recorded route stack.
 * A last parameterised test walks through the page's states and saves a picture of each.
 */
#include "shop_page_window.h"

#include "connection/ui/settings_page_scaffold.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/skeleton_block.h"
#include "home/main_shell_controller.h"
#include "shop/ui/coupon_tile.h"
#include "shop/ui/coupon_tile_view.h"
#include "shop/ui/coupon_wallet_page.h"
#include "shop/ui/unusable_section_header.h"
#include "support/app_text.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A route stack the test sets; pops take the top route off.
class StackNavigator final : public AppNavigator {
public:
    // Installs itself as the global navigator and remembers the former one, which the destructor
    // puts back so that later tests do not reach a dead object.
    StackNavigator() : m_previous(AppNavigator::instance()) { AppNavigator::setInstance(this); }
    ~StackNavigator() override { AppNavigator::setInstance(m_previous); }

    void push(const QString& path, const QVariant&) override { routes << path; }
    // Records the path and finishes at once with an empty result, so a caller that awaits it is
    // not left hanging.
    QCoro::Task<QVariant> pushForResult(const QString& path, const QVariant&) override {
        routes << path;
        co_return QVariant();
    }
    void replace(const QString& path, const QVariant&) override { routes.last() = path; }
    void replaceAll(const QString& path, const QVariant&) override { routes = {path}; }
    void pop(const QVariant&) override {
        // The bottom route stays, so popping in a loop ends at a stack of one instead of an empty
        // list.
        if (canPop()) routes.removeLast();
    }
    bool canPop() const override { return routes.size() > 1; }
    QString currentRouteName() const override { return routes.value(routes.size() - 1); }
    QVariantMap currentRouteParameters() const override { return {}; }

    // Two routes lie above the shell, so a return to it shows clearly as a list of just "/shell".
    QStringList routes{"/shell", "/orders", "/coupon-wallet"};

private:
    AppNavigator* m_previous;
};

QString withParam(const char* key, const char* name, const QString& value) {
    return appText(QString::fromLatin1(key), {{QString::fromLatin1(name), value}});
}

// Keeps the order of the tiles, so a comparison also checks how they are sorted on the page.
QStringList codesOf(const QList<CouponTileView*>& tiles) {
    QStringList codes;
    for (const CouponTileView* tile : tiles) codes << tile->tile().code;
    return codes;
}

// The coupon wallet page over the shop stack in the shop pages' window, on
// the stack's fake time; the shell controller and a route stack are there
// for the taps.
class CouponWalletPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack.signIn();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<MainShellController>(shell);
        registry.put<MainShellInterface>(shell);
        registry.put<CouponWalletController>(stack.wallet);
    }
    void TearDown() override {
        // The window goes first, so the page is destroyed while its controllers are still
        // registered. The entries must then go too, because the registry outlives the test.
        window.reset();
        pump();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<CouponWalletController>();
        registry.remove<MainShellInterface>();
        registry.remove<MainShellController>();
    }

    void pump() { ShopPageWindow::pump(); }
    void settle(std::chrono::milliseconds by = 300ms) { screen.settle(by); }
    // Opens the route's page; unless `waiting` is off, until its refresh ended.
    CouponWalletPage* open(bool waiting = true) {
        // The factory takes the same path as the route, so the cast also proves that the page is
        // of the expected type.
        page = qobject_cast<CouponWalletPage*>(createCouponWalletPage());
        EXPECT_TRUE(page);
        frame = screen.frame(page);
        if (waiting) loaded();
        return page;
    }
    void loaded() {
        // The end of loading is the controller's; the settle after it gives the page time to show
        // the result.
        EXPECT_TRUE(stack.waitFor([&] { return !stack.wallet->loading(); }));
        settle();
    }
    void close() {
        // Both pointers are cleared because the page must not be touched once its frame is gone. A
        // test may call open again afterwards.
        delete frame;
        frame = nullptr;
        page = nullptr;
        pump();
    }
    // Changes what the service holds, not what the controller has, so it shows up only with the
    // next refresh.
    void useWallet(const char* coupons, const char* giftcards) {
        stack.serviceWallet().coupons = FakeJson::parse(coupons);
        stack.serviceWallet().giftcards = FakeJson::parse(giftcards);
    }
    void holdNextAnswer() {
        // An empty object reads as an empty wallet, so the page ends in its empty state. The delay
        // leaves time to look at the skeletons first.
        FakeAnswer held = FakeAnswer::ok(FakeJson::object());
        held.delay = 1500ms;
        stack.envelope.service.setAnswer(QString::fromLatin1(kCouponMinePath), held, 1);
    }
    void failNextAnswer() {
        // The message differs from any generic text, so a test can tell that the page shows the
        // service's own words.
        stack.envelope.service.setAnswer(
            QString::fromLatin1(kCouponMinePath),
            FakeAnswer::error(503, QStringLiteral("MAINTENANCE"), QStringLiteral("The wallet is resting")), 1);
    }
    int mineRequests() const { return stack.requestsTo(kCouponMinePath); }
    QString lastToast() const { return stack.toasts.shown.value(stack.toasts.shown.size() - 1); }

    ShopStack stack;
    // Takes the stack declared above it, so the order of these members matters: the stack must be
    // built first and destroyed last.
    ShopPageWindow screen{stack};
    // Another name for the pointer inside `screen`; resetting it destroys the window itself.
    std::unique_ptr<QWidget>& window = screen.window;
    std::shared_ptr<MainShellController> shell = std::make_shared<MainShellController>();
    StackNavigator navigator;
    CouponWalletPage* page = nullptr;
    AppContentFrame* frame = nullptr;
};

TEST_F(CouponWalletPageTest, WithoutTheWalletTheRouteHasNoPage) {
    ServiceRegistry::instance().remove<CouponWalletController>();
    // With no controller registered the factory answers null, so whoever opens the route has to
    // expect that.
    EXPECT_EQ(createCouponWalletPage(), nullptr);
}

TEST_F(CouponWalletPageTest, TheFirstLoadShowsThreeSkeletonsThenTheList) {
    holdNextAnswer();
    // Must not wait here: the skeletons are gone once the load has ended.
    open(false);
    settle();
    EXPECT_EQ(page->scaffold()->title(), text("coupons.title"));
    ASSERT_EQ(page->skeletons().size(), CouponWalletPage::kSkeletonCount);
    const int listWidth = page->skeletons().first()->width();
    for (SkeletonBlock* block : page->skeletons()) {
        EXPECT_EQ(block->height(), 76);
        EXPECT_EQ(block->width(), listWidth) << "full width";
    }
    EXPECT_EQ(mineRequests(), 1) << "the page refreshes when it opens";
    loaded();
    EXPECT_TRUE(page->skeletons().isEmpty());
    EXPECT_NE(page->emptyState(), nullptr) << "the held answer was an empty wallet";
}

TEST_F(CouponWalletPageTest, AFailedFirstLoadShowsTheErrorAndItsRetryLoads) {
    failNextAnswer();
    open();
    ASSERT_NE(page->errorView(), nullptr);
    EXPECT_EQ(page->errorView()->messageView()->text(), QStringLiteral("The wallet is resting"));
    EXPECT_TRUE(page->usableTiles().isEmpty());
    click(page->errorView()->retryButton());
    loaded();
    // One request came from opening the page and one from the retry; the scripted failure was used
    // up by the first.
    EXPECT_EQ(mineRequests(), 2);
    EXPECT_EQ(page->errorView(), nullptr);
    EXPECT_FALSE(page->usableTiles().isEmpty());
}

TEST_F(CouponWalletPageTest, TheSectionsFollowTheWallet) {
    struct Case {
        const char* name;
        const char* coupons;
        const char* giftcards;
        QStringList usable;
        // The count shown in the section's header, or nullopt when there must be no header at all.
        std::optional<int> unusable;
        bool noneUsable;
        bool empty;
    };
    // An unknown state counts as unusable, so in the last case B and G1 make the 2. A wallet with
    // unusable items alone shows the note that none is usable, while one without items shows the
    // empty state; the two do not appear together.
    const Case cases[] = {
        {"only used and expired coupons",
         R"([{"code": "USED1", "state": "used"}, {"code": "OLD1", "state": "expired"}])",
         "[]",
         {},
         2,
         true,
         false},
        {"one pending gift card", "[]", R"([{"code": "GC-P", "type": 1, "state": "pending"}])", {}, 1, true, false},
        {"an empty wallet", "[]", "[]", {}, std::nullopt, false, true},
        {"usable coupons before usable gift cards",
         R"([{"code": "A", "state": "available"}, {"code": "B", "state": "unknown"}, {"code": "C", "state": "available"}])",
         R"([{"code": "G1", "state": "used"}, {"code": "G2", "state": "available"}])",
         {"A", "C", "G2"},
         2,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the wallet of the case before, so that what the page shows comes from this case's
        // answer.
        stack.wallet->reset();
        useWallet(c.coupons, c.giftcards);
        open();
        EXPECT_EQ(codesOf(page->usableTiles()), c.usable);
        EXPECT_EQ(page->usableLabel() != nullptr, !c.usable.isEmpty());
        EXPECT_EQ(page->noneUsableText() != nullptr, c.noneUsable);
        if (c.noneUsable) {
            EXPECT_EQ(page->noneUsableText()->text(), text("coupons.noneUsable"));
        }
        EXPECT_EQ(page->emptyState() != nullptr, c.empty);
        if (c.empty) {
            EXPECT_EQ(page->emptyState()->titleView()->text(), text("coupons.empty"));
        }
        // Fatal on purpose, because the block below dereferences the header.
        ASSERT_EQ(page->unusableHeader() != nullptr, c.unusable.has_value());
        if (c.unusable) {
            EXPECT_EQ(page->unusableHeader()->title(),
                      withParam("coupons.section.expired", "n", QString::number(*c.unusable)));
            EXPECT_FALSE(page->unusableHeader()->isOpen()) << "the section starts closed";
            EXPECT_EQ(page->unusableTiles().size(), *c.unusable);
            // The tiles exist while the section is closed and are merely hidden, which is why they
            // can be counted above.
            for (CouponTileView* tile : page->unusableTiles()) EXPECT_FALSE(tile->isVisible());
        }
        close();
    }
}

TEST_F(CouponWalletPageTest, TheHeaderOpensAndClosesTheUnusableItemsWithItsChevron) {
    open();
    UnusableSectionHeader* header = page->unusableHeader();
    ASSERT_NE(header, nullptr);
    click(header);
    EXPECT_TRUE(page->showUnusable());
    // Halfway through, the turn is only required to lie between its ends, so the test does not
    // depend on the exact curve. A further full duration then surely completes it.
    settle(UnusableSectionHeader::kTurnDuration / 2);
    EXPECT_GT(header->turn(), 0.0);
    EXPECT_LT(header->turn(), 1.0);
    settle(UnusableSectionHeader::kTurnDuration);
    EXPECT_EQ(header->turn(), 1.0);
    for (CouponTileView* tile : page->unusableTiles()) {
        EXPECT_TRUE(tile->isVisible());
        EXPECT_EQ(tile->drawnOpacity(), CouponTileView::kUnavailableOpacity);
    }
    // Fading is tied to the unusable section: usable tiles stay fully opaque while it is open.
    for (CouponTileView* tile : page->usableTiles()) EXPECT_EQ(tile->drawnOpacity(), 1.0);
    click(header);
    settle(UnusableSectionHeader::kTurnDuration + 50ms);
    EXPECT_FALSE(page->showUnusable());
    EXPECT_EQ(header->turn(), 0.0);
    for (CouponTileView* tile : page->unusableTiles()) EXPECT_FALSE(tile->isVisible());
}

TEST_F(CouponWalletPageTest, ATapCopiesTheCodeAndOnlyAnAvailableCouponLandsOnThePlansTab) {
    struct Case {
        const char* code;
        bool unusable;
        int tab;
        QStringList routes;
    };
    const QStringList start{"/shell", "/orders", "/coupon-wallet"};
    // The order matters: the shell and the routes carry over from case to case, and WELCOME20
    // changes both, so it comes last. The gift card is usable and still stays on the page, because
    // the move to the plans tab is for available coupons.
    const Case cases[] = {
        {"GC-BAL-5000", false, MainShellInterface::kHomeTab, start},
        {"AUTUMN30", true, MainShellInterface::kHomeTab, start},
        {"WELCOME20", false, MainShellInterface::kPlansTab, {"/shell"}},
    };
    open();
    // Opens the section first, since AUTUMN30 sits among the hidden tiles and could not be clicked
    // otherwise.
    click(page->unusableHeader());
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        QList<CouponTileView*> tiles = c.unusable ? page->unusableTiles() : page->usableTiles();
        const auto found =
            std::find_if(tiles.begin(), tiles.end(), [&](CouponTileView* tile) { return tile->tile().code == c.code; });
        ASSERT_NE(found, tiles.end());
        // Cleared for each code, so the text and the toast found below can only come from this
        // tap.
        QGuiApplication::clipboard()->clear();
        stack.toasts.shown.clear();
        click(*found);
        pump();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(c.code));
        EXPECT_EQ(stack.toasts.shown, QStringList{"success: " + text("activity.newUserCoupon.copied")});
        EXPECT_EQ(shell->currentTab(), c.tab);
        EXPECT_EQ(navigator.routes, c.routes);
    }
}

TEST_F(CouponWalletPageTest, TileTextsFollowTheKindValueAndLimits) {
    // Tiles are built from JSON through the model's own readers, so a wrong type or default there
    // would show here too.
    const auto couponTile = [](const char* json) { return CouponTile::of(Coupon::fromJson(parseWire(json))); };
    const auto giftTile = [](const char* json) { return CouponTile::of(GiftCard::fromJson(parseWire(json))); };
    struct Case {
        const char* name;
        CouponTile tile;
        QString title;
        QString amount;
        QString detail;
    };
    // Fixed amounts are in hundredths: 1500 shows as ¥15.00 and 99 as ¥0.99, while percent, days
    // and traffic use the number as it is. Either limit list with an entry in it makes a coupon
    // limited. A missing name falls back to the kind, and a traffic card without a value shows 0.
    const Case cases[] = {
        {"percent",
         couponTile(R"({"name": "Spring", "type": 2, "value": 20, "limit_plan_ids": [3], "limit_period": []})"),
         "Spring", withParam("coupons.amount.percent", "n", "20"), text("coupons.limit.some")},
        {"fixed", couponTile(R"({"type": 1, "value": 1500})"), text("coupons.kind.coupon"),
         withParam("coupons.amount.fixed", "v", QStringLiteral("¥15.00")), text("coupons.limit.none")},
        {"limited by period",
         couponTile(R"({"type": 1, "value": 99, "limit_plan_ids": [], "limit_period": ["year_price"]})"),
         text("coupons.kind.coupon"), withParam("coupons.amount.fixed", "v", QStringLiteral("¥0.99")),
         text("coupons.limit.some")},
        {"balance card", giftTile(R"({"name": "Fifty", "type": 1, "value": 5000})"), "Fifty",
         withParam("coupons.amount.fixed", "v", QStringLiteral("¥50.00")), text("coupons.kind.giftcard")},
        {"days card", giftTile(R"({"type": 2, "value": 30})"), text("coupons.kind.giftcard"),
         withParam("coupons.amount.days", "n", "30"), text("coupons.kind.giftcard")},
        {"traffic card", giftTile(R"({"type": 3, "value": "50"})"), text("coupons.kind.giftcard"),
         withParam("coupons.amount.traffic", "n", "50"), text("coupons.kind.giftcard")},
        {"traffic card without value", giftTile(R"({"type": 3})"), text("coupons.kind.giftcard"),
         withParam("coupons.amount.traffic", "n", "0"), text("coupons.kind.giftcard")},
        {"reset card", giftTile(R"({"type": 4})"), text("coupons.kind.giftcard"), text("coupons.amount.reset"),
         text("coupons.kind.giftcard")},
        {"plan card", giftTile(R"({"type": 5, "value": 3})"), text("coupons.kind.giftcard"),
         text("coupons.amount.plan"), text("coupons.kind.giftcard")},
        {"unknown card", giftTile(R"({"type": 9, "value": 3})"), text("coupons.kind.giftcard"), QStringLiteral("—"),
         text("coupons.kind.giftcard")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.tile.title, c.title);
        EXPECT_EQ(c.tile.amount, c.amount);
        EXPECT_EQ(c.tile.detail, c.detail);
    }
    // Pins the translated text itself, which must be the bare price. The cases above could not
    // show this, as both of their sides use the same translation.
    EXPECT_EQ(withParam("coupons.amount.fixed", "v", QStringLiteral("¥15.00")), QStringLiteral("¥15.00"));
    const std::pair<const char*, const char*> states[] = {
        {"pending", "coupons.state.pending"}, {"expired", "coupons.state.expired"}, {"used", "coupons.state.used"}};
    for (const auto& [state, key] : states)
        EXPECT_EQ(couponTile(("{\"state\": \"" + std::string(state) + "\"}").c_str()).stateText(), text(key));
    // Available needs no label, and a state that is not recognised gets none either.
    EXPECT_EQ(couponTile(R"({"state": "available"})").stateText(), QString());
    EXPECT_EQ(couponTile(R"({"state": "lost"})").stateText(), QString());
}

TEST_F(CouponWalletPageTest, ALaterFailedRefreshKeepsTheWalletAndAPullWaitsAMinute) {
    open();
    const QStringList shown = codesOf(page->usableTiles());
    ASSERT_FALSE(shown.isEmpty());
    failNextAnswer();
    // Goes through at once, so the refresh made on opening does not start the minute's wait; a
    // pull does.
    pressKey(page->refreshView(), Qt::Key_F5);
    loaded();
    EXPECT_EQ(mineRequests(), 2);
    EXPECT_EQ(codesOf(page->usableTiles()), shown);
    EXPECT_EQ(page->errorView(), nullptr);
    EXPECT_TRUE(stack.toasts.shown.isEmpty());
    EXPECT_EQ(stack.logged("[W] coupon wallet refresh fail: ").size(), 1);

    pressKey(page->refreshView(), Qt::Key_F5);
    loaded();
    // The pull before this one failed and still counts, so a failure does not allow an earlier
    // retry by pulling.
    EXPECT_EQ(mineRequests(), 2) << "within a minute of the last pull";
    // The wait is measured on the stack's fake time, so 61 seconds pass here without a real delay.
    stack.envelope.time->advance(61s);
    pressKey(page->refreshView(), Qt::Key_F5);
    loaded();
    EXPECT_EQ(mineRequests(), 3);
}

TEST_F(CouponWalletPageTest, TheListIsAtMostTwelveHundredEightyWide) {
    // Wider than the cap, so the width measured below is set by the limit and not by the window.
    window->resize(1600, 900);
    open();
    // Stretches the frame over the resized window; otherwise the page might not get the width that
    // the test is about.
    frame->setGeometry(window->rect());
    settle();
    ASSERT_FALSE(page->usableTiles().isEmpty());
    EXPECT_EQ(page->usableTiles().first()->width(), CouponWalletPage::kMaxContentWidth);
}

// Joins the page fixture with the screen variants, so the test below runs once for each variant on
// a fresh stack.
class CouponWalletScreenshotTest : public CouponWalletPageTest, public ScreenVariantTest {};

TEST_P(CouponWalletScreenshotTest, LoadingFailedBothSectionsOpenAndEmpty) {
    // Applied before a page exists, so each picture is laid out for the variant from the start.
    applyScreenVariant(window.get(), variant());
    const QString prefix = QStringLiteral("coupons-") + variant().tag() + u'-';

    // The states follow one another on a single stack, so each step has to leave the controller as
    // the next one needs it.
    holdNextAnswer();
    open(false);
    settle(600ms);
    saveScreenshot(window.get(), prefix + "loading");
    loaded();
    close();

    // The held answer counted as a load. Without this reset the failure would keep that empty
    // wallet on screen instead of showing the error.
    stack.wallet->reset();
    failNextAnswer();
    open();
    saveScreenshot(window.get(), prefix + "failed");
    close();

    // No reset is needed: the failed load left nothing behind, and the service's stored wallet
    // comes with this refresh.
    open();
    click(page->unusableHeader());
    settle(400ms);
    saveScreenshot(window.get(), prefix + "sections");
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    // With both sections open the list can be taller than the window, so a second picture is taken
    // from its end.
    bar->setValue(bar->maximum());
    settle(400ms);
    saveScreenshot(window.get(), prefix + "sections-bottom");
    close();

    // Emptying the service alone would leave the old wallet in the controller until the refresh;
    // the reset makes this a first load again.
    stack.wallet->reset();
    useWallet("[]", "[]");
    open();
    saveScreenshot(window.get(), prefix + "empty");
    close();
}

INSTANTIATE_SCREEN_VARIANTS(CouponWalletScreenshotTest);

}  // namespace
