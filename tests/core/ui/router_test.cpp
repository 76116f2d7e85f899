/*
 * Checks navigation at three levels: path matching and the route table as plain data, the router
 * alone, and the whole root widget built on opened stores. RouterTest replaces the pages with
 * ProbePage, so a test can read what a page was given and, through Probe's static counters, when a
 * route's controller is made and closed. AppRootTest instead writes a data file, opens the stores
 * on it and lets AppRoot build the app's own pages. Both fixtures work on the process-wide
 * ServiceRegistry and clear it before and after a test. Navigation is mostly followed by settle(),
 * long enough for the 400 or 420 ms transition to end before the stack is checked.
 */
#include "app/boot_controller.h"
#include "app/ui/app_root.h"
#include "app/ui/app_routes.h"
#include "app/ui/splash_page.h"
#include "core/app_config.h"
#include "core/app_navigator.h"
#include "core/app_settings_controller.h"
#include "core/local_storage.h"
#include "core/route_scope.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/frame/app_router.h"
#include "core/ui/frame/app_window_frame.h"
#include "core/ui/frame/route_placeholder_page.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/offline_banner_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/reading_focus_order.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/transition_effect.h"
#include "home/ui/onboarding_page.h"
#include "kit_fixture.h"
#include "support/scoped_support_dir.h"

#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
// A route-scoped controller that counts its instances and its close hooks.
struct Probe : RegistryLifecycle {
    // Static, because the router's side creates the instances and a test has no pointer to them.
    // RouterTest::SetUp sets both counters back to 0.
    static inline int made = 0;
    static inline int closed = 0;
    // The first instance after SetUp gets serial 1, so the serial also tells how many were made
    // before it.
    Probe() : serial(++made) {}
    void onClose() override { ++closed; }
    int serial;
};

// A page that reads its route's controller when it is built.
class ProbePage final : public QWidget {
public:
    // This lookup is what creates the lazily registered Probe. The route's dependencies must
    // therefore be registered before its page is built, or serial stays 0.
    explicit ProbePage(const RouteContext& context) : context(context) {
        if (auto* probe = ServiceRegistry::instance().find<Probe>()) serial = probe->serial;
    }
    // Kept as a copy so that tests can read the path, parameters and arguments after the build.
    RouteContext context;
    // 0 means that no Probe was registered when the page was built; real serials start at 1.
    int serial = 0;
};

// The result includes the static text scale: a size of 20 gives 26 at scale 1.3 and 20 at scale
// 1.0.
int fontPixels(qreal size) {
    return TextStyle{size, 400, 1.3, {}}.font().pixelSize();
}

// Only registers a factory. Probe::made does not move until a page looks the controller up.
void probeDependencies(RouteScope& scope) {
    scope.addLazy<Probe>([] { return std::make_shared<Probe>(); });
}

// The app's table with pages that tell what they were built from, the
// splash route (and so the unknown route) with a probe controller.
AppRoot::Routes probeRoutes() {
    // Starts from the app's own table, so names, transitions and durations stay as they are.
    // Routes other than the two named below also keep their own dependencies.
    AppRoot::Routes routes{appRoutes(), unknownRoute()};
    for (AppRoute& route : routes.routes) {
        route.page = [](const RouteContext& context) { return new ProbePage(context); };
        if (route.name == "/splash" || route.name == "/tickets/chat/:id") route.dependencies = probeDependencies;
    }
    // The unknown route is held beside the list, so the loop above does not reach it.
    routes.unknown.page = [](const RouteContext& context) { return new ProbePage(context); };
    routes.unknown.dependencies = probeDependencies;
    return routes;
}

// Runs an AppRouter in the fixture's window without AppRoot around it. The window is the router's
// parent and owns it; the member is only a borrowed pointer.
class RouterTest : public KitTest {
public:
    void SetUp() override {
        KitTest::SetUp();
        // The counters and the registry outlive a test, so leftovers of an earlier one would shift
        // the serials that the tests compare with fixed numbers.
        Probe::made = Probe::closed = 0;
        ServiceRegistry::instance().clear();
    }
    void TearDown() override {
        // Dropped and not deleted, because the router belongs to the window.
        router = nullptr;
        KitTest::TearDown();
        ServiceRegistry::instance().clear();
    }

