/*
 * Drives the per-app routing page through clicks and typing, and checks both what it shows and
 * what reaches the settings and their storage. Each test fills a fake app source, and where needed
 * the stored lists, before it opens the page, then settles after each action so that dialogs,
 * menus and saves can finish. The tests cover the filter menu, selecting all visible apps, single
 * toggles, the search, clearing a list and the icon cache.
 */
#include "connection/ui/per_app_routing_page.h"
#include "connection/app_icon_cache.h"
#include "connection/ui/settings_page_scaffold.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/popup_menu_panel.h"
#include "core/ui/kit/primary_button.h"
#include "vpn_settings_screens_fixture.h"

#include <QBuffer>

using namespace std::chrono_literals;

namespace {

// Adds a fake app source and page helpers to the settings screens fixture. The icon cache is one
// instance for the whole process, so it is reset on both sides of a test: icons kept from an
// earlier one would change the load counts.
class PerAppPageTest : public VpnScreensTest {
protected:
    void SetUp() override {
        VpnScreensTest::SetUp();
        AppIconCache::instance().resetForTesting();
    }
    void TearDown() override {
        VpnScreensTest::TearDown();
        AppIconCache::instance().resetForTesting();
    }

    PerAppRoutingPage* openPage(InstalledAppSource* from) { return show(new PerAppRoutingPage(*stack.settings, from)); }
    PerAppRoutingPage* openPage() { return openPage(&source); }

    // The value is written straight to storage, behind the controller's back, so load() is needed
    // to make the controller see it. Other settings written before this call are picked up by the
    // same load.
    void useMode(const char* mode) {
        writeSetting("vpn.per_app.mode", mode);
        stack.settings->load();
    }

    // Opens the filter menu and picks the item with `value`.
    void pickFilter(PerAppRoutingPage* page, const QString& value) {
        // The menu has to be opened and settled before its panel can be found. The assertion below
        // ends only this helper, not the calling test, and a value that no entry carries clicks
        // nothing.
        click(page->filterButton());
        settle();
        auto* panel = topPanel<PopupMenuPanel>();
        ASSERT_NE(panel, nullptr);
        for (PopupMenuEntry* entry : panel->entries())
            if (entry->item().value.toString() == value) click(entry);
        settle();
    }

    // Ids in the order the rows are shown, so comparisons check the sequence as well as the
    // content.
    QStringList rowIds(PerAppRoutingPage* page) const {
        QStringList ids;
        for (PerAppRow* row : page->rows()) ids << row->app().id;
        return ids;
    }

    FakeInstalledAppSource source;
};

}  // namespace

// An empty source must end in the empty state, not in endless loading. The filters start with
// system apps hidden and only-selected off, and the test flips both: the menu's marks go from off,
// on to on, off.
TEST_F(PerAppPageTest, WithThePlatformsEmptySourceThePageEndsOnItsEmptyStateAndTheFiltersStillWork) {
    EmptyInstalledAppSource empty;
    PerAppRoutingPage* page = openPage(&empty);
    EXPECT_FALSE(page->isLoading());
    ASSERT_NE(page->emptyState(), nullptr);
    EXPECT_EQ(page->emptyState()->titleView()->text(), appText("vpn_settings.perApp.empty.title"));
    EXPECT_EQ(page->scaffold()->title(), appText("vpn_settings.perApp.title.whitelist"))
        << "mode all edits the include list";
    EXPECT_TRUE(page->filterButton()->showsDot()) << "system apps are hidden at first";

    click(page->filterButton());
    settle();
    auto* panel = topPanel<PopupMenuPanel>();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->entries().size(), 2);
    EXPECT_EQ(panel->entries()[0]->item().value.toString(), "onlySelected");
    EXPECT_FALSE(panel->entries()[0]->item().selected);
    EXPECT_TRUE(panel->entries()[1]->item().selected);
    click(panel->entries()[1]);
    settle();
    EXPECT_FALSE(page->hidesSystemApps());
    EXPECT_FALSE(page->filterButton()->showsDot());
    pickFilter(page, "onlySelected");
    EXPECT_TRUE(page->showsOnlySelected());
    click(page->filterButton());
    settle();
    // The panel is looked up anew after each opening; the pointer from the first menu must not be
    // used for the second.
    panel = topPanel<PopupMenuPanel>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->entries()[0]->item().selected) << "the marks follow the toggles";
    EXPECT_FALSE(panel->entries()[1]->item().selected);
}

