/*
 * Drives the main shell with clicks and fake time, then checks what its rail, page stack, home
 * page and loading bar show. The fixture's SetUp builds the service stack and a bare window;
 * showShell() or a router then fills `page`, which pages() and rail() read, so neither works
 * before that. A test changes state through a tap, the shell controller or a fake service, and
 * lets pump() or settle() run events and animation frames before it looks. The window goes before
 * the service stack at the end, because its widgets still use those services.
 */
#include "account/ui/profile_page.h"
#include "home_stack.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

#include "connection/ui/connect_header.h"
#include "connection/ui/home_connect_section.h"
#include "connection/ui/home_mode_bar.h"
#include "core/app_translations.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/frame/app_router.h"
#include "core/ui/frame/shell_scaffold.h"
#include "core/ui/frame/shell_tab_rail.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/paint/entrance_once.h"
#include "home/ui/desktop_layout.h"
#include "home/ui/fade_in_page.h"
#include "home/ui/home_page.h"
#include "home/ui/main_shell_page.h"
#include "home/ui/shell_loading_bar.h"
#include "home/ui/tab_page_stack.h"
#include "home/ui/tab_placeholder_page.h"
#include "shop/plan_api.h"
#include "shop/plan_catalog_controller.h"
#include "shop/plan_repository.h"
#include "shop/ui/plan_list.h"
#include "shop/ui/plans_page.h"
#include "shop/ui/plans_screen.h"
#include "shop/ui/subscription_detail_card.h"
#include "shop/ui/subscription_summary_card.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// A page that counts the taps it gets.
class TapCounter final : public QWidget {
public:
    int taps = 0;

protected:
    // Accepting both events keeps them here: an ignored mouse event would travel on to the parent
    // widgets.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        ++taps;
    }
};

// The shell as the route shows it: its page inside the app's content frame
// in a themed 768 × 720 window, over the home stack on its fake time.
class MainShellPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The locale is shared by the whole process, so the one found here is put back in TearDown
        // for the tests that follow.
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("zh_CN"));
        home = std::make_unique<HomeStack>();
        window = std::make_unique<QWidget>();
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        OverlayHost::install(window.get());
    }
    void TearDown() override {
        window.reset();
        // Runs the events and deletions the window left behind while the services in `home` still
        // exist.
        pump();
        home.reset();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    // Needs SetUp's empty window and should run once per window. The scope is entered before the
    // page is created. The cast is checked with EXPECT because a fatal ASSERT cannot be used in a
    // function that returns a value.
    MainShellPage* showShell() {
        home->scope.enter();
        page = qobject_cast<MainShellPage*>(createMainShellPage());
        EXPECT_TRUE(page);
        auto* frame = new AppContentFrame(page, 1.0, window.get());
        frame->setGeometry(window->rect());
        window->show();
        QApplication::setActiveWindow(window.get());
        // Long enough for the first page's fade to end, so tests start from a page at opacity 1.0.
        settle(400ms);
        return page;
    }
    MainShellController& shell() { return home->shell(); }
    HomeController& controller() { return ServiceRegistry::instance().get<HomeController>(); }
    TabPageStack* pages() { return page->pages(); }
    ShellTabRail* rail() { return page->scaffold()->tabRail(); }

    // processEvents() alone does not run deleteLater() outside an event loop, so deferred deletes
    // are sent explicitly, for all objects. The second pass handles whatever those deletions
    // posted.
    void pump() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Moves fake time frame by frame, letting each frame paint.
    void settle(std::chrono::milliseconds by) {
        pump();
        // The last step is cut to what remains, so the clock moves by exactly `by`: 200 ms is
        // twelve steps of 16 and one of 8. Zero only pumps.
        for (std::chrono::milliseconds done{0}; done < by; done += 16ms) {
            home->stack.envelope.time->advance(std::min(16ms, by - done));
            pump();
        }
    }
    // A tap on the rail's entry for `tab`, where the window system puts it.
    void tapTab(int tab) {
        TabItemView* entry = rail()->entries().at(tab);
        clickAt(window.get(), entry->mapTo(window.get(), entry->rect().center()));
        pump();
    }

    std::unique_ptr<HomeStack> home;
    std::unique_ptr<QWidget> window;
    // Owned by the window through the frame, so it dangles once the window is reset.
    MainShellPage* page = nullptr;

private:
    std::optional<QString> m_savedLocale;
};