    // Returns with the first page already built: start() opens it and the settle of 0 ms runs what
    // was queued. The geometry is set first, so the router has the window's size from the start.
    AppRouter* makeRouter(const QString& first = "/splash") {
        AppRoot::Routes routes = probeRoutes();
        router = new AppRouter(std::move(routes.routes), std::move(routes.unknown), window.get());
        router->setGeometry(window->rect());
        router->show();
        router->start(first);
        settle(0ms);
        return router;
    }
    // Null when the page on top is not a ProbePage, so tests that use other pages must cast
    // currentPage() themselves.
    ProbePage* top() const { return dynamic_cast<ProbePage*>(router->currentPage()); }

    AppRouter* router = nullptr;
};

// The real root: AppConfig, the bootstrap's stores and settings, the start-up registration.
class AppRootTest : public KitTest {
public:
    void SetUp() override {
        KitTest::SetUp();
        // The registry goes first and AppConfig is set up here because AppRoot refuses to be built
        // without it. The settings, which it needs as well, follow in openStores().
        ServiceRegistry::instance().clear();
        ASSERT_TRUE(support.isValid());
        AppConfig::init(AppFlavor::prod);
        // The splash shows its boot controller's state; no boot runs behind it here.
        BootController::setAutoStartForTesting(false);
    }
    // Puts back each process-wide value that a test may have changed: the boot's auto start, the
    // registry, AppConfig and the text scale. A scale left at 1.3 would change the font sizes
    // measured by later tests.
    void TearDown() override {
        root = nullptr;
        KitTest::TearDown();
        BootController::setAutoStartForTesting(true);
        ServiceRegistry::instance().clear();
        AppConfig::resetForTesting();
        TextStyle::setTextScale(1.0);
    }

    // Must run before makeRoot(). The content is the stored JSON as a previous run would have left
    // it, so it has to be on disk before the storage is opened; the settings are then loaded from
    // that storage.
    void openStores(const QByteArray& content = "{}") {
        ASSERT_TRUE(support.writeFile(LocalStorage::kDataFileName, content));
        TaskProbe<std::unique_ptr<LocalStorage>> opened(openLocalStorage());
        local = opened.result();
        secure = openSecureStore(false);
        ServiceRegistry::instance().emplace<AppSettingsController>(*local).load();
    }

    // Without an argument AppRoot receives no table and the app's own routes are used. The root is
    // a child of the window, and a test may delete it earlier to see what it leaves behind.
    AppRoot* makeRoot(std::optional<AppRoot::Routes> routes = std::nullopt) {
        root = new AppRoot(local, secure, std::move(routes), window.get());
        root->setGeometry(window->rect());
        root->show();
        settle(0ms);
        return root;
    }

    // Declared before the stores, so the directory is destroyed after the fixture's own references
    // to them.
    ScopedSupportDir support;
    std::shared_ptr<LocalStorage> local;
    std::shared_ptr<SecureStore> secure;
    AppRoot* root = nullptr;
};
}  // namespace

// A match without parameters is an empty map and differs from no match at all, which tests as
// false. "/orders/" is the first case, "/order" the second.
TEST(RoutePaths, ParameterSegmentsTakeOneSegmentEach) {
    EXPECT_EQ(matchRoutePath("/orders/detail/:tradeNo", "/orders/detail/T2025-01"),
              (QVariantMap{{"tradeNo", "T2025-01"}}));
    EXPECT_EQ(matchRoutePath("/tickets/chat/:id", "/tickets/chat/42"), (QVariantMap{{"id", "42"}}));
    // Segment values are percent-decoded, so "a%20b" arrives as "a b", and the query's entries
    // land in the same map as the path's.
    EXPECT_EQ(matchRoutePath("/orders/detail/:tradeNo", "/orders/detail/a%20b?from=push"),
              (QVariantMap{{"tradeNo", "a b"}, {"from", "push"}}));
    // A parameter needs exactly one segment: none and two are both refused.
    EXPECT_FALSE(matchRoutePath("/orders/detail/:tradeNo", "/orders/detail"));
    EXPECT_FALSE(matchRoutePath("/orders/detail/:tradeNo", "/orders/detail/1/2"));
    EXPECT_FALSE(matchRoutePath("/orders", "/order"));
    EXPECT_EQ(matchRoutePath("/orders", "/orders/"), QVariantMap());
}

