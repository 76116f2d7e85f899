#include "app/ui/app_routes.h"

#include "account/login_controller.h"
#include "account/devices_controller.h"
#include "account/session_service.h"
#include "account/ui/change_password_page.h"
#include "account/ui/devices_page.h"
#include "account/ui/profile_edit_page.h"
#include "account/ui/sign_in_ui.h"
#include "account/ui/totp_page.h"
#include "account/ui/totp_page_view.h"
#include "app/boot_controller.h"
#include "app/ui/splash_page.h"
#include "connection/ui/vpn_settings_routes.h"
#include "core/local_storage.h"
#include "core/route_scope.h"
#include "core/service_registry.h"
#include "core/ui/frame/route_placeholder_page.h"
#include "home/shell_route_dependencies.h"
#include "home/ui/home_screen_route_dependencies.h"
#include "home/ui/main_shell_page.h"
#include "home/ui/onboarding_page.h"
#include "nodes/nodes_controller.h"
#include "nodes/ui/nodes_screen_route_dependencies.h"
#include "referral/activity_rewards_controller.h"
#include "referral/ui/activity_center_page.h"
#include "referral/ui/invite_view.h"
#include "referral/ui/notifications_page.h"
#include "shop/checkout_controller.h"
#include "shop/order_list_controller.h"
#include "shop/ui/coupon_wallet_page.h"
#include "shop/ui/order_checkout_screen.h"
#include "shop/ui/order_detail_screen.h"
#include "shop/ui/order_list_screen.h"
#include "shop/ui/plan_sheets.h"
#include "support/fund_log_controllers.h"
#include "support/server_status_controller.h"
#include "support/ticket_chat_controller.h"
#include "support/ticket_list_controller.h"
#include "support/ui/fund_log_page.h"
#include "support/ui/server_status_page.h"
#include "support/ui/ticket_chat_view.h"
#include "support/ui/ticket_list_view.h"
#include "tv/ui/tv_push_page.h"

namespace {
// Until a route's screen is built, its page names the route.
QWidget* placeholder(const RouteContext& context) {
    return new RoutePlaceholderPage(context);
}

// The splash page over the route's boot controller; a registry without the
// session service (a router on its own) shows the route's plain page.
QWidget* splashPage(const RouteContext& context) {
    if (!ServiceRegistry::instance().isRegistered<SessionService>()) {
        auto* page = new RoutePlaceholderPage(context);
        page->setShownRouteName(QStringLiteral("/splash"));
        return page;
    }
    return new SplashPage();
}

// The sign-in page over the account services; a registry without them (a
// router on its own) shows the route's plain page.
QWidget* loginPage(const RouteContext& context) {
    if (!ServiceRegistry::instance().isRegistered<SessionService>()) return placeholder(context);
    return createLoginPage();
}

// The pages over their registered services (the VPN settings, the coupon
// wallet); without them (a router on its own) the route's plain page.
QWidget* pageOr(QWidget* page, const RouteContext& context) {
    return page ? page : placeholder(context);
}

AppRoute route(const char* name, std::function<void(RouteScope&)> dependencies = {},
               RouteTransition transition = RouteTransition::platform) {
    AppRoute entry;
    entry.name = QString::fromLatin1(name);
    entry.page = placeholder;
    entry.dependencies = std::move(dependencies);
    entry.transition = transition;
    entry.duration = transition == RouteTransition::fadeIn ? AppRouter::kFadeDuration : AppRouter::kSlideDuration;
    return entry;
}
}  // namespace

QString initialRoute(LocalStorage& storage) {
    return storage.getBool(QStringLiteral("onboarding_done"), false) ? QStringLiteral("/splash")
                                                                     : QStringLiteral("/onboarding");
}

// BootController, for the splash page.
void splashRouteDependencies(RouteScope& scope) {
    addSplashRouteDependencies(scope);
}
// LoginController, for the sign-in page.
void loginRouteDependencies(RouteScope& scope) {
    addLoginRouteDependencies(scope);
}
// MainShellController and HomeController, the home screen's makers, the nodes
// tab's controller and the home node card's maker; the other tab controllers
// join with their pages.
void shellRouteDependencies(RouteScope& scope) {
    addShellRouteDependencies(scope);
    addHomeScreenRouteDependencies(scope);
    addNodesRouteDependencies(scope);
    addNodesScreenRouteDependencies(scope);
    // The shop's renew, reset-pack and traffic-depleted sheets for the home
    // cards, the connect action and the nodes screen.
    scope.addLazy<PlanSheetsInterface>([] { return std::make_shared<PlanSheetsPresenter>(); }, true);
    // The home screen's TV entry; the controller it registers outlives the shell.
    scope.addLazy<TvPushPanelFactory>([] { return std::make_shared<TvPushPanelMaker>(); }, true);
}
// TotpPage (UserApi, UserController), for the two-factor page.
void totpRouteDependencies(RouteScope& scope) {
    addTotpRouteDependencies(scope);
}
// DevicesController, for the devices page.
void devicesRouteDependencies(RouteScope& scope) {
    addDevicesRouteDependencies(scope);
}
// The installed-application source of the per-application page.
void perAppRouteDependencies(RouteScope& scope) {
    addPerAppRouteDependencies(scope);
}
// TvPushController, unless the home screen's TV entry registered it.
void tvPushRouteDependencies(RouteScope& scope) {
    addTvPushRouteDependencies(scope);
}
// TicketListController, for the ticket list.
void ticketsRouteDependencies(RouteScope& scope) {
    addTicketListRouteDependencies(scope);
}
// The conversation's TicketChatController under the path's "id".
void ticketChatRouteDependencies(RouteScope& scope) {
    addTicketChatRouteDependencies(scope);
}
// BalanceLogController and CommissionLogController, for the fund-log page.
void balanceLogRouteDependencies(RouteScope& scope) {
    addFundLogRouteDependencies(scope);
}
// TrafficLogController, for the traffic log.
void trafficLogRouteDependencies(RouteScope& scope) {
    addTrafficLogRouteDependencies(scope);
}
// ServerStatusController, for the server status page.
void serverStatusRouteDependencies(RouteScope& scope) {
    addServerStatusRouteDependencies(scope);
}
// OrderListController, for the orders page.
void ordersRouteDependencies(RouteScope& scope) {
    addOrderListRouteDependencies(scope);
}
// The order's CheckoutController under its trade number, for the checkout page.
void checkoutRouteDependencies(RouteScope& scope) {
    addCheckoutRouteDependencies(scope);
}

