/*
 * Decides whether the tunnel should go down before a payment. Without an active tunnel it ends at
 * once. An ended subscription disconnects without a question and skips the region check; otherwise
 * only a user whose region is CN is asked, and only a yes disconnects. A service that is not
 * registered skips its step, so the payment is not held up by it.
 */
#include "shop/confirm_payment.h"

#include "account/user_controller.h"
#include "api/vpn_connection_interface.h"
#include "connection/region_service.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/clock.h"
#include "core/key_text.h"
#include "core/service_registry.h"
#include "shop/payment_ui_hooks.h"

namespace {
bool isActive(VpnStatus status) {
    return status == VpnStatus::connected || status == VpnStatus::connecting;
}

bool subscriptionEnded(const UserSubscription& subscription) {
    // A missing, zero or negative expiry counts as no expiry; used-up traffic ends the
    // subscription regardless of the date.
    const bool expired = subscription.expiredAt && *subscription.expiredAt > 0 &&
                         *subscription.expiredAt < Clock::instance().epochSeconds();
    return expired || subscription.isTrafficUsedUp();
}
}  // namespace

QCoro::Task<> confirmPaymentWhileConnected() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    auto* vpn = registry.find<VpnConnectionInterface>();
    if (!vpn || !isActive(vpn->status())) co_return;

    auto* user = registry.find<UserController>();
    if (user && user->subscription() && subscriptionEnded(*user->subscription())) {
        QCoro::Task<> stopping = vpn->disconnectTunnel();
        // Awaited, so the caller's payment request starts only after the disconnect call has
        // completed.
        co_await stopping;
        AppToast::warning(text("vpn.auto_disconnect.expired"));
        co_return;
    }

    auto* region = registry.find<RegionService>();
    if (!region || !region->isCn()) co_return;
    QCoro::Task<bool> asking = PaymentUi::askQuestion(text("payment.vpn_cn.title"), text("payment.vpn_cn.body"),
                                                      text("payment.vpn_cn.confirm"), text("payment.vpn_cn.cancel"));
    const bool disconnect = co_await asking;
    if (!disconnect) co_return;
    // The tunnel may have gone while the dialog was open.
    vpn = registry.find<VpnConnectionInterface>();
    if (!vpn) co_return;
    QCoro::Task<> stopping = vpn->disconnectTunnel();
    co_await stopping;
}