TEST(RouteTable, HasTheTwentyFourRoutesInOrderWithTheirTransitions) {
    const std::vector<AppRoute> routes = appRoutes();
    // Fatal on purpose, because the loop below uses the table's index to read the name list, which
    // has 24 entries.
    ASSERT_EQ(routes.size(), 24u);
    const QStringList names{"/splash",
                            "/onboarding",
                            "/login",
                            "/shell",
                            "/orders",
                            "/orders/detail/:tradeNo",
                            "/orders/checkout/:tradeNo",
                            "/invite",
                            "/traffic-log",
                            "/server-status",
                            "/balance-log",
                            "/coupon-wallet",
                            "/activity-center",
                            "/notifications",
                            "/tickets",
                            "/tickets/chat/:id",
                            "/profile/edit",
                            "/profile/password",
                            "/profile/totp",
                            "/profile/devices",
                            "/settings/vpn",
                            "/settings/vpn/per-app",
                            "/settings/vpn/direct-domains",
                            "/tv-push"};
    for (std::size_t i = 0; i < routes.size(); ++i) {
        EXPECT_EQ(routes[i].name, names[static_cast<qsizetype>(i)]);
        // Indexes 1 to 3 are the onboarding, login and shell routes. These fade in for 400 ms; the
        // others use the platform transition for 420 ms.
        const bool fades = i >= 1 && i <= 3;
        EXPECT_EQ(routes[i].transition, fades ? RouteTransition::fadeIn : RouteTransition::platform) << i;
        EXPECT_EQ(routes[i].duration, fades ? 400ms : 420ms) << i;
        EXPECT_TRUE(routes[i].page) << i;
    }
    // Checks only that these routes have dependencies. It does not claim that the remaining ones
    // have none.
    for (const char* withDependencies :
         {"/splash", "/login", "/shell", "/profile/totp", "/profile/devices", "/tv-push"}) {
        auto it =
            std::find_if(routes.begin(), routes.end(), [&](const AppRoute& r) { return r.name == withDependencies; });
        EXPECT_TRUE(it->dependencies) << withDependencies;
    }
    EXPECT_EQ(unknownRoute().name, "/unknown");
}

TEST_F(AppRootTest, TheFirstScreenIsTheOnboardingUntilItIsDone) {
    openStores();
    EXPECT_EQ(initialRoute(*local), "/onboarding");
    makeRoot();
    EXPECT_EQ(root->initialPath(), "/onboarding");
    EXPECT_EQ(root->router()->currentRouteName(), "/onboarding");
    auto* page = qobject_cast<OnboardingPage*>(root->router()->currentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->currentPage(), 0);
    EXPECT_EQ(AppNavigator::instance(), root->router());

    // The write is a task, so the settle lets it finish before initialRoute() is asked again.
    TaskProbe<void> stored(local->write("onboarding_done", true));
    settle(0ms);
    EXPECT_EQ(initialRoute(*local), "/splash");
    delete root;
    EXPECT_EQ(AppNavigator::instance(), nullptr) << "the router leaves with the root";
    // Imitates a second launch on the same storage. The first root's registrations are dropped and
    // the settings are registered again, since the next root needs them and openStores() is not
    // called a second time.
    ServiceRegistry::instance().clear();
    ServiceRegistry::instance().emplace<AppSettingsController>(*local).load();
    makeRoot();
    EXPECT_EQ(root->router()->currentRouteName(), "/splash");
    auto* splash = qobject_cast<SplashPage*>(root->router()->currentPage());
    ASSERT_TRUE(splash);
    // The page must use the registered controller and not one of its own.
    EXPECT_EQ(splash->controller(), ServiceRegistry::instance().find<BootController>());
}

// The flag's value counts, not its presence: a stored false acts like a missing key.
TEST_F(AppRootTest, AStoredFalseFlagStillStartsWithTheOnboarding) {
    openStores(R"({"onboarding_done":false})");
    EXPECT_EQ(initialRoute(*local), "/onboarding");
}

TEST_F(AppRootTest, TheRootNeedsAppConfigAndTheSettings) {
    openStores();
    AppConfig::resetForTesting();
    // Written as try and catch because the message is compared too, which EXPECT_THROW cannot do.
    try {
        AppRoot failing(local, secure);
        FAIL() << "built without AppConfig";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "AppConfig not initialized. Call AppConfig.init() in bootstrap.");
    }
    // AppConfig is back before the second attempt, so the error expected there comes from the
    // missing settings and not from the cause tested above.
    AppConfig::init(AppFlavor::prod);
    ServiceRegistry::instance().clear();
    EXPECT_THROW(AppRoot(local, secure), StateError);
}