TEST_F(MainShellPageTest, TheShellShowsFourTabsInOrderAndATapSwitchesThem) {
    showShell();
    const QList<TabItem> items = MainShellPage::tabItems(false);
    // Fatal, because the checks below index items up to 3.
    ASSERT_EQ(items.size(), 4);
    const char* keys[] = {"tab.home", "tab.nodes", "tab.plans", "tab.profile"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rail()->entries()[i]->item().label, appText(keys[i]));
    // The home tab shows the home screen and the profile tab its page (over
    // the user controller); the others name their tab while their services
    // are missing.
    EXPECT_TRUE(qobject_cast<HomePage*>(pages()->pageAt(0)->page()));
    EXPECT_TRUE(qobject_cast<ProfilePage*>(pages()->pageAt(3)->page()));
    for (int i = 1; i < 3; ++i) {
        auto* placeholder = qobject_cast<TabPlaceholderPage*>(pages()->pageAt(i)->page());
        ASSERT_TRUE(placeholder) << i;
        EXPECT_EQ(placeholder->titleView()->text(), appText(keys[i]));
    }
    EXPECT_EQ(items[3].icon, AppIcons::personOutline);
    EXPECT_EQ(items[3].activeIcon, AppIcons::person);
    EXPECT_EQ(pages()->index(), 0);
    // The tap enters at the rail; the controller, the rail's own index and the page stack must all
    // end on the same tab.
    tapTab(2);
    EXPECT_EQ(shell().currentTab(), 2);
    EXPECT_EQ(rail()->currentIndex(), 2);
    EXPECT_EQ(pages()->index(), 2);

    // A new language relabels the rail and the pages.
    AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
    // The event is sent by hand, first to the page and then to each widget under the window. The
    // page is one of those, so it gets the event twice and relabelling has to bear a repeat.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(page, &change);
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        QEvent event(QEvent::LanguageChange);
        QApplication::sendEvent(widget, &event);
    }
    // Compared with a literal rather than appText(), which would follow the language too and could
    // not show that the text really changed.
    EXPECT_EQ(rail()->entries()[2]->item().label, "Plans");
    EXPECT_EQ(qobject_cast<TabPlaceholderPage*>(pages()->pageAt(2)->page())->titleView()->text(), "Plans");
}

TEST_F(MainShellPageTest, SwitchingToTheCurrentTabLeavesThePageAndItsFadeAlone) {
    showShell();
    FadeInPage* current = pages()->currentPage();
    EXPECT_EQ(current->opacity(), 1.0);
    // The current tab is selected once through the controller and once through the rail. A
    // restarted fade would show as opacity 0 and a page pushed down, as in the next test.
    EXPECT_EQ(shell().switchTab(0), 0);
    tapTab(0);
    pump();
    EXPECT_EQ(pages()->currentPage(), current);
    EXPECT_FALSE(current->entrance()->isRunning());
    EXPECT_EQ(current->opacity(), 1.0);
    EXPECT_EQ(current->page()->geometry().top(), 0);
}

TEST_F(MainShellPageTest, QuickSwitchesRestartTheFadeOfEachNewlySelectedPage) {
    showShell();
    const int height = pages()->height();
    // Keeps the 2 % offset well away from zero: more than 400 pixels gives at least 8, and a
    // height of 720 would give 14.4, rounded to 14.
    ASSERT_GT(height, 400);
    shell().switchTab(1);
    FadeInPage* nodes = pages()->currentPage();
    EXPECT_EQ(nodes, pages()->pageAt(1));
    // Read before the clock moves, so this is the very first state of the fade.
    EXPECT_EQ(nodes->opacity(), 0.0);
    EXPECT_EQ(nodes->page()->geometry().top(), qRound(0.02 * height)) << "2 % of its height below its place";
    settle(96ms);
    const double partly = nodes->opacity();
    EXPECT_GT(partly, 0.3);
    EXPECT_LT(partly, 1.0);

    shell().switchTab(2);
    // The page left behind is hidden at once, even in the middle of its fade; the two pages do not
    // cross-fade.
    EXPECT_FALSE(nodes->isVisible());
    EXPECT_EQ(pages()->currentPage()->opacity(), 0.0);
    settle(96ms);
    // Goes back to a page whose fade was cut off after 96 ms. It must neither resume from the
    // partial opacity nor count as already shown.
    shell().switchTab(1);
    EXPECT_EQ(pages()->currentPage(), nodes);
    EXPECT_EQ(nodes->opacity(), 0.0) << "the fade starts over";
    EXPECT_FALSE(pages()->pageAt(2)->isVisible());
    settle(272ms);
    EXPECT_EQ(nodes->opacity(), 1.0);
    EXPECT_EQ(nodes->page()->geometry().top(), 0);
    EXPECT_FALSE(nodes->entrance()->isRunning());
    EXPECT_EQ(nodes->graphicsEffect(), nullptr) << "drawn directly once it has faded in";
}

