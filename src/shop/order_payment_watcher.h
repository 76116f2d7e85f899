#pragma once

#include "account/per_user_service.h"
#include "core/timer_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class ShopRepository;

// The app-wide follower of one paid order: the checkout page hands an
// order over at status 1 or 3, and the watcher asks for its status every
// second (a chain of one-shot timers, so one request at most is in flight)
// until it is completed. Completion notifies the user while the app is in
// the background, marks the order in an open order list, refreshes the
// account (the user for a top-up, the home data for a plan) and shows the
// purchase success dialog, whose go-home button leads back to "/shell".
// A canceled or dissolved order ends the watch silently. A watch goes on for
// as long as the order stays pending or provisioning, after its first 30
// minutes once a minute (a slow payment channel still gets its
// announcement). Every watch and stop raises the generation, so the answers
// of a replaced or stopped watch do nothing. `completed` goes out for the
// order as the success dialog opens, so a page still showing the order can
// say it is done too.
// Registered at start-up, also as the per-user service "OrderPaymentWatcher"
// that the session clear resets (stops).
class OrderPaymentWatcher : public QObject, public PerUserService {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kPollInterval{1};
    // How long a watch polls every second (monotonic time); then once a minute.
    static constexpr std::chrono::minutes kFastPollingFor{30};
    static constexpr std::chrono::minutes kSlowPollInterval{1};
    static constexpr qint64 kTopUpOrderType = 9;
    static constexpr int kPaidNotificationId = 3;

    explicit OrderPaymentWatcher(ShopRepository& repository, QObject* parent = nullptr);

    // Starts watching an order, replacing any order watched before. At
    // status 3 the completion runs at once, without a request.
    void watch(qint64 status, qint64 orderType, const QString& tradeNo);
    // Stops watching; the answers of the stopped watch do nothing.
    void stop();
    void reset() override { stop(); }

    // Arms the next poll for the current generation: in a second, or in a
    // minute once the watch is 30 minutes old.
    void startPolling();
    QCoro::Task<> pollOnce(quint64 generation);
    QCoro::Task<> onPaid(QString tradeNo, qint64 orderType, quint64 generation);

    const std::optional<QString>& tradeNo() const { return m_tradeNo; }
    qint64 orderType() const { return m_orderType; }
    bool isStopped() const { return m_stopped; }
    quint64 generation() const { return m_generation; }
    bool isPolling() const { return m_timer.isActive(); }

signals:
    void completed(const QString& tradeNo, qint64 orderType);

private:
    static QCoro::Task<> runPoll(OrderPaymentWatcher* self, quint64 generation);
    static QCoro::Task<> runPaid(OrderPaymentWatcher* self, QString tradeNo, qint64 orderType, quint64 generation);
    bool isCurrent(quint64 generation) const { return m_generation == generation && !m_stopped; }

    ShopRepository& m_repository;
    ScopedTimer m_timer;
    std::optional<QString> m_tradeNo;
    qint64 m_orderType = 0;
    bool m_stopped = false;
    quint64 m_generation = 0;
    std::chrono::milliseconds m_watchStarted{0};
};

// Whether the app is in front of the user: the lifecycle state is resumed
// or inactive (also when no lifecycle is registered).
bool isAppInForeground();
// The paid-order notification (id 3; the top-up texts for a top-up),
// unless the app is in the foreground or no notification service is
// registered.
void notifyOrderPaid(bool topUp);