TEST_F(AppRootTest, TheRootRegistersTheServicesAndFramesThePages) {
    openStores();
    makeRoot();
    ServiceRegistry& registry = ServiceRegistry::instance();
    EXPECT_TRUE(registry.isRegistered<LocalStorage>());
    EXPECT_TRUE(registry.isRegistered<SecureStore>());
    // Compares addresses: the registry must hand out the opened storage itself, not a second one
    // on the same file.
    EXPECT_EQ(&registry.get<LocalStorage>(), local.get());
    AppContentFrame* frame = root->contentFrame();
    ASSERT_TRUE(frame);
    // From outside to inside the nesting is window frame, banner host, router.
    EXPECT_EQ(frame->bannerHost()->child(), root->router());
    EXPECT_EQ(frame->windowFrame()->child(), frame->bannerHost());
    // The page fills the window below the 28 px strip.
    EXPECT_EQ(root->router()->mapTo(window.get(), QPoint(0, 0)), QPoint(0, 28));
    // The window is 800 by 600, and 600 less the 28 px strip leaves 572.
    EXPECT_EQ(root->router()->currentPage()->size(), QSize(800, 572));
}

TEST_F(AppRootTest, ALocaleChangeRendersTheSameScreenInTheNewLocale) {
    openStores(R"({"onboarding_done":true,"locale":"zh_CN"})");
    makeRoot();
    // A QPointer turns null when its widget is destroyed. It shows whether the page survived and
    // must be checked before the plain splash pointer is used again.
    QPointer<QWidget> page = root->router()->currentPage();
    auto* splash = qobject_cast<SplashPage*>(page.data());
    ASSERT_TRUE(splash);
    // Fetched before the change, because appText() answers in the current locale and would return
    // the English text afterwards.
    const QString chinese = appText("boot.initializing");
    EXPECT_EQ(splash->statusText()->text(), chinese);
    AppSettingsController& settings = ServiceRegistry::instance().get<AppSettingsController>();
    // Changing the mode is a task. The first settle completes it, the second runs what it may have
    // queued before the label is read.
    TaskProbe<void> changed(settings.setLocaleMode(LocaleMode::enUS));
    settle(0ms);
    ASSERT_TRUE(changed.isDone());
    ASSERT_FALSE(changed.hasFailed());
    settle(0ms);
    ASSERT_TRUE(page) << "no restart: the same page";
    EXPECT_EQ(root->router()->currentPage(), page.data());
    EXPECT_EQ(root->router()->depth(), 1);
    EXPECT_EQ(splash->statusText()->text(), appText("boot.initializing"));
    EXPECT_NE(splash->statusText()->text(), chinese);
}

TEST_F(AppRootTest, TheTextScaleIsClampedBetween1And1Point3) {
    // One value above the range, one below it and one inside it, which passes unchanged.
    EXPECT_DOUBLE_EQ(AppContentFrame::clampTextScale(2.0), 1.3);
    EXPECT_DOUBLE_EQ(AppContentFrame::clampTextScale(0.85), 1.0);
    EXPECT_DOUBLE_EQ(AppContentFrame::clampTextScale(1.15), 1.15);
    openStores(R"({"text_scale":2.0})");
    makeRoot();
    EXPECT_DOUBLE_EQ(root->contentFrame()->textScale(), 1.3);
    // 20 times the clamped 1.3 is 26; with the stored 2.0 it would be 40. The line height below is
    // 20 * 1.5 * 1.3 = 39.
    EXPECT_EQ(fontPixels(20), 26);
    EXPECT_DOUBLE_EQ((TextStyle{20, 400, 1.5, {}}.lineHeight()), 39);
    // The onboarding's first title: one line of 28 at line height 1.25.
    auto* onboarding = qobject_cast<OnboardingPage*>(root->router()->currentPage());
    ASSERT_TRUE(onboarding);
    PlainTextView* title = onboarding->title(0);
    // 28 * 1.25 is 35, times 1.3 is 45.5, rounded up to 46. After the scale drops to 1.0 the same
    // title must measure 35.
    EXPECT_EQ(title->heightForWidth(600), qCeil(28 * 1.25 * 1.3));

    // Changes the scale on the living page. 0.85 is raised to 1.0, and the title created earlier
    // has to measure itself anew.
    root->contentFrame()->setSystemTextScale(0.85);
    settle(0ms);
    EXPECT_DOUBLE_EQ(root->contentFrame()->textScale(), 1.0);
    EXPECT_EQ(fontPixels(20), 20);
    EXPECT_EQ(title->heightForWidth(600), qCeil(28 * 1.25));
    delete root;
    // The scale is static, so the root has to restore it when it goes, or text measured outside it
    // would stay enlarged.
    EXPECT_EQ(TextStyle::textScale(), 1.0);
}