TEST_F(MainShellPageTest, HiddenPagesNeverGetTapsAndKeepTheirWidgets) {
    // This test builds a page stack of its own and never calls showShell(), so `page` stays null
    // and pages() and rail() must not be used here.
    window->show();
    QList<TapCounter*> counters;
    QList<QWidget*> widgets;
    for (int i = 0; i < 4; ++i) {
        counters << new TapCounter;
        widgets << counters.last();
    }
    auto* stack = new TabPageStack(widgets, 0, window.get());
    stack->setGeometry(window->rect());
    stack->show();
    settle(300ms);
    const QPoint centre = window->rect().center();
    // Begins with the tab that is already current and visits tab 3 twice, so a page is also tried
    // after it was hidden and shown again.
    const int order[] = {0, 3, 1, 3, 2};
    QList<int> expected{0, 0, 0, 0};
    for (int tab : order) {
        stack->setIndex(tab);
        // Tab 1 gets only two frames, so its click lands during the fade and must still count. The
        // next switch then interrupts that fade.
        settle(tab == 1 ? 32ms : 300ms);
        clickAt(window.get(), centre);
        // Running totals, so a tap that leaks to a hidden page shows up at once. The order ends
        // with 1, 1, 1 and 2 taps on pages 0 to 3.
        ++expected[tab];
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(counters[i]->taps, expected[i]) << "tab " << tab << ", page " << i;
            EXPECT_EQ(stack->pageAt(i)->isVisible(), i == tab);
            EXPECT_EQ(stack->pageAt(i)->page(), counters[i]) << "the same page lives on";
        }
    }
}

// Home's parts after the window crossed an arrangement threshold while home
// was covered: by another tab, or by a page pushed over the whole shell.
TEST_F(MainShellPageTest, HomeShowsEveryPartAfterTheWindowCrossedAnArrangementWhileCovered) {
    home->signInWithData();
    home->scope.enter();
    const AppRoute shellRoute{QStringLiteral("/"), [](const RouteContext&) { return createMainShellPage(); }, {}};
    const AppRoute coverRoute{QStringLiteral("/cover"), [](const RouteContext&) { return new QWidget; }, {}};
    auto* router = new AppRouter({shellRoute, coverRoute}, coverRoute);
    auto* frame = new AppContentFrame(router, 1.0, window.get());
    frame->setGeometry(window->rect());
    router->start(QStringLiteral("/"));
    // Taken from the router instead of showShell(), which makes pages() and rail() work on the
    // routed shell.
    page = qobject_cast<MainShellPage*>(router->currentPage());
    ASSERT_TRUE(page);
    window->show();
    QApplication::setActiveWindow(window.get());
    settle(400ms);
    auto* homePage = qobject_cast<HomePage*>(pages()->pageAt(0)->page());
    ASSERT_TRUE(homePage);

    struct Step {
        const char* cover;
        bool tab;
        bool pushedPage;
        QSize window;
        DesktopLayout::Arrangement arrangement;
    };
    // Sizes alternate, and each step starts from the size the last one left, beginning at 768 ×
    // 720. Two equal sizes in a row would cross no threshold and test nothing.
    const Step steps[] = {{"tab", true, false, QSize(576, 448), DesktopLayout::Arrangement::compact},
                          {"tab", true, false, QSize(768, 720), DesktopLayout::Arrangement::full},
                          {"pushed-page", false, true, QSize(576, 448), DesktopLayout::Arrangement::compact},
                          {"pushed-page", false, true, QSize(768, 720), DesktopLayout::Arrangement::full},
                          {"tab-and-pushed-page", true, true, QSize(576, 448), DesktopLayout::Arrangement::compact},
                          {"tab-and-pushed-page", true, true, QSize(768, 720), DesktopLayout::Arrangement::full}};
    for (const Step& step : steps) {
        const QString name =
            QString::fromLatin1(step.cover) + u'-' + QString::fromLatin1(arrangementName(step.arrangement));
        SCOPED_TRACE(name.toStdString());
        if (step.tab) {
            tapTab(3);
            settle(400ms);
        }
        if (step.pushedPage) {
            router->push(QStringLiteral("/cover"));
            settle(600ms);
        }
        // The resize below only matters while home is hidden; if the cover failed, the step would
        // pass without testing anything.
        ASSERT_FALSE(homePage->isVisible());
        window->resize(step.window);
        // The window has no layout here, so the frame must be given the new size by hand.
        frame->setGeometry(window->rect());
        settle(400ms);
        // Covers come off in reverse order: the pushed page lies over the rail, so it has to go
        // before the rail can be tapped.
        if (step.pushedPage) {
            router->pop();
            settle(600ms);
        }
        if (step.tab) {
            tapTab(0);
            settle(600ms);
        }
        ASSERT_TRUE(homePage->isVisible());
        DesktopLayout* layout = homePage->desktopLayout();
        ASSERT_EQ(layout->arrangement(), step.arrangement);
        QList<QWidget*> parts;
        // Each arrangement is checked by its own set of parts.
        if (step.arrangement == DesktopLayout::Arrangement::compact)
            parts << layout->connectHeader() << layout->modeBar() << layout->detailCard();
        else
            parts << layout->summaryCard() << layout->connectionSection();
        // Both the area and the boxes below are in window coordinates, the same as the grabbed
        // image. Indexing its pixels with them relies on a device pixel ratio of 1.
        const QRect area(layout->mapTo(window.get(), QPoint(0, 0)), layout->size());
        EXPECT_GT(area.height(), 250) << "the layout fills the body";
        const QImage shot = window->grab().toImage();
        const QColor background = AppPalette::of(window.get()).background;
        for (QWidget* part : parts) {
            ASSERT_TRUE(part);
            // Hides the step's `name` inside this loop; the screenshot after the loop uses the
            // outer one.
            const char* name = part->metaObject()->className();
            const QRect box(part->mapTo(window.get(), QPoint(0, 0)), part->size());
            EXPECT_TRUE(part->isVisible()) << name;
            EXPECT_GT(box.height(), 20) << name;
            EXPECT_TRUE(area.contains(box)) << name;
            // What is drawn there: a card, a button, a chip, not the bare page.
            int drawn = 0;
            // Every second pixel in both directions is looked at, about a quarter of the box.
            for (int y = box.top(); y <= box.bottom(); y += 2)
                for (int x = box.left(); x <= box.right(); x += 2) {
                    const QColor pixel = shot.pixelColor(x, y);
                    // A pixel counts as drawn when its three channel differences add up to more
                    // than 12. Four levels off in each channel is 12 and still background; five in
                    // each is 15 and counts.
                    drawn += std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
                                         std::abs(pixel.blue() - background.blue()) >
                                     12
                                 ? 1
                                 : 0;
                }
            // Asks for more than 5 % of the sampled pixels. A box of 400 × 200 has 20000 samples
            // and needs over 1000 drawn.
            EXPECT_GT(drawn, box.width() * box.height() / 4 / 20) << name << " is not drawn";
        }
        saveScreenshot(window.get(), QStringLiteral("shell-home-after-hidden-resize-") + name);
    }
}

