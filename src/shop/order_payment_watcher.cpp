/*
 * Polls one order until it is completed or ends otherwise, then announces a completed payment
 * across the app. watch() arms a single-shot timer, each poll either finishes or arms the next
 * one, and onPaid() updates the open pages before it shows the success dialog. watch() and stop()
 * raise m_generation, which lets work begun earlier notice that it is outdated. The coroutines
 * hold the watcher in a QPointer because it can be destroyed while they wait.
 */
#include "shop/order_payment_watcher.h"

#include "account/user_controller.h"
#include "core/app_log.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/service_registry.h"
#include "home/home_controller.h"
#include "home/main_shell_interface.h"
#include "platform/app_lifecycle.h"
#include "shop/order_list_controller.h"
#include "shop/payment_ui_hooks.h"
#include "shop/shop_repository.h"
#include "support/local_notifications_interface.h"

#include <QPointer>

namespace {
constexpr qint64 kCompleted = 3;

// Statuses 2 and 4 are the canceled and dissolved ends of an order, so polling stops with nothing
// to announce.
bool endsSilently(qint64 status) {
    return status == 2 || status == 4;
}
}  // namespace

OrderPaymentWatcher::OrderPaymentWatcher(ShopRepository& repository, QObject* parent)
    : QObject(parent), m_repository(repository) {
    setObjectName(QStringLiteral("OrderPaymentWatcher"));
}

void OrderPaymentWatcher::watch(qint64 status, qint64 orderType, const QString& tradeNo) {
    m_timer.cancel();
    // Cancelling the timer cannot recall a request already sent; the new generation makes its late
    // answer be dropped.
    ++m_generation;
    m_tradeNo = tradeNo;
    m_orderType = orderType;
    m_stopped = false;
    m_watchStarted = Clock::instance().monotonic();
    if (status == kCompleted) {
        // Nothing is left to poll, but m_tradeNo stays set: runPaid takes a cleared one as the
        // mark of stop().
        m_stopped = true;
        fireAndForget(onPaid(tradeNo, orderType, m_generation));
        return;
    }
    startPolling();
}

void OrderPaymentWatcher::stop() {
    m_timer.cancel();
    ++m_generation;
    // Together with m_stopped this tells an ended session from a finished or replaced watch, so a
    // success still being prepared is not shown.
    m_tradeNo.reset();
    m_stopped = true;
}

void OrderPaymentWatcher::startPolling() {
    const quint64 generation = m_generation;
    QPointer<OrderPaymentWatcher> self(this);
    // Worked out anew for each poll from the time since watch(), on the monotonic clock, so
    // changes to the system time do not affect the pace.
    const bool slow = Clock::instance().monotonic() - m_watchStarted >= kFastPollingFor;
    const std::chrono::milliseconds interval = slow ? std::chrono::milliseconds(kSlowPollInterval) : kPollInterval;
    m_timer.startSingleShot(interval, [self, generation] {
        if (self) fireAndForget(self->pollOnce(generation));
    });
}

QCoro::Task<> OrderPaymentWatcher::pollOnce(quint64 generation) {
    return runPoll(this, generation);
}

// The watcher comes in as a parameter and is reached through the QPointer, so resuming after its
// destruction touches no member.
QCoro::Task<> OrderPaymentWatcher::runPoll(OrderPaymentWatcher* watcher, quint64 generation) {
    QPointer<OrderPaymentWatcher> self(watcher);
    if (!self->isCurrent(generation) || !self->m_tradeNo) co_return;
    // Copied because watch() or stop() can change the member while the request runs.
    const QString tradeNo = *self->m_tradeNo;
    std::optional<qint64> status;
    try {
        QCoro::Task<qint64> checking = self->m_repository.orderStatus(tradeNo);
        status = co_await checking;
    } catch (...) {
        // Retried after the interval, without limit, while the watch is current.
    }
    // The pointer has to be tested first, since isCurrent() is a call on the watcher.
    if (!self || !self->isCurrent(generation)) co_return;

    if (status && *status == kCompleted) {
        self->m_stopped = true;
        self->m_timer.cancel();
        QCoro::Task<> announcing = self->onPaid(tradeNo, self->m_orderType, generation);
        co_await announcing;
        co_return;
    }
    if (status && endsSilently(*status)) {
        self->m_stopped = true;
        self->m_timer.cancel();
        co_return;
    }
    // Armed only after the answer or failure is in, so a slow request delays the next one instead
    // of overlapping it. A failed check leaves status empty and ends up here too.
    self->startPolling();
}

