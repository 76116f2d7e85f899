/*
 * Drives one order from loading to a paid, canceled or abandoned end. Starting it restores stored
 * results, then loads the detail and the methods, and a successful load starts a chain of polls in
 * which each poll arms the next. Payments run beside that chain and share the status, the saved
 * results and the timer with it. The work is done in static coroutines that hold a QPointer,
 * because the controller may be destroyed at a co_await or while a signal is handled. State
 * changes go through setters that emit only on a real change.
 */
#include "shop/checkout_controller.h"

#include "account/session_clear.h"
#include "account/session_service.h"
#include "api/api_exception.h"
#include "api/transport_error.h"
#include "core/app_toast.h"
#include "core/async.h"
#include "core/local_storage.h"
#include "core/route_scope.h"
#include "platform/telemetry.h"
#include "shop/confirm_payment.h"
#include "shop/shop_repository.h"

#include <algorithm>
#include <string>

namespace {
// Polling ends at these. Status 1 is paid but not final, so an order at 1 is still followed until
// it reaches, for example, 3.
bool isFinal(qint64 status) {
    return status == 2 || status == 3 || status == 4;
}

bool isPaid(qint64 status) {
    return status == 1 || status == 3;
}

// The order's "plan_id" as the analytics event carries it: an integer as
// is, a numeric text parsed, anything else 0.
qint64 planIdOf(const std::optional<WireJson>& order) {
    if (!order) return 0;
    const WireJson& planId = jsonMember(*order, "plan_id");
    if (planId.is_number_integer()) return planId.get<qint64>();
    if (planId.is_string()) {
        bool ok = false;
        const qint64 value = QString::fromStdString(planId.get<std::string>()).toLongLong(&ok);
        // The whole text must be a number: "12" gives 12, while "12a" clears ok and gives 0.
        return ok ? value : 0;
    }
    return 0;
}

// The amount the methods are asked for: a numeric "total_amount", else none.
std::optional<qint64> methodAmountOf(const WireJson& detail) {
    const WireJson& total = jsonMember(detail, "total_amount");
    if (!total.is_number()) return std::nullopt;
    return jsonInt(total);
}

// The HTTP status of a failed request: the ApiException's, also when it
// travels inside the transport error that carried the answer.
std::optional<int> httpStatusOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& error) {
        return error.statusCode();
    } catch (const TransportError& error) {
        // The answer carried inside is preferred; the transport error's own status serves only
        // when there is none.
        if (const ApiException* api = error.apiException()) return api->statusCode();
        return error.statusCode();
    } catch (...) {
    }
    // Other exceptions have no HTTP status, and runPoll therefore does not count them as errors.
    return std::nullopt;
}

void logPurchaseEvent(const QString& tradeNo, qint64 planId) {
    Telemetry::instance().logEvent(QString::fromLatin1(CheckoutController::kPurchaseEvent),
                                   {{QStringLiteral("trade_no"), tradeNo}, {QStringLiteral("plan_id"), planId}});
}
}  // namespace

qint64 orderDetailStatus(const WireJson& detail) {
    return jsonInt(jsonMember(detail, "status"));
}

CheckoutController::CheckoutController(ShopRepository& repository, LocalStorage& storage, QString tradeNo,
                                       QObject* parent)
    : QObject(parent), m_repository(repository), m_storage(storage), m_tradeNo(std::move(tradeNo)) {}

CheckoutController::~CheckoutController() = default;

std::optional<PaymentResult> CheckoutController::savedResultFor(qint64 method) const {
    for (const auto& [id, result] : m_savedResults)
        if (id == method) return result;
    return std::nullopt;
}

void CheckoutController::init() {
    if (auto* session = ServiceRegistry::instance().find<SessionService>()) {
        const QString token = session->sessionToken();
        // An empty token leaves the key unset, and sessionChanged then reports no change, so a
        // controller started without a token is not stopped by a later login.
        if (!token.isEmpty()) m_sessionKey = token;
    }
    // Must come before the load, which prefers a method that already has a saved result when it
    // chooses the selection.
    restoreSavedResults();
    fireAndForget(load());
}

void CheckoutController::restoreSavedResults() {
    const WireJson stored = m_storage.read(QString::fromLatin1(kCacheKey), LocalStorage::ValueType::map);
    const WireJson& entry = jsonMember(stored, m_tradeNo.toStdString());
    if (!entry.is_object()) return;
    for (const auto& [key, value] : entry.items()) {
        bool ok = false;
        const qint64 method = QString::fromStdString(key).toLongLong(&ok);
        // A key that is not a number or a value that is not an object is skipped alone; the
        // order's other results are still restored.
        if (!ok || !value.is_object()) continue;
        PaymentResult result = PaymentResult::fromJson(value);
        if (result.isReusable()) putSavedResult(method, std::move(result));
    }
    // Set before any method is selected, so for now it means that some result exists. Once methods
    // are loaded, runLoad narrows it to the selected method.
    if (!m_savedResults.isEmpty()) setHasSavedResult(true);
}

