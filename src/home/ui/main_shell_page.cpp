/*
 * Assembles the shell screen and keeps it in step with the shell controller. Choosing a tab in the
 * scaffold only calls switchTab(); the page stack follows when currentTabChanged leads to
 * rebuild(), so a switch made elsewhere, such as by the intro tour, takes the same path. Ticket
 * and language changes end in rebuild() too. The constructor also schedules the tour, and
 * createMainShellPage() builds the page only when the services it checks for are registered.
 */
#include "home/ui/main_shell_page.h"

#include "account/ui/profile_page.h"
#include "account/user_controller.h"
#include "connection/vpn_connection_controller.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/frame_scheduler.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "core/ui/frame/shell_scaffold.h"
#include "home/home_controller.h"
#include "home/intro_tour_controller.h"
#include "home/main_shell_controller.h"
#include "home/ui/home_page.h"
#include "home/ui/intro_tour_runner.h"
#include "home/ui/shell_loading_bar.h"
#include "home/ui/tab_page_stack.h"
#include "home/ui/tab_placeholder_page.h"
#include "nodes/server_list_controller.h"
#include "nodes/ui/nodes_page.h"
#include "shop/ui/plan_checkout.h"
#include "shop/ui/plans_screen.h"
#include "support/tickets_service_interface.h"

#include <QEvent>

namespace {
// Holds the label's translation key, not its text, so the table can be constant while tabItems()
// looks up the wording at each call.
struct TabRow {
    const char* labelKey;
    AppIcon icon;
    AppIcon activeIcon;
};

// The regular glyph stands in for the outlined and rounded ones the font lacks.
const TabRow kTabs[MainShellPage::kTabCount] = {
    {"tab.home", AppIcons::home, AppIcons::home},
    {"tab.nodes", AppIcons::public_, AppIcons::public_},
    {"tab.plans", AppIcons::shoppingBag, AppIcons::shoppingBag},
    {"tab.profile", AppIcons::personOutline, AppIcons::person},
};

// The tabs' screens (the nodes page needs the route's nodes controller, the
// plans tab the shop's catalogue, the profile the user controller); a tab
// whose services are not registered shows the page that names it.
QList<QWidget*> makeTabPages(HomeController& home) {
    // The order matters: rebuild() uses the tab number as the index into these pages, just as
    // kTabs is indexed by it.
    QList<QWidget*> pages{new HomePage(home)};
    for (int i = MainShellInterface::kHomeTab + 1; i < MainShellPage::kTabCount; ++i) {
        // The plans tab needs the shop's catalogue; its cards buy through the plan checkout.
        QWidget* page = i == MainShellInterface::kNodesTab ? createNodesPage()
                        : i == MainShellInterface::kPlansTab
                            ? createPlansScreen([](Plan plan, PeriodKey period, qint64 price, QColor accent) {
                                  return openPlanCheckout(std::move(plan), period, price, accent);
                              })
                        : i == MainShellInterface::kProfileTab ? createProfilePage()
                                                               : nullptr;
        // A missing page is replaced, not left out, since a gap would shift the index of the tabs
        // after it.
        pages.append(page ? page : new TabPlaceholderPage(QString::fromLatin1(kTabs[i].labelKey)));
    }
    return pages;
}

bool profileBadge() {
    const auto* tickets = ServiceRegistry::instance().find<TicketsServiceInterface>();
    // Without a tickets service there is simply no badge.
    return tickets && tickets->hasUnreadReplies();
}
}  // namespace

QList<TabItem> MainShellPage::tabItems(bool profileBadge) {
    QList<TabItem> items;
    for (int i = 0; i < kTabCount; ++i) {
        const TabRow& row = kTabs[i];
        items.append(TabItem{row.icon, row.activeIcon, appText(QString::fromLatin1(row.labelKey)),
                             i == MainShellInterface::kProfileTab && profileBadge});
    }
    return items;
}

MainShellPage::MainShellPage(MainShellController& shell, HomeController& home, QWidget* parent)
    : QWidget(parent), m_shell(&shell), m_home(&home) {
    setObjectName(QStringLiteral("MainShellPage"));
    if (auto* tickets = ServiceRegistry::instance().find<TicketsServiceInterface>()) {
        // The profile badge needs the tickets.
        if (tickets->ticketCount() == 0) fireAndForget(tickets->refresh());
        tickets->subscribeTicketChanges(this, [this] { rebuild(); });
    }
    m_pages = new TabPageStack(makeTabPages(home), shell.currentTab());
    // The callback holds its own guarded pointer, so choosing a tab after the controller has gone
    // does nothing.
    m_scaffold = new ShellScaffold(
        tabItems(profileBadge()), shell.currentTab(),
        [shell = m_shell](int tab) {
            if (shell) shell->switchTab(tab);
        },
        m_pages, this);
    m_loadingBar = new ShellLoadingBar(home, this);
    // The bar and the scaffold are siblings that overlap at the top; raising the bar keeps it in
    // front.
    m_loadingBar->raise();
    connect(&shell, &MainShellController::currentTabChanged, this, &MainShellPage::rebuild);
    scheduleIntroTour();
}

void MainShellPage::scheduleIntroTour() {
    auto* tour = ServiceRegistry::instance().find<IntroTourController>();
    // Checked here to avoid a needless frame callback; startIntroTourOnce() checks again, as the
    // answer may have changed by then.
    if (!tour || !tour->shouldShow()) return;
    // The frame callback can run after the page is deleted, so it must not hold a bare this.
    QPointer<MainShellPage> page(this);
    FrameScheduler::instance().addPostFrameCallback([page] {
        if (!page) return;
        // The popups wait for the tour's completion. The home controller is captured as a guarded
        // pointer of its own, so that late callback does not depend on the page.
        startIntroTourOnce(page, [home = page->m_home] {
            if (home) fireAndForget(home->runStartupPopups());
        });
    });
}

void MainShellPage::rebuild() {
    // With the controller gone, the rail and the pages keep their last state.
    if (!m_shell) return;
    m_scaffold->setItems(tabItems(profileBadge()));
    m_scaffold->setCurrentIndex(m_shell->currentTab());
    m_pages->setIndex(m_shell->currentTab());
}

void MainShellPage::resizeEvent(QResizeEvent*) {
    // No layout manages these children, so both are placed by hand. The bar lies over the
    // scaffold's top strip and takes no height from it.
    m_scaffold->setGeometry(rect());
    m_loadingBar->setGeometry(0, 0, width(), ShellLoadingBar::kHeight);
}

void MainShellPage::changeEvent(QEvent* event) {
    // Rebuilding fetches the labels again in the new language; the base class still gets the
    // event.
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

QWidget* createMainShellPage(QWidget* parent) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    // Checked before the get() calls below, so they run only with both controllers registered. The
    // list also holds services this function does not fetch itself.
    if (!registry.isRegistered<UserController>() || !registry.isRegistered<ServerListController>() ||
        !registry.isRegistered<VpnConnectionController>() || !registry.isRegistered<LocalStorage>() ||
        !registry.isRegistered<MainShellController>() || !registry.isRegistered<HomeController>())
        return nullptr;
    MainShellController& shell = registry.get<MainShellController>();
    return new MainShellPage(shell, registry.get<HomeController>(), parent);
}

#include "moc_main_shell_page.cpp"