// Takes the small scale from the stored settings at start, where the test above sets it on a
// running frame.
TEST_F(AppRootTest, ASmallSystemTextIsDrawnAt100Percent) {
    openStores(R"({"text_scale":0.85})");
    makeRoot();
    EXPECT_DOUBLE_EQ(root->contentFrame()->textScale(), 1.0);
    EXPECT_EQ(fontPixels(14), 14);
}

// Emits the signal by hand, so no theme setting is stored. What is tested is that the signal
// reaches the theme seen from the root.
TEST_F(AppRootTest, TheThemeModeOfTheSettingsIsTheWindowsTheme) {
    openStores();
    makeRoot();
    AppTheme::apply(window.get(), buildDefaultAppTheme());
    // Theme changes arrive through the settings' signal.
    emit ServiceRegistry::instance().get<AppSettingsController>().themeModeChanged(ThemeMode::dark);
    EXPECT_TRUE(AppTheme::of(root).isDark());
    emit ServiceRegistry::instance().get<AppSettingsController>().themeModeChanged(ThemeMode::light);
    EXPECT_FALSE(AppTheme::of(root).isDark());
}

TEST_F(RouterTest, PathParametersReachThePage) {
    makeRouter();
    router->push("/orders/detail/T20250307001");
    settle(500ms);
    // The route name is the table's pattern, while the page's context carries the concrete path.
    // Code that compares names must therefore use "/orders/detail/:tradeNo".
    EXPECT_EQ(router->currentRouteName(), "/orders/detail/:tradeNo");
    EXPECT_EQ(router->currentRouteParameters(), (QVariantMap{{"tradeNo", "T20250307001"}}));
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->context.parameters.value("tradeNo"), "T20250307001");
    EXPECT_EQ(top()->context.path, "/orders/detail/T20250307001");
    // The argument travels beside the path: it shows up in context.arguments, and the parameters
    // hold only the id.
    router->push("/tickets/chat/77", QVariant("from push"));
    settle(500ms);
    EXPECT_EQ(top()->context.parameters, (QVariantMap{{"id", "77"}}));
    EXPECT_EQ(top()->context.arguments, QVariant("from push"));
    EXPECT_EQ(router->stackNames(), (QStringList{"/splash", "/orders/detail/:tradeNo", "/tickets/chat/:id"}));
}

TEST_F(RouterTest, RouteDependenciesAreMadeOnEntryAndClosedOnPop) {
    // Starts at "/shell" because the splash route has a Probe as well and would already have
    // raised the counter to 1.
    makeRouter("/shell");
    EXPECT_EQ(Probe::made, 0);
    router->push("/tickets/chat/1");
    settle(500ms);
    EXPECT_EQ(Probe::made, 1) << "the page looked its controller up";
    EXPECT_EQ(top()->serial, 1);
    EXPECT_TRUE(ServiceRegistry::instance().isRegistered<Probe>());
    router->pop();
    settle(500ms);
    EXPECT_EQ(Probe::closed, 1);
    EXPECT_FALSE(ServiceRegistry::instance().isRegistered<Probe>());
    EXPECT_EQ(router->currentRouteName(), "/shell");
    // The next visit has its own.
    router->push("/tickets/chat/2");
    settle(500ms);
    // Serial 2 shows that the second visit built a new controller and did not revive the closed
    // one.
    EXPECT_EQ(top()->serial, 2);
}

TEST_F(RouterTest, AnUnknownPathShowsTheSplashWithANewController) {
    makeRouter("/splash");
    // The serials run on through this test: the splash has 1, the first unknown path 2 and the
    // second 3.
    EXPECT_EQ(top()->serial, 1);
    router->replaceAll("/shell");
    settle(500ms);
    EXPECT_EQ(Probe::closed, 1);
    router->push("/no/such/screen");
    settle(500ms);
    EXPECT_EQ(router->currentRouteName(), "/unknown");
    EXPECT_EQ(top()->context.path, "/no/such/screen");
    EXPECT_EQ(top()->serial, 2) << "a new controller: the boot runs again";
    // From the splash itself the unknown route gets its own too.
    router->replace("/missing");
    // Leaving and entering route register the same type here. The old controller must be closed
    // and the new page must find its own, not the one that is going away.
    settle(500ms);
    EXPECT_EQ(Probe::closed, 2);
    EXPECT_EQ(top()->serial, 3);
    EXPECT_EQ(router->stackNames(), (QStringList{"/shell", "/unknown"}));
}