QCoro::Task<> CheckoutController::load() {
    return runLoad(QPointer<CheckoutController>(this));
}

// Static, with the pointer passed by value, so that the coroutine's frame does not depend on the
// controller being alive. After each co_await self must be checked before a member is touched, as
// it turns null when the controller is destroyed.
QCoro::Task<> CheckoutController::runLoad(QPointer<CheckoutController> self) {
    self->setBusy(true);
    std::exception_ptr failure;
    try {
        QCoro::Task<WireJson> detailing = self->m_repository.orderDetail(self->m_tradeNo);
        WireJson detail = co_await detailing;
        if (!self) co_return;
        QCoro::Task<QList<PaymentMethod>> listing = self->m_repository.paymentMethods(methodAmountOf(detail));
        QList<PaymentMethod> methods = co_await listing;
        if (!self) co_return;
        // Both answers are in: a failure of either leaves the last detail in place.
        const qint64 status = orderDetailStatus(detail);
        self->setOrder(std::move(detail));
        self->setStatus(status);
        self->setMethods(methods);
        if (!methods.isEmpty()) {
            std::optional<qint64> chosen;
            // The earliest saved result whose method is still offered wins. With results saved for
            // 7 and then 3, and methods 3, 5 and 7 listed, 7 is selected; with no saved result it
            // is 3, the first listed.
            for (const auto& [id, result] : std::as_const(self->m_savedResults)) {
                const bool listed = std::any_of(methods.cbegin(), methods.cend(),
                                                [id = id](const PaymentMethod& method) { return method.id == id; });
                if (listed) {
                    chosen = id;
                    break;
                }
            }
            self->setSelectedMethodId(chosen.value_or(methods.first().id));
            self->setHasSavedResult(self->savedResultFor(*self->m_selectedMethodId).has_value());
        }
        // Inside the try block, so a load that failed does not arm a poll.
        self->startStatusPolling();
    } catch (...) {
        failure = std::current_exception();
    }
    // A request can also fail after the controller is gone; then there is no toast and no flag
    // left to reset.
    if (!self) co_return;
    if (failure) showErrorToast(failure);
    self->setBusy(false);
}

void CheckoutController::selectMethod(qint64 id) {
    if (m_selectedMethodId == id) return;
    setSelectedMethodId(id);
    setHasSavedResult(savedResultFor(id).has_value());
}

QCoro::Task<> CheckoutController::refreshDetail() {
    return runRefreshDetail(QPointer<CheckoutController>(this));
}

QCoro::Task<> CheckoutController::runRefreshDetail(QPointer<CheckoutController> self) {
    std::exception_ptr failure;
    try {
        QCoro::Task<WireJson> detailing = self->m_repository.orderDetail(self->m_tradeNo);
        WireJson detail = co_await detailing;
        if (!self) co_return;
        const qint64 status = orderDetailStatus(detail);
        self->setOrder(std::move(detail));
        // Only the status is updated here. The timer is left to the callers, which stop or re-arm
        // it themselves.
        self->setStatus(status);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && failure) showErrorToast(failure);
}

void CheckoutController::startStatusPolling() {
    if (m_closed) return;
    // Cancelled before the status is looked at: a repeated load replaces the pending poll, and a
    // final status leaves none pending.
    m_pollTimer.cancel();
    if (!isFinal(m_status)) armPoll();
}

void CheckoutController::armPoll() {
    m_pollTimer.startSingleShot(kPollInterval, [this] { fireAndForget(pollStatus()); });
}

// Compares the present session with the token noted in init. A logout or a different token counts
// as a change; without a noted token or a session service there is nothing to compare, and the
// answer is false.
bool CheckoutController::sessionChanged() const {
    if (!m_sessionKey) return false;
    auto* session = ServiceRegistry::instance().find<SessionService>();
    if (!session) return false;
    return !session->loggedIn() || session->sessionToken() != *m_sessionKey;
}

QCoro::Task<> CheckoutController::pollStatus() {
    return runPoll(QPointer<CheckoutController>(this));
}