std::vector<AppRoute> appRoutes() {
    using enum RouteTransition;
    std::vector<AppRoute> routes{
        route("/splash", splashRouteDependencies),
        route("/onboarding", {}, fadeIn),
        route("/login", loginRouteDependencies, fadeIn),
        route("/shell", shellRouteDependencies, fadeIn),
        route("/orders", ordersRouteDependencies),
        route("/orders/detail/:tradeNo"),
        route("/orders/checkout/:tradeNo", checkoutRouteDependencies),
        route("/invite"),
        route("/traffic-log", trafficLogRouteDependencies),
        route("/server-status", serverStatusRouteDependencies),
        route("/balance-log", balanceLogRouteDependencies),
        route("/coupon-wallet"),
        route("/activity-center", addActivityRewardsRouteDependencies),
        route("/notifications"),
        route("/tickets", ticketsRouteDependencies),
        route("/tickets/chat/:id", ticketChatRouteDependencies),
        route("/profile/edit"),
        route("/profile/password"),
        route("/profile/totp", totpRouteDependencies),
        route("/profile/devices", devicesRouteDependencies),
        route("/settings/vpn"),
        route("/settings/vpn/per-app", perAppRouteDependencies),
        route("/settings/vpn/direct-domains"),
        route("/tv-push", tvPushRouteDependencies),
    };
    routes.front().page = splashPage;
    for (AppRoute& entry : routes) {
        if (entry.name == u"/login") entry.page = loginPage;
        if (entry.name == u"/onboarding")
            entry.page = [](const RouteContext&) -> QWidget* { return new OnboardingPage(); };
        if (entry.name == u"/shell")
            entry.page = [](const RouteContext& context) { return pageOr(createMainShellPage(), context); };
        if (entry.name == u"/activity-center")
            entry.page = [](const RouteContext& context) {
                return pageOr(createActivityCenterPage(context.arguments), context);
            };
        if (entry.name == u"/notifications")
            entry.page = [](const RouteContext& context) { return pageOr(createNotificationsPage(), context); };
        if (entry.name == u"/profile/devices")
            entry.page = [](const RouteContext& context) { return pageOr(createDevicesPage(), context); };
        if (entry.name == u"/profile/edit")
            entry.page = [](const RouteContext& context) { return pageOr(createProfileEditPage(), context); };
        if (entry.name == u"/profile/password")
            entry.page = [](const RouteContext& context) { return pageOr(createChangePasswordPage(), context); };
        if (entry.name == u"/profile/totp")
            entry.page = [](const RouteContext& context) { return pageOr(createTotpPageView(), context); };
        if (entry.name == u"/invite")
            entry.page = [](const RouteContext& context) { return pageOr(createInviteView(), context); };
        if (entry.name == u"/orders")
            entry.page = [](const RouteContext& context) { return pageOr(createOrderListScreen(), context); };
        if (entry.name == u"/orders/checkout/:tradeNo")
            entry.page = [](const RouteContext& context) { return pageOr(createOrderCheckoutScreen(context), context); };
        if (entry.name == u"/tv-push")
            entry.page = [](const RouteContext& context) { return pageOr(createTvPushPage(), context); };
        if (entry.name == u"/orders/detail/:tradeNo")
            entry.page = [](const RouteContext& context) { return pageOr(createOrderDetailScreen(context), context); };
        if (entry.name == u"/tickets")
            entry.page = [](const RouteContext& context) { return pageOr(createTicketListView(), context); };
        if (entry.name == u"/tickets/chat/:id")
            entry.page = [](const RouteContext& context) { return pageOr(createTicketChatView(context), context); };
        if (entry.name == u"/balance-log")
            entry.page = [](const RouteContext& context) {
                return pageOr(createFundLogPage(context.arguments), context);
            };
        if (entry.name == u"/traffic-log")
            entry.page = [](const RouteContext& context) { return pageOr(createTrafficLogView(), context); };
        if (entry.name == u"/server-status")
            entry.page = [](const RouteContext& context) { return pageOr(createServerStatusPage(), context); };
        if (entry.name == u"/coupon-wallet")
            entry.page = [](const RouteContext& context) { return pageOr(createCouponWalletPage(), context); };
        if (entry.name == u"/settings/vpn")
            entry.page = [](const RouteContext& context) { return pageOr(createVpnSettingsPage(), context); };
        if (entry.name == u"/settings/vpn/direct-domains")
            entry.page = [](const RouteContext& context) { return pageOr(createDirectDomainsPage(), context); };
        if (entry.name == u"/settings/vpn/per-app")
            entry.page = [](const RouteContext& context) { return pageOr(createPerAppRoutingPage(), context); };
    }
    return routes;
}

AppRoute unknownRoute() {
    AppRoute entry = route(AppRouter::kUnknownRouteName, splashRouteDependencies);
    entry.page = splashPage;
    return entry;
}
