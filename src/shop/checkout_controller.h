#pragma once

#include "core/service_registry.h"
#include "core/timer_service.h"
#include "core/wire_json.h"
#include "shop/payment_method.h"
#include "shop/payment_result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

class LocalStorage;
class RouteScope;
class ShopRepository;

// The controller of one order's checkout page (one per trade number,
// registered under it as its tag and released with the page's route). It
// loads the order's detail and the payment methods for its amount, keeps
// the chosen method, starts a payment (method 0 when the balance covers
// the order), remembers results that can be shown again (a QR text or a
// payment link) in memory and, for methods that allow it, under
// "order_checkout_cache", and follows the order's status every 2 s with a
// chain of one-shot timers, so at most one status request is in flight.
// Polling ends for good with close(), a change of session, or three HTTP
// errors in a row; it pauses at a final status, a balance payment and a
// cancel. Loads, payments and refreshes never throw: their failures show an
// error toast and keep what was there.
class CheckoutController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(std::optional<WireJson> order READ order NOTIFY orderChanged)
    Q_PROPERTY(QList<PaymentMethod> methods READ methods NOTIFY methodsChanged)
    Q_PROPERTY(std::optional<qint64> selectedMethodId READ selectedMethodId NOTIFY selectedMethodIdChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool paying READ paying NOTIFY payingChanged)
    Q_PROPERTY(bool hasSavedResult READ hasSavedResult NOTIFY hasSavedResultChanged)
    Q_PROPERTY(qint64 status READ status NOTIFY statusChanged)

public:
    // {trade number: {method id as text: {"type": code, "data": data}}}.
    static constexpr char kCacheKey[] = "order_checkout_cache";
    static constexpr std::chrono::seconds kPollInterval{2};
    // Consecutive HTTP errors a poll survives; the next one stops polling.
    static constexpr int kMaxPollErrors = 2;
    static constexpr char kPurchaseEvent[] = "subscribe_purchase";

    CheckoutController(ShopRepository& repository, LocalStorage& storage, QString tradeNo, QObject* parent = nullptr);
    ~CheckoutController() override;

    const QString& tradeNo() const { return m_tradeNo; }
    const std::optional<WireJson>& order() const { return m_order; }
    const QList<PaymentMethod>& methods() const { return m_methods; }
    const std::optional<qint64>& selectedMethodId() const { return m_selectedMethodId; }
    bool busy() const { return m_busy; }
    bool paying() const { return m_paying; }
    bool hasSavedResult() const { return m_hasSavedResult; }
    qint64 status() const { return m_status; }
    bool isClosed() const { return m_closed; }
    int pollErrors() const { return m_pollErrors; }
    const std::optional<QString>& sessionKey() const { return m_sessionKey; }
    // Whether the next poll is armed.
    bool isPolling() const { return m_pollTimer.isActive(); }
    // Method id → result, in the order they were first saved.
    const QList<std::pair<qint64, PaymentResult>>& savedResults() const { return m_savedResults; }
    std::optional<PaymentResult> savedResultFor(qint64 method) const;

    // The start hook: notes the session, restores the saved results and
    // starts the load (not awaited).
    void init();
    void restoreSavedResults();
    // Detail, methods, status and selection; then polling. Never throws.
    QCoro::Task<> load();
    void selectMethod(qint64 id);
    // The detail and the status again. Never throws.
    QCoro::Task<> refreshDetail();
    // Arms the next poll in 2 s unless closed or the status is final.
    void startStatusPolling();
    // One poll; each arms the next, so polls never overlap.
    QCoro::Task<> pollStatus();
    // Stops polling for good.
    void close();
    // After a successful cancel: status 2, no poll, no saved results.
    void markCanceled();
    // The order is loaded and its total is 0 or less.
    bool nothingToPay() const;
    // Pays with the selected method (method 0 when nothing is left to pay
    // and none is selected): a saved result is answered again without a
    // request; none when there is no method, a payment is in flight, it
    // failed, or the controller was closed or the order left pending while
    // the payment check waited. The payment counts as in flight (`paying`)
    // from the call on, the payment check included.
    QCoro::Task<std::optional<PaymentResult>> pay();
    // Writes this order's cacheable results under the cache key.
    void saveResults();
    // Empties the saved results and removes the whole cache key.
    void clearSavedResults();
    // The release hook of the route: cancels the pending poll.
    void release();
    // The listed method's clientCache flag; false when it is not listed.
    bool isCacheableMethod(qint64 id) const;

    void onInit() override { init(); }
    void onClose() override { release(); }

signals:
    void orderChanged(const std::optional<WireJson>& order);
    void methodsChanged(const QList<PaymentMethod>& methods);
    void selectedMethodIdChanged(const std::optional<qint64>& selectedMethodId);
    void busyChanged(bool busy);
    void payingChanged(bool paying);
    void hasSavedResultChanged(bool hasSavedResult);
    void statusChanged(qint64 status);

private:
    static QCoro::Task<> runLoad(QPointer<CheckoutController> self);
    static QCoro::Task<> runRefreshDetail(QPointer<CheckoutController> self);
    static QCoro::Task<> runPoll(QPointer<CheckoutController> self);
    static QCoro::Task<std::optional<PaymentResult>> runPay(QPointer<CheckoutController> self);

    bool sessionChanged() const;
    void armPoll();
    void putSavedResult(qint64 method, PaymentResult result);

    void setOrder(std::optional<WireJson> order);
    void setMethods(QList<PaymentMethod> methods);
    void setSelectedMethodId(std::optional<qint64> id);
    void setBusy(bool busy);
    void setPaying(bool paying);
    void setHasSavedResult(bool hasSavedResult);
    void setStatus(qint64 status);

    ShopRepository& m_repository;
    LocalStorage& m_storage;
    QString m_tradeNo;
    std::optional<WireJson> m_order;
    QList<PaymentMethod> m_methods;
    std::optional<qint64> m_selectedMethodId;
    bool m_busy = false;
    bool m_paying = false;
    QList<std::pair<qint64, PaymentResult>> m_savedResults;
    bool m_hasSavedResult = false;
    qint64 m_status = 0;
    ScopedTimer m_pollTimer;
    bool m_closed = false;
    std::optional<QString> m_sessionKey;
    int m_pollErrors = 0;
    // The purchase is counted once, however many paid statuses follow.
    bool m_purchaseLogged = false;
};

// The detail's status (a number truncated, a numeric text, else 0).
qint64 orderDetailStatus(const WireJson& detail);

// The checkout route's CheckoutController for the path's "tradeNo",
// registered under the trade number as its tag and made with the
// registered ShopRepository and LocalStorage when the page first looks it
// up (its start hook runs then); released with the route.
void addCheckoutRouteDependencies(RouteScope& scope);
