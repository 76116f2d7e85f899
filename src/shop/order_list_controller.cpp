/*
 * Feeds the paged order list from the repository and lets other code swap one listed order's
 * status without a reload.
 */
#include "shop/order_list_controller.h"

#include "core/async.h"
#include "core/route_scope.h"
#include "shop/shop_repository.h"

#include <algorithm>
#include <limits>

OrderListController::OrderListController(ShopRepository& repository, QObject* parent)
    : PagedLoadableController<Order>(parent), m_repository(repository) {}

void OrderListController::onInit() {
    fireAndForget(refresh());
}

void OrderListController::updateOrderStatus(const QString& tradeNo, qint64 status, std::optional<qint64> paidAt) {
    const QList<Order>& listed = items();
    const auto found =
        std::find_if(listed.cbegin(), listed.cend(), [&](const Order& order) { return order.tradeNo == tradeNo; });
    if (found == listed.cend()) return;
    // The listed orders are read-only here, so a changed copy goes in through replaceItem, with
    // the distance from the start as its index.
    replaceItem(found - listed.cbegin(), found->withStatus(status, paidAt));
}

QCoro::Task<OrderListController::Page> OrderListController::fetchPage(int page) {
    QCoro::Task<OrderPage> fetching = m_repository.orderPage(page);
    const OrderPage answer = co_await fetching;
    // Page takes an int, so the total is limited before the cast: -5 becomes 0 and 3000000000
    // becomes 2147483647.
    const qint64 total = std::clamp<qint64>(answer.total, 0, std::numeric_limits<int>::max());
    co_return Page{answer.items, static_cast<int>(total)};
}

void addOrderListRouteDependencies(RouteScope& scope) {
    // The lambda runs at the first lookup, so ShopRepository must be registered by then.
    scope.addLazy<OrderListController>(
        [] { return std::make_shared<OrderListController>(ServiceRegistry::instance().get<ShopRepository>()); });
}
