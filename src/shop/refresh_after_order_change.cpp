/*
 * Starts two independent reloads after an order change and returns at once; a service that is not
 * registered skips only its own reload.
 */
#include "shop/refresh_after_order_change.h"

#include "account/user_controller.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "shop/coupon_wallet_interface.h"

void refreshAfterOrderChange() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (UserController* user = registry.find<UserController>()) fireAndForget(refreshUserInfoIfCurrent(*user));
    if (CouponWalletInterface* wallet = registry.find<CouponWalletInterface>()) fireAndForget(wallet->refresh());
}
