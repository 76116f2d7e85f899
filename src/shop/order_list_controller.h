#pragma once

#include "core/loadable_controller.h"
#include "core/service_registry.h"
#include "shop/order.h"

#include <QCoro/QCoroTask>

#include <optional>

class RouteScope;
class ShopRepository;

// The controller of the orders page: the signed-in user's orders in the
// service's order, ten a page ("/api/v1/app/order/fetch"). It reloads
// page 1 when created (every opening of the page); pull to refresh and the
// error view's retry reload it again. Registered with the page's route, so
// the checkout page, the payment watcher and the order detail can change
// one listed order's status while the page is open.
class OrderListController : public PagedLoadableController<Order>, public RegistryLifecycle {
public:
    explicit OrderListController(ShopRepository& repository, QObject* parent = nullptr);

    // The start hook: the first reload (not awaited).
    void onInit() override;

    // The next page; nothing while one loads or when none is left.
    QCoro::Task<> loadMore() { return loadNextPage(); }

    // Puts a copy of the first listed order with `tradeNo` in its place, with
    // `status` and, when given, `paidAt`; nothing when none is listed.
    void updateOrderStatus(const QString& tradeNo, qint64 status, std::optional<qint64> paidAt = std::nullopt);

protected:
    QCoro::Task<Page> fetchPage(int page) override;

private:
    ShopRepository& m_repository;
};

// The "/orders" route's OrderListController, made with the registered
// ShopRepository when the page first looks it up and released with the route.
void addOrderListRouteDependencies(RouteScope& scope);