QCoro::Task<> CheckoutController::runPoll(QPointer<CheckoutController> self) {
    if (self->m_closed) co_return;
    // Checked before the request, so that the order is not asked for under another session. The
    // stored results go too, as they belong to the session that has ended.
    if (self->sessionChanged()) {
        self->close();
        self->clearSavedResults();
        co_return;
    }
    std::optional<qint64> answered;
    bool httpError = false;
    try {
        QCoro::Task<qint64> checking = self->m_repository.orderStatus(self->m_tradeNo);
        answered = co_await checking;
    } catch (...) {
        // Without an HTTP answer (time-out, no connection) it is tried again and never counted.
        httpError = httpStatusOf(std::current_exception()).has_value();
    }
    if (!self) co_return;
    // Only a real answer resets the count; a time-out leaves it as it is. The sequence HTTP error,
    // time-out, HTTP error, HTTP error therefore reaches 3 and stops polling.
    if (answered) self->m_pollErrors = 0;
    // The controller may have been closed while the request was out; its late answer must not
    // change the status.
    if (self->m_closed) co_return;

    if (answered && *answered != self->m_status) {
        const qint64 status = *answered;
        const bool logs = isPaid(status) && !self->m_purchaseLogged;
        // Set before the observers and the refresh run, so neither a poll started meanwhile nor a
        // later change from 1 to 3 logs the purchase again.
        if (logs) self->m_purchaseLogged = true;
        // The trade number and plan are copied now, because the observers of setStatus may destroy
        // the controller and the event is still to be logged after that.
        const QString tradeNo = self->m_tradeNo;
        qint64 planId = planIdOf(self->m_order);
        // Observers run now: at 1 or 3 the page hands the order over and closes this controller.
        self->setStatus(status);
        if (self) {
            QCoro::Task<> refreshing = self->refreshDetail();
            co_await refreshing;
        }
        // The refreshed order gives the plan if the controller survived; otherwise the value read
        // before the status change stands. The event is logged even if the controller was closed
        // in between.
        if (self) planId = planIdOf(self->m_order);
        if (logs) logPurchaseEvent(tradeNo, planId);
    }
    if (!self || self->m_closed) co_return;

    // Goes by the polled answer, not by m_status, which the refresh may have moved further. If the
    // answer was 1 and the refreshed detail says 3, one more poll is armed, gets 3 and ends here.
    if (answered && isFinal(*answered)) {
        self->m_pollTimer.cancel();
        self->clearSavedResults();
        co_return;
    }
    // The count rises only for an HTTP error. The first and second arm another poll; the third
    // makes 3 > 2 and closes the controller.
    if (httpError && ++self->m_pollErrors > kMaxPollErrors) {
        self->close();
        self->clearSavedResults();
        co_return;
    }
    self->armPoll();
}

void CheckoutController::close() {
    // Nothing sets this back to false, so a load that finishes later cannot restart polling
    // through startStatusPolling.
    m_closed = true;
    m_pollTimer.cancel();
}

void CheckoutController::markCanceled() {
    // Does not set m_closed: unlike close, it leaves a later load free to poll again if the status
    // it brings is not final.
    setStatus(2);
    m_pollTimer.cancel();
    clearSavedResults();
}

bool CheckoutController::nothingToPay() const {
    // An order not loaded yet gives false, so an unknown total is not taken for a free order.
    return m_order && jsonInt(jsonMember(*m_order, "total_amount")) <= 0;
}

QCoro::Task<std::optional<PaymentResult>> CheckoutController::pay() {
    return runPay(QPointer<CheckoutController>(this));
}

QCoro::Task<std::optional<PaymentResult>> CheckoutController::runPay(QPointer<CheckoutController> self) {
    // In flight from the first tap on: the check may wait for the tunnel to
    // go down, and a second tap meanwhile must not pay the order as well.
    if (self->m_paying) co_return std::nullopt;
    self->setPaying(true);
    QCoro::Task<> confirming = confirmPaymentWhileConnected();
    co_await confirming;
    if (!self) co_return std::nullopt;
    // The order may have moved on meanwhile: handed to the watcher (closed),
    // paid or canceled.
    if (self->m_closed || self->m_status != 0) {
        self->setPaying(false);
        co_return std::nullopt;
    }
    std::optional<qint64> method = self->m_selectedMethodId;
    // Nothing left to pay: the balance covers the order.
    if (!method && self->nothingToPay()) method = 0;
    std::optional<PaymentResult> saved = method ? self->savedResultFor(*method) : std::nullopt;
    // Without a method saved is empty, so one return covers both cases: nullopt when there is
    // nothing to pay with, or the earlier result without a new request.
    if (!method || saved) {
        self->setPaying(false);
        co_return saved;
    }

    try {
        QCoro::Task<PaymentResult> paying = self->m_repository.checkout(self->m_tradeNo, *method);
        PaymentResult result = co_await paying;
        // The payment has gone through to an answer, so the caller still gets it although the
        // controller no longer exists.
        if (!self) co_return result;
        // The balance has settled the order, so status 1 is shown at once without waiting for a
        // poll. The refresh then brings the service's own detail and status, and paying stays true
        // until it is done.
        if (result.kind == CheckoutKind::balancePaid) {
            self->setStatus(1);
            self->m_pollTimer.cancel();
            self->clearSavedResults();
            QCoro::Task<> refreshing = self->refreshDetail();
            co_await refreshing;
            if (!self) co_return result;
        } else if (result.isReusable()) {
            // Each reusable result is kept in memory, so a second pay with the same method returns
            // it; only a method with the clientCache flag also has it written to storage.
            self->putSavedResult(*method, result);
            self->setHasSavedResult(true);
            if (self->isCacheableMethod(*method)) self->saveResults();
        }
        self->setPaying(false);
        co_return result;
    } catch (...) {
        if (self) {
            showErrorToast(std::current_exception());
            self->setPaying(false);
        }
    }
    co_return std::nullopt;
}