TEST_F(PerAppPageTest, TheMenuHangsUnderTheFilterButtonKeepingItsRightGap) {
    PerAppRoutingPage* page = openPage();
    click(page->filterButton());
    settle();
    auto* panel = topPanel<PopupMenuPanel>();
    ASSERT_NE(panel, nullptr);
    // The panel's geometry is in the overlay host's coordinates, so the button is mapped there by
    // way of global ones.
    const QRect button(host->mapFromGlobal(page->filterButton()->mapToGlobal(QPoint(0, 0))),
                       page->filterButton()->size());
    // QRect::bottom() is the last row inside the rectangle, so + 1 steps to the first row below it
    // and 8 is the gap. A button with top 10 and height 32 has bottom 41, which puts the panel's
    // top at 50. The right edges are both inclusive and need no correction.
    EXPECT_EQ(panel->geometry().top(), button.bottom() + 1 + 8);
    EXPECT_EQ(panel->geometry().right(), button.right());
    closeDialog();
    settle();
}

TEST_F(PerAppPageTest, SelectVisibleAsksFromThirtyNewAppsAndStoresEveryIdSorted) {
    // 40 apps, every 8th a system app (5, hidden), 5 others selected already.
    source.apps = sampleApps(40, 8);
    // Reversed so that the sorted result checked below cannot come merely from the order of the
    // source.
    std::reverse(source.apps.begin(), source.apps.end());
    stack.account.drive(
        stack.settings->setActivePerAppList({"com.app.01", "com.app.02", "com.app.03", "com.app.04", "com.app.05"}));
    PerAppRoutingPage* page = openPage();
    // 40 apps less 5 hidden system apps leaves 35 visible; 5 of these are selected already, so 30
    // are new, the smallest number that asks.
    ASSERT_EQ(page->visibleApps().size(), 35);
    EXPECT_EQ(page->counter()->text(), appText("vpn_settings.perApp.countOf", {{"selected", "5"}, {"total", "35"}}));

    // The flow is started directly here and through the page's action further down, so both ways
    // in are covered. It waits for the dialog's answer, hence it is not awaited on this line.
    fireAndForget(page->selectVisible());
    settle();
    ConfirmDialog* question = topPanel<ConfirmDialog>();
    ASSERT_NE(question, nullptr) << "30 new apps ask first";
    click(question->cancelButton());
    settle();
    EXPECT_EQ(stack.settings->perAppPackages().size(), 5) << "anything but yes ends the flow";

    click(page->selectVisibleAction());
    settle();
    question = topPanel<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->confirmButton()->label(), appText("vpn_settings.perApp.selectVisible"));
    click(question->confirmButton());
    settle();
    // Built from a fresh sample in its own order, without the system apps: the hidden ones must
    // not be selected along with the rest.
    QStringList expected;
    for (const InstalledApp& app : sampleApps(40, 8))
        if (!app.system) expected << app.id;
    EXPECT_EQ(stack.settings->perAppPackages(), expected);
    // 35 ids in the stored list are separated by 34 commas, and the ids themselves contain none.
    EXPECT_EQ(stack.storage.getString("vpn.per_app.packages").count(u','), 34);
    // All 35 visible apps are selected by now, so the number of new ones is 0.
    click(page->selectVisibleAction());
    settle();
    EXPECT_EQ(topPanel<ConfirmDialog>(), nullptr) << "nothing new: nothing asked";
}

// One below the limit of 30, with nothing selected beforehand, so all 29 count as new and are
// stored straight away.
TEST_F(PerAppPageTest, TwentyNineNewAppsAreSelectedWithoutAQuestion) {
    source.apps = sampleApps(29);
    PerAppRoutingPage* page = openPage();
    click(page->selectVisibleAction());
    settle();
    EXPECT_EQ(topPanel<ConfirmDialog>(), nullptr);
    EXPECT_EQ(stack.settings->perAppPackages().size(), 29);
}

TEST_F(PerAppPageTest, TogglingARowTwiceStoresTheListAsItWas) {
    source.apps = sampleApps(3);
    // Given out of order on purpose: the list comes back sorted after each toggle, so what is
    // restored is the set of ids, not this order.
    stack.account.drive(stack.settings->setActivePerAppList({"com.app.03", "com.app.01"}));
    PerAppRoutingPage* page = openPage();
    ASSERT_EQ(page->rows().size(), 3);
    // The second row is com.app.02, the one app not selected yet. The pointer is used again after
    // the first click, which relies on the page keeping its rows.
    PerAppRow* row = page->rows()[1];
    click(row);
    settle();
    EXPECT_EQ(stack.settings->perAppPackages(), (QStringList{"com.app.01", "com.app.02", "com.app.03"}));
    EXPECT_EQ(page->rows()[1], row) << "the same rows stay; only the mark changes";
    EXPECT_TRUE(row->isSelected());
    click(row);
    settle();
    EXPECT_EQ(stack.settings->perAppPackages(), (QStringList{"com.app.01", "com.app.03"}));
    EXPECT_EQ(stack.storage.getString("vpn.per_app.packages"), R"(["com.app.01","com.app.03"])");
}

