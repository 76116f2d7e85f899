/*
 * Turns a confirmed purchase into a saved order and moves the user from the sheet to the order's
 * page. It asks for an open order first and saves a new one only if there is none. The sheet can
 * close during either wait, so it is checked again before anything is shown.
 */
#include "shop/ui/plan_order_steps.h"

#include "core/app_log.h"
#include "core/app_navigator.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/modal_layer.h"
#include "shop/order_routes.h"
#include "shop/shop_repository.h"

namespace {
void navigateTo(const QString& path) {
    if (AppNavigator* navigator = AppNavigator::instance()) navigator->push(path);
}
}  // namespace

// A null sheet counts as closed, and one outside a modal layer counts as shown.
bool isSheetShown(const QWidget* sheet) {
    if (!sheet) return false;
    const ModalLayer* layer = ModalLayer::enclosing(sheet);
    return !layer || !layer->isClosing();
}

QCoro::Task<> placePlanOrder(QPointer<QWidget> sheet, qint64 planId, QString period,
                             std::optional<QString> couponCode, std::optional<qint64> depositAmount) {
    auto* shop = ServiceRegistry::instance().find<ShopRepository>();
    if (!shop) {
        AppLog::warn(QStringLiteral("plan order skipped: no shop repository"));
        co_return;
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<Order>> looking = shop->findOpenOrder();
        const std::optional<Order> open = co_await looking;
        if (open) {
            if (!isSheetShown(sheet)) co_return;
            closeAppSheet(sheet, QVariant());
            AppToast::success(appText(QStringLiteral("plans.checkout.pendingExists")));
            navigateTo(orderRoutePath(OrderRoute::detail, open->tradeNo));
            co_return;
        }
        QCoro::Task<QString> saving = shop->saveOrder(planId, period, couponCode, depositAmount);
        const QString tradeNo = co_await saving;
        // The order is already saved here; if the sheet has gone, just the move to checkout is
        // skipped.
        if (!isSheetShown(sheet)) co_return;
        closeAppSheet(sheet, QVariant());
        navigateTo(orderRoutePath(OrderRoute::checkout, tradeNo));
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached with no failure too, when the steps ran through.
    if (failure && isSheetShown(sheet)) showErrorToast(failure);
}