bool CheckoutController::isCacheableMethod(qint64 id) const {
    for (const PaymentMethod& method : m_methods)
        if (method.id == id) return method.clientCache;
    return false;
}

// Replaces a result in place, which keeps its position: runLoad prefers methods in the order of
// their first save.
void CheckoutController::putSavedResult(qint64 method, PaymentResult result) {
    for (auto& [id, saved] : m_savedResults) {
        if (id == method) {
            saved = std::move(result);
            return;
        }
    }
    m_savedResults.append({method, std::move(result)});
}

void CheckoutController::saveResults() {
    const QString key = QString::fromLatin1(kCacheKey);
    // The stored map holds other orders as well. It is read first and only this order's entry is
    // changed, so theirs survive the write.
    WireJson stored = m_storage.read(key, LocalStorage::ValueType::map);
    if (!stored.is_object()) stored = WireJson::object();
    WireJson entry = WireJson::object();
    for (const auto& [id, result] : std::as_const(m_savedResults)) {
        if (!isCacheableMethod(id)) continue;
        WireJson saved = WireJson::object();
        saved["type"] = PaymentResult::typeCode(result.kind);
        saved["data"] = result.data;
        entry[std::to_string(id)] = std::move(saved);
    }
    const std::string order = m_tradeNo.toStdString();
    // Empty levels are not stored: an order without cacheable results loses its entry, and a map
    // left without orders has its key removed.
    if (entry.empty()) {
        stored.erase(order);
    } else {
        stored[order] = std::move(entry);
    }
    if (stored.empty()) {
        startKeyRemoval(m_storage, key);
    } else {
        fireAndForget(m_storage.write(key, std::move(stored)));
    }
}

void CheckoutController::clearSavedResults() {
    m_savedResults.clear();
    setHasSavedResult(false);
    startKeyRemoval(m_storage, QString::fromLatin1(kCacheKey));
}

void CheckoutController::release() {
    m_pollTimer.cancel();
}

// This setter and those below store the value before they emit, so an observer that reads the
// property sees the new one. An equal value emits nothing, which also ends loops between observers
// and setters.
void CheckoutController::setOrder(std::optional<WireJson> order) {
    if (m_order == order) return;
    m_order = std::move(order);
    emit orderChanged(m_order);
}

void CheckoutController::setMethods(QList<PaymentMethod> methods) {
    if (m_methods == methods) return;
    m_methods = std::move(methods);
    emit methodsChanged(m_methods);
}

void CheckoutController::setSelectedMethodId(std::optional<qint64> id) {
    if (m_selectedMethodId == id) return;
    m_selectedMethodId = id;
    emit selectedMethodIdChanged(m_selectedMethodId);
}

void CheckoutController::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged(busy);
}

void CheckoutController::setPaying(bool paying) {
    if (m_paying == paying) return;
    m_paying = paying;
    emit payingChanged(paying);
}

void CheckoutController::setHasSavedResult(bool hasSavedResult) {
    if (m_hasSavedResult == hasSavedResult) return;
    m_hasSavedResult = hasSavedResult;
    emit hasSavedResultChanged(hasSavedResult);
}

void CheckoutController::setStatus(qint64 status) {
    if (m_status == status) return;
    m_status = status;
    emit statusChanged(status);
}

void addCheckoutRouteDependencies(RouteScope& scope) {
    const QString tradeNo = scope.parameters().value(QStringLiteral("tradeNo")).toString();
    // The factory runs at the first lookup, after this function has returned, so it holds its own
    // copy of the trade number and fetches the services only then.
    scope.addLazy<CheckoutController>(
        [tradeNo] {
            ServiceRegistry& registry = ServiceRegistry::instance();
            return std::make_shared<CheckoutController>(registry.get<ShopRepository>(), registry.get<LocalStorage>(),
                                                        tradeNo);
        },
        false, tradeNo);
}

#include "moc_checkout_controller.cpp"