TEST_F(RouterTest, TheAppsUnknownRouteIsTheSplashPage) {
    router = new AppRouter(appRoutes(), unknownRoute(), window.get());
    router->setGeometry(window->rect());
    router->show();
    // The page is there as soon as start() returns, so no settle is needed before it is read.
    router->start("/nowhere");
    auto* page = qobject_cast<RoutePlaceholderPage*>(router->currentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(router->currentRouteName(), "/unknown");
    EXPECT_EQ(page->shownRouteName(), "/splash");
    // Every route of the table has a page of its own: none falls to the splash.
    for (const AppRoute& route : appRoutes()) {
        QString path = route.name;
        // Turns a pattern into a path that fits it, such as "/orders/detail/T1". routeFor() must
        // lead back to the same entry, so no other pattern may catch it first.
        path.replace(":tradeNo", "T1").replace(":id", "7");
        EXPECT_EQ(router->routeFor(path).name, route.name) << path.toStdString();
    }
}

TEST_F(RouterTest, APushForResultAnswersThePoppedValue) {
    makeRouter("/shell");
    // The probe stays unanswered for as long as the page is on the stack, however long that is.
    TaskProbe<QVariant> answer(router->pushForResult("/coupon-wallet"));
    settle(500ms);
    EXPECT_FALSE(answer.isDone());
    router->pop(QVariant(12));
    // The answer comes with the pop itself: 0 ms is enough, though the page still has its slide
    // ahead.
    settle(0ms);
    ASSERT_TRUE(answer.isDone());
    EXPECT_EQ(answer.result(), QVariant(12));

    // Popped without one, or removed: an invalid value.
    TaskProbe<QVariant> none(router->pushForResult("/coupon-wallet"));
    settle(500ms);
    router->pop();
    settle(0ms);
    ASSERT_TRUE(none.isDone());
    EXPECT_FALSE(none.result().isValid());
    TaskProbe<QVariant> replaced(router->pushForResult("/coupon-wallet"));
    settle(500ms);
    // Replacing a page that someone waits for must also answer, or the waiting caller would never
    // go on.
    router->replace("/invite");
    settle(0ms);
    ASSERT_TRUE(replaced.isDone());
    EXPECT_FALSE(replaced.result().isValid());
}

TEST_F(RouterTest, ReplaceAndReplaceAll) {
    makeRouter("/splash");
    // The second push comes while the first transition is still running; both pages must end up on
    // the stack.
    router->push("/orders");
    router->push("/invite");
    settle(500ms);
    // Swaps the top entry only: "/invite" goes and "/orders" stays below.
    router->replace("/notifications");
    settle(500ms);
    EXPECT_EQ(router->stackNames(), (QStringList{"/splash", "/orders", "/notifications"}));
    EXPECT_TRUE(router->canPop());
    router->replaceAll("/login");
    settle(500ms);
    EXPECT_EQ(router->stackNames(), (QStringList{"/login"}));
    EXPECT_FALSE(router->canPop());
    router->pop();
    EXPECT_EQ(router->depth(), 1) << "the last route stays";
    // Only the top page is shown.
    router->push("/orders");
    settle(500ms);
    int shown = 0;
    // Looks at the router's direct children only, so widgets inside a page are not counted. Each
    // visible one adds 1.
    for (QWidget* child : router->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) shown += child->isVisible();
    EXPECT_EQ(shown, 1);
}

TEST_F(RouterTest, TheDefaultSlideTakes420msAndTheFadeRoutes400ms) {
    makeRouter("/splash");
    QWidget* below = router->currentPage();
    router->push("/orders");
    QWidget* page = router->currentPage();
    EXPECT_TRUE(router->isTransitioning());
    // The window is 800 px wide, so the new page starts just outside its right edge.
    EXPECT_EQ(page->x(), 800) << "it comes in from the right";
    settle(200ms);
    EXPECT_GT(page->x(), 0);
    EXPECT_LT(page->x(), 800);
    EXPECT_LT(below->x(), 0) << "the page below moves left";
    // The page below travels about a third of the width: 800 / 3 is 266.7, hence the limit of
    // -267.
    EXPECT_GE(below->x(), -267);
    // Frames come every 16 ms: the one after 420 ms ends it.
    settle(240ms);
    // 200 + 240 is 440 ms, which leaves room for one more 16 ms frame after the 420 ms.
    EXPECT_FALSE(router->isTransitioning());
    EXPECT_EQ(page->x(), 0);
    EXPECT_FALSE(below->isVisible());

    router->push("/login");
    QWidget* login = router->currentPage();
    settle(200ms);
    auto* effect = dynamic_cast<TransitionEffect*>(login->graphicsEffect());
    ASSERT_TRUE(effect) << "the sign-in page fades in";
    EXPECT_EQ(login->x(), 0);
    // 200 of 400 ms is the middle of the fade. The tolerance of 0.05 covers the distance to the
    // nearest frame.
    EXPECT_NEAR(effect->opacity(), 0.5, 0.05);
    settle(210ms);
    EXPECT_FALSE(router->isTransitioning());
    // The effect must be gone once the fade has ended, not merely be fully opaque.
    EXPECT_FALSE(login->graphicsEffect());

    // Back: the picture of the leaving page slides out to the right.
    router->pop();
    // Called while the first pop's transition runs. The stack has to change at once, so the name
    // is checked before any settle.
    router->pop();
    EXPECT_EQ(router->currentRouteName(), "/splash") << "a navigation completes the running transition";
    settle(500ms);
    EXPECT_EQ(router->currentPage()->x(), 0);
}

TEST_F(RouterTest, PopRootUntilClosesTheOverlaysAndPopsToTheFirstMatch) {
    makeRouter("/splash");
    router->push("/shell");
    router->push("/orders");
    // The pattern serves as a path here: ":tradeNo" is one segment like any other and matches its
    // own parameter.
    TaskProbe<QVariant> detail(router->pushForResult("/orders/detail/:tradeNo"));
    router->push("/invite");
    settle(500ms);
    TaskProbe<bool> dialog(showAppDialog(QStringLiteral("title")));
    settle(500ms);
    ASSERT_TRUE(router->isDialogOpen());

    // The stack is splash, shell, orders, detail and invite with a dialog on top. The dialog must
    // close and three pages must go, and both waiting tasks have to be answered.
    popRootUntil(isShellRoute);
    settle(500ms);
    EXPECT_EQ(router->stackNames(), (QStringList{"/splash", "/shell"}));
    EXPECT_FALSE(router->isDialogOpen());
    EXPECT_TRUE(host->modalLayers().isEmpty());
    ASSERT_TRUE(dialog.isDone());
    EXPECT_FALSE(dialog.result()) << "the dialog closed unanswered";
    ASSERT_TRUE(detail.isDone());
    EXPECT_FALSE(detail.result().isValid());
    EXPECT_FALSE(router->isTransitioning());
    EXPECT_EQ(router->currentPage()->x(), 0);

    // Already there: nothing is popped. No match: the last route stays.
    popRootUntil(isShellRoute);
    EXPECT_EQ(router->depth(), 2);
    // A predicate that never agrees pops "/shell" and then stops at the splash, as the stack is
    // never emptied.
    popRootUntil([](const QString&) { return false; });
    settle(500ms);
    EXPECT_EQ(router->stackNames(), (QStringList{"/splash"}));
}

TEST_F(RouterTest, CallsQueuedToARemovedPageDoNotRun) {
    makeRouter("/shell");
    router->push("/tickets/chat/1");
    settle(500ms);
    QWidget* page = router->currentPage();
    // The child covers the page's subtree: calls queued to descendants must be dropped as well,
    // not only those to the page.
    auto* child = new QWidget(page);
    int ran = 0;
    // A deferred rebuild of the page and one of its children, queued just before the pop.
    QMetaObject::invokeMethod(page, [&ran] { ++ran; }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(child, [&ran] { ++ran; }, Qt::QueuedConnection);
    router->pop();
    EXPECT_EQ(Probe::closed, 1) << "the page's dependencies are gone at once";
    settle(500ms);
    // The controller is already closed at this point, so a late rebuild would work on a page
    // without its dependencies.
    EXPECT_EQ(ran, 0);

    // The page now on top still gets its queued calls.
    QMetaObject::invokeMethod(router->currentPage(), [&ran] { ++ran; }, Qt::QueuedConnection);
    settle(0ms);
    EXPECT_EQ(ran, 1);
}

// With no navigator set, the predicate is never even asked. The second half shows that
// isShellRoute() compares the whole name: "/shell/x" is not the shell.
TEST(PopRootUntil, WithoutANavigatorDoesNothing) {
    AppNavigator::setInstance(nullptr);
    bool asked = false;
    popRootUntil([&](const QString&) { return asked = true; });
    EXPECT_FALSE(asked);
    EXPECT_TRUE(isShellRoute(QStringLiteral("/shell")));
    EXPECT_FALSE(isShellRoute(QStringLiteral("/shell/x")));
}

TEST_F(RouterTest, TheRouterIsTheAppNavigatorWhileItLives) {
    makeRouter();
    EXPECT_EQ(AppNavigator::instance(), router);
    // Goes through the interface that other code uses, and must act on this same router.
    AppNavigator::instance()->push("/invite");
    settle(500ms);
    EXPECT_EQ(router->currentRouteName(), "/invite");
    delete router;
    router = nullptr;
    EXPECT_EQ(AppNavigator::instance(), nullptr);
    // Deleting the router counts as leaving its routes, so each Probe that was made has been
    // closed.
    EXPECT_EQ(Probe::closed, Probe::made) << "the routes are released with it";
}

namespace {
// A form page: a link above two fields; `focusSecond` puts the focus into
// the second field as it is shown (a page that chooses its own focus).
class FormPage final : public QWidget {
public:
    explicit FormPage(bool focusSecond) : m_focusSecond(focusSecond) {
        auto* column = new QVBoxLayout(this);
        // The link stands first in the layout, so a router that focused the first focusable widget
        // would end up here and fail the test.
        link = new QPushButton(QStringLiteral("help"));
        first = new QLineEdit;
        second = new QLineEdit;
        column->addWidget(link);
        column->addWidget(first);
        column->addWidget(second);
        column->addStretch();
    }
    QPushButton* link;
    QLineEdit* first;
    QLineEdit* second;

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // Takes the focus while the page is being shown. The router's own choice of a first field
        // must not override it.
        if (m_focusSecond) second->setFocus(Qt::OtherFocusReason);
    }

private:
    bool m_focusSecond;
};

TEST_F(RouterTest, APageOpensWithTheFocusInItsFirstField) {
    AppRoot::Routes routes = probeRoutes();
    // Two routes get form pages, one for each way of choosing the focus. The router is built by
    // hand because makeRouter() uses the probe pages only.
    for (AppRoute& route : routes.routes) {
        if (route.name == "/profile/password") route.page = [](const RouteContext&) { return new FormPage(false); };
        if (route.name == "/profile/edit") route.page = [](const RouteContext&) { return new FormPage(true); };
    }
    router = new AppRouter(std::move(routes.routes), std::move(routes.unknown), window.get());
    router->setGeometry(window->rect());
    router->show();
    router->start("/shell");
    settle(0ms);

    router->push("/profile/password");
    settle(500ms);
    auto* form = dynamic_cast<FormPage*>(router->currentPage());
    ASSERT_TRUE(form);
    // Expects the first text field, though the button comes before it in the layout.
    EXPECT_EQ(QApplication::focusWidget(), form->first) << "not on the link above it, not outside the page";

    // A page that put the focus somewhere itself keeps it there.
    router->push("/profile/edit");
    settle(500ms);
    auto* chosen = dynamic_cast<FormPage*>(router->currentPage());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QApplication::focusWidget(), chosen->second);

    // Under a dialog that opened with the page the focus stays in the dialog.
    router->pop();
    settle(500ms);
    // The dialog opens right after the replace, with no settle between, so the form's opening is
    // still under way when the dialog takes the focus.
    router->replace("/profile/password");
    TaskProbe<bool> dialog(showAppDialog(QStringLiteral("title")));
    settle(500ms);
    ASSERT_TRUE(router->isDialogOpen());
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(topModal()->isAncestorOf(QApplication::focusWidget()));
    // Closed here so that the last case starts without an overlay.
    topModal()->close();
    settle(500ms);

    // A page without a field: nothing is forced.
    router->push("/invite");
    settle(500ms);
    // Accepts three outcomes: no focus at all, focus outside the page, or focus on something that
    // is not a text field.
    EXPECT_TRUE(!QApplication::focusWidget() || !router->currentPage()->isAncestorOf(QApplication::focusWidget()) ||
                !ReadingFocusOrder::isTextField(QApplication::focusWidget()));
}
}  // namespace