QCoro::Task<> OrderPaymentWatcher::onPaid(QString tradeNo, qint64 orderType, quint64 generation) {
    return runPaid(this, std::move(tradeNo), orderType, generation);
}

QCoro::Task<> OrderPaymentWatcher::runPaid(OrderPaymentWatcher* watcher, QString tradeNo, qint64 orderType,
                                           quint64 generation) {
    QPointer<OrderPaymentWatcher> self(watcher);
    ServiceRegistry& registry = ServiceRegistry::instance();
    const bool topUp = orderType == kTopUpOrderType;

    // Comes before the account refresh, so a slow refresh does not hold up the notification.
    notifyOrderPaid(topUp);
    // The paid time entered here is the moment the payment was noticed, not one reported by the
    // service.
    if (OrderListController* orders = registry.find<OrderListController>())
        orders->updateOrderStatus(tradeNo, kCompleted, Clock::instance().epochSeconds());

    if (topUp) {
        if (UserController* user = registry.find<UserController>()) {
            QCoro::Task<> refreshing = refreshUserInfoIfCurrent(*user);
            co_await refreshing;
        }
    } else if (HomeController* home = registry.find<HomeController>()) {
        QCoro::Task<> refreshing = home->refreshAfterPurchase();
        // The payment has already succeeded, so a failed refresh is logged and the success dialog
        // still follows.
        try {
            co_await refreshing;
        } catch (...) {
            AppLog::warn(QStringLiteral("home refresh after purchase failed"), std::current_exception());
        }
    }
    // A session that ended while the account was refreshed (stop) is not
    // announced on the sign-in page; a newer watch does not silence this one.
    if (!self || (self->m_generation != generation && self->m_stopped && !self->m_tradeNo)) co_return;

    PurchaseSuccess success;
    if (topUp) {
        success.title = appText(QStringLiteral("purchase.success.topup.title"));
        success.message = appText(QStringLiteral("purchase.success.topup.body"));
        success.goHomeLabel = appText(QStringLiteral("purchase.success.topup.goHome"));
    } else {
        success.title = appText(QStringLiteral("purchase.success.title"));
        success.message = appText(QStringLiteral("purchase.success.body"));
    }
    success.okLabel = appText(QStringLiteral("common.ok"));
    success.showGoHome = true;
    emit self->completed(tradeNo, orderType);
    QCoro::Task<bool> asking = PaymentUi::showPurchaseSuccess(std::move(success));
    const bool goHome = co_await asking;

    if (goHome) {
        // A top-up returns to the shell on whichever tab is selected; a purchase selects the home
        // tab first.
        if (!topUp) {
            if (MainShellInterface* shell = ServiceRegistry::instance().find<MainShellInterface>())
                shell->switchTab(MainShellInterface::kHomeTab);
        }
        popRootUntil(isShellRoute);
    }
    // A newer watch may have begun while the dialog was open; clearing its number would make its
    // next poll return at once and end the polling.
    if (self && self->m_generation == generation) self->m_tradeNo.reset();
}

bool isAppInForeground() {
    const AppLifecycle* lifecycle = ServiceRegistry::instance().find<AppLifecycle>();
    // Without a lifecycle service the app counts as in front, so notifyOrderPaid stays quiet.
    if (!lifecycle) return true;
    const AppLifecycleState state = lifecycle->state();
    return state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
}

void notifyOrderPaid(bool topUp) {
    LocalNotificationsInterface* notifications = ServiceRegistry::instance().find<LocalNotificationsInterface>();
    // In the foreground the success dialog tells the user, so the system notification is kept for
    // an app in the background.
    if (!notifications || isAppInForeground()) return;
    const QString prefix = topUp ? QStringLiteral("notify.order.topup.") : QStringLiteral("notify.order.paid.");
    notifications->show(OrderPaymentWatcher::kPaidNotificationId, appText(prefix + QStringLiteral("title")),
                        appText(prefix + QStringLiteral("body")));
}

#include "moc_order_payment_watcher.cpp"