TEST_F(MainShellPageTest, TheProfileBadgeFollowsTheTicketsWithoutATabChange) {
    showShell();
    TabItemView* profile = rail()->entries()[3];
    EXPECT_FALSE(profile->item().badge);
    EXPECT_EQ(profile->badgeDot(), nullptr);
    home->tickets->setUnread(true);
    // Only events are pumped and the clock stands still, so the badge must not depend on a timer.
    // The dot exists only while there is something unread and is null before and after.
    pump();
    EXPECT_TRUE(profile->item().badge);
    ASSERT_NE(profile->badgeDot(), nullptr);
    EXPECT_TRUE(profile->badgeDot()->isVisible());
    EXPECT_EQ(shell().currentTab(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(rail()->entries()[i]->item().badge) << i;
    home->tickets->setUnread(false);
    pump();
    EXPECT_FALSE(profile->item().badge);
    EXPECT_EQ(profile->badgeDot(), nullptr);
}

TEST_F(MainShellPageTest, TheFirstShowRefreshesTheTicketsOnlyWhenNoneAreLoaded) {
    for (const auto& [loaded, refreshes] : {std::pair{0, 1}, std::pair{3, 0}}) {
        SCOPED_TRACE(loaded);
        // Gives each case a fresh service stack. The first TearDown() undoes the SetUp() the
        // framework ran, and the last SetUp() is undone by the framework's own TearDown().
        TearDown();
        SetUp();
        // Must be set before showShell(), since the first show decides whether to load: with 0
        // tickets it loads once, with 3 not at all.
        home->tickets->tickets = loaded;
        showShell();
        EXPECT_EQ(home->tickets->load.count(), refreshes);
    }
}

TEST_F(MainShellPageTest, TheLoadingBarShowsAcrossTheTopOnEveryTabWhileTheHomeLoads) {
    showShell();
    ShellLoadingBar* bar = page->loadingBar();
    EXPECT_FALSE(bar->isBusy());
    // Longer than the 60 s limit, so the load cannot finish by itself and the refresh ends by
    // giving up.
    home->activity->load.delay = 90s;
    TaskProbe<bool> refreshing(controller().refresh(true));
    pump();
    for (int tab : {0, 1, 2, 3}) {
        shell().switchTab(tab);
        settle(200ms);
        EXPECT_TRUE(bar->isBusy()) << tab;
        EXPECT_EQ(bar->geometry(), QRect(0, 0, page->width(), 2)) << tab;
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->barOpacity(), 1.0);
        // Qt stacks later siblings above earlier ones, so the last child is the topmost.
        EXPECT_EQ(page->children().last(), bar) << "laid over the scaffold";
    }
    // Up to the 60 s limit, then frame by frame until the load gives up.
    home->stack.envelope.time->advance(59s);
    // The four tabs took 800 ms and the jump 59 s, so about 200 ms or 13 frames remain. The cap of
    // 100 frames keeps a bar that never stops from hanging the test.
    for (int frame = 0; frame < 100 && bar->isBusy(); ++frame) settle(16ms);
    EXPECT_TRUE(refreshing.isDone());
    EXPECT_FALSE(bar->isBusy());
    settle(96ms);
    EXPECT_GT(bar->barOpacity(), 0.0) << "it fades out";
    settle(96ms);
    EXPECT_EQ(bar->barOpacity(), 0.0);
}

TEST_F(MainShellPageTest, WithTheShopsCatalogueThePlansTabIsThePlansScreen) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    PlanApi api(*home->stack.envelope.api);
    PlanRepository repository(api);
    // The repository is a local variable, so the shared pointer gets a deleter that does nothing.
    // It is registered before the shell is built because the plans page is chosen then.
    registry.put<PlanRepository>(std::shared_ptr<PlanRepository>(&repository, [](PlanRepository*) {}));
    home->signInWithData();
    showShell();
    auto* plans = qobject_cast<PlansScreen*>(pages()->pageAt(2)->page());
    ASSERT_TRUE(plans);
    EXPECT_TRUE(qobject_cast<TabPlaceholderPage*>(pages()->pageAt(1)->page()));
    EXPECT_TRUE(qobject_cast<ProfilePage*>(pages()->pageAt(3)->page()));
    // The catalogue must load before the tab is ever opened, so the wait comes ahead of the tap.
    EXPECT_TRUE(
        home->stack.waitFor([&] { return registry.get<PlanCatalogController>().status() == PageState::loaded; }));
    tapTab(2);
    settle(400ms);
    EXPECT_TRUE(plans->isVisible());
    EXPECT_FALSE(plans->packPage()->list()->cards().isEmpty());
    // The page goes with the shell, before the scope releases the catalogue and its repository.
    window.reset();
    pump();
    home->scope.leave();
    // The registry must drop its pointer before the local repository goes out of scope. TearDown
    // later finds the window already empty, which is harmless.
    registry.remove<PlanRepository>();
}