TEST_F(PerAppPageTest, FiltersAndTheQueryDecideWhatShows) {
    source.apps = {{"com.example.mail", "Mail", false},
                   {"com.apple.finder", "Finder", true},
                   {"com.apple.safari", "Safari", true},
                   {"org.tools.notes", "Jotter", false}};
    stack.account.drive(stack.settings->setActivePerAppList({"com.apple.safari"}));
    PerAppRoutingPage* page = openPage();
    EXPECT_EQ(rowIds(page), (QStringList{"com.example.mail", "com.apple.safari", "org.tools.notes"}))
        << "a selected system app stays visible";
    // Three rows show but the total is 2: hidden system apps are left out of it, even the selected
    // one that stays visible, while that one still counts as selected. Once system apps are shown
    // the total becomes 4.
    EXPECT_EQ(page->counter()->text(), appText("vpn_settings.perApp.countOf", {{"selected", "1"}, {"total", "2"}}));

    // The query is trimmed and lower-cased before matching. The app found is named Jotter, so the
    // match can only come from its id.
    retype(page->searchField(), "  TOOLS ");
    settle();
    EXPECT_EQ(page->query(), "tools");
    EXPECT_EQ(rowIds(page), QStringList{"org.tools.notes"}) << "a query matching only the id";
    retype(page->searchField(), "nothing");
    settle();
    EXPECT_TRUE(page->rows().isEmpty());
    // Apps exist but none match, which has its own empty state, apart from the one for a source
    // without apps.
    ASSERT_NE(page->filteredEmptyState(), nullptr);
    EXPECT_EQ(page->filteredEmptyState()->titleView()->text(), appText("vpn_settings.perApp.empty.filtered.title"));
    EXPECT_FALSE(page->selectVisibleAction()->isTapEnabled());
    // The search is emptied first, so that the counts below depend on the two filters alone.
    retype(page->searchField(), "");
    settle();

    page->setHideSystemApps(false);
    settle();
    EXPECT_EQ(rowIds(page).size(), 4);
    EXPECT_EQ(page->counter()->text(), appText("vpn_settings.perApp.countOf", {{"selected", "1"}, {"total", "4"}}));
    page->setOnlySelected(true);
    settle();
    EXPECT_EQ(rowIds(page), QStringList{"com.apple.safari"});
}

TEST_F(PerAppPageTest, ClearEmptiesOnlyTheActiveListAndTheBlacklistShowsItsTexts) {
    writeSetting("vpn.per_app.packages", R"(["com.app.01"])");
    writeSetting("vpn.per_app.exclude_packages", R"(["com.app.02","com.app.03"])");
    // Comes after both lists are written, because useMode() reloads the settings and so brings the
    // lists in with the mode.
    useMode("blacklist");
    source.apps = sampleApps(3);
    PerAppRoutingPage* page = openPage();
    EXPECT_EQ(page->scaffold()->title(), appText("vpn_settings.perApp.title.blacklist"));
    EXPECT_TRUE(page->rows()[1]->isSelected());
    EXPECT_FALSE(page->rows()[0]->isSelected()) << "the include list is not the active one";
    // The first list must survive the clearing, and the action then turns itself off since the
    // active list has nothing left to clear.
    click(page->clearAction());
    settle();
    EXPECT_EQ(topPanel<ConfirmDialog>(), nullptr) << "clear asks nothing";
    EXPECT_TRUE(stack.settings->perAppExcludePackages().isEmpty());
    EXPECT_EQ(stack.settings->perAppPackages(), QStringList{"com.app.01"});
    EXPECT_FALSE(page->clearAction()->isTapEnabled());
}

TEST_F(PerAppPageTest, IconsComeThroughTheRunsCacheOncePerApp) {
    // A real PNG is encoded in memory, so that the page has bytes it can decode.
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    source.apps = sampleApps(2);
    source.icons.insert("com.app.01", png);
    PerAppRoutingPage* page = openPage();
    ASSERT_EQ(page->rows().size(), 2);
    EXPECT_TRUE(page->rows()[0]->hasIcon());
    EXPECT_FALSE(page->rows()[1]->hasIcon()) << "no bytes: the placeholder";
    // One load per app, counting the app that has no icon.
    EXPECT_EQ(source.iconLoads, 2);
    // The first page is gone before the next opens, so the icon seen again can only come from the
    // cache. The count staying at 2 shows that the app without an icon is remembered too and not
    // asked for again.
    delete page;
    settle();
    PerAppRoutingPage* again = openPage();
    ASSERT_EQ(again->rows().size(), 2);
    EXPECT_TRUE(again->rows()[0]->hasIcon());
    EXPECT_EQ(source.iconLoads, 2) << "a second visit loads no icon again";
}
