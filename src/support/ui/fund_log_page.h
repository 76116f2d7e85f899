#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>

class BalanceLogController;
class CommissionLogController;
class LogListView;
class SettingsPageScaffold;
class TrafficBreakdownState;
class TrafficLogController;
class TwoTabView;
struct TrafficDayGroup;

// The balance tab: one BalanceLogRow per entry.
class BalanceLogView : public QWidget {
    Q_OBJECT

public:
    explicit BalanceLogView(BalanceLogController& controller, QWidget* parent = nullptr);
    BalanceLogController& controller() const { return m_controller; }
    LogListView* body() const { return m_body; }

private:
    BalanceLogController& m_controller;
    LogListView* m_body;
};

// The commission tab: one CommissionLogRow per entry, a plain footer.
class CommissionLogView : public QWidget {
    Q_OBJECT

public:
    explicit CommissionLogView(CommissionLogController& controller, QWidget* parent = nullptr);
    CommissionLogController& controller() const { return m_controller; }
    LogListView* body() const { return m_body; }

private:
    CommissionLogController& m_controller;
    LogListView* m_body;
};

// "/balance-log": the balance and commission tabs under "fundLog.title";
// the arguments {"tab": "commission"} open the second tab, anything else
// the first. Tabs switch by a tap or a swipe.
class FundLogPage : public QWidget {
    Q_OBJECT

public:
    FundLogPage(BalanceLogController& balance, CommissionLogController& commission, const QVariant& arguments,
                QWidget* parent = nullptr);

    // 1 for {"tab": "commission"}, 0 otherwise.
    static int initialTab(const QVariant& arguments);

    TwoTabView* tabs() const { return m_tabs; }
    BalanceLogView* balanceView() const { return m_balance; }
    CommissionLogView* commissionView() const { return m_commission; }
    SettingsPageScaffold* scaffold() const { return m_scaffold; }

private:
    BalanceLogView* m_balance;
    CommissionLogView* m_commission;
    TwoTabView* m_tabs;
    SettingsPageScaffold* m_scaffold;
};

// "/traffic-log": the traffic records grouped by day (TrafficDayCard),
// regrouped over every loaded record as pages arrive, under
// "trafficLog.title". A day's breakdown keeps its open state while the
// page lives.
class TrafficLogView : public QWidget {
    Q_OBJECT

public:
    explicit TrafficLogView(TrafficLogController& controller, QWidget* parent = nullptr);

    TrafficLogController& controller() const { return m_controller; }
    LogListView* body() const { return m_body; }
    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    const QList<TrafficDayGroup>& groups() const;
    // The day's breakdown state (made at its first use).
    TrafficBreakdownState* breakdown(qint64 recordAt);

private:
    void regroup();

    TrafficLogController& m_controller;
    std::shared_ptr<QList<TrafficDayGroup>> m_groups;
    QHash<qint64, TrafficBreakdownState*> m_breakdowns;
    LogListView* m_body;
    SettingsPageScaffold* m_scaffold;
};

// The routes' pages over their registered controllers; nullptr while the
// repositories are not registered (a router on its own).
QWidget* createFundLogPage(const QVariant& arguments);
QWidget* createTrafficLogView();