// The shell fixture supplies the window and services, the second base the screen variant each run
// is made for.
class MainShellScreenshotTest : public MainShellPageTest, public ScreenVariantTest {};

TEST_P(MainShellScreenshotTest, EveryTabThenTheLoadingBarAndTheBadge) {
    // Comes before showShell(), which reads the window's size once to place the frame.
    applyScreenVariant(window.get(), variant());
    showShell();
    const QString prefix = QStringLiteral("shell-") + variant().tag() + u'-';
    const char* names[] = {"home", "nodes", "plans", "profile"};
    for (int tab = 0; tab < 4; ++tab) {
        tapTab(tab);
        settle(400ms);
        saveScreenshot(window.get(), prefix + names[tab]);
    }
    tapTab(0);
    settle(400ms);
    home->activity->load.delay = 90s;
    TaskProbe<bool> refreshing(controller().refresh(true));
    settle(600ms);
    saveScreenshot(window.get(), prefix + "loading");
    // The load is still running, so this picture holds the bar and the badge together.
    home->tickets->setUnread(true);
    settle(600ms);
    saveScreenshot(window.get(), prefix + "badge");
    // Passes the 60 s limit and waits for the refresh to end, so it does not outlive the services
    // it uses.
    home->stack.envelope.time->advance(61s);
    home->stack.waitFor([&] { return refreshing.isDone(); });
}

INSTANTIATE_SCREEN_VARIANTS(MainShellScreenshotTest);

}  // namespace
