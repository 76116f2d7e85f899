/*
 * Builds the pages of the balance, commission and traffic logs, each around a LogListView whose
 * callbacks read a paged controller. The balance and commission views pass the controller's items
 * straight through, one row per entry. The traffic view puts a step between: itemsChanged refills
 * a shared list of days, and the callbacks read that list. Controllers are held by reference, so
 * they must outlive the views. The two create functions at the end take them from the service
 * registry.
 */
#include "support/ui/fund_log_page.h"

#include "connection/ui/settings_page_scaffold.h"
#include "core/service_registry.h"
#include "core/ui/kit/two_tab_view.h"
#include "support/fund_log_controllers.h"
#include "support/fund_log_repository.h"
#include "support/ui/fund_log_icons.h"
#include "support/ui/fund_log_rows.h"
#include "support/ui/log_list_view.h"
#include "support/ui/traffic_day_card.h"

#include <QVBoxLayout>

#include <memory>

namespace {
// Adding the child to the layout also makes it a child of the parent, so a view built without a
// parent is owned from here on.
void fill(QWidget* parent, QWidget* child) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

// The keys share the log's name as a prefix: "balanceLog" gives "balanceLog.loadingMore",
// "balanceLog.loadMore" and "balanceLog.noMore".
LoadMoreFooter::Keys footerKeys(const char* log) {
    const QString prefix = QString::fromLatin1(log);
    return {prefix + QStringLiteral(".loadingMore"), prefix + QStringLiteral(".loadMore"),
            prefix + QStringLiteral(".noMore")};
}
}  // namespace

BalanceLogView::BalanceLogView(BalanceLogController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("BalanceLogView"));
    // A local pointer, so that the lambdas capture the controller and not this view.
    BalanceLogController* logs = &m_controller;
    // The row callbacks are count, height, build and update, in that order. The empty update means
    // that built rows are left as they are when a next page is appended.
    m_body = new LogListView(
        m_controller, [logs] { return logs->refresh(); }, [logs] { return logs->loadMore(); },
        {[logs] { return static_cast<int>(logs->items().size()); },
         [](int, int) { return MoneyLogRow::kHeight; },
         [logs](int index) -> QWidget* { return new BalanceLogRow(logs->items().at(index)); },
         {}},
        {FundLogIcons::wallet, QStringLiteral("balanceLog.empty.title"), QStringLiteral("balanceLog.empty.subtitle"),
         footerKeys("balanceLog"), false});
    fill(this, m_body);
}

CommissionLogView::CommissionLogView(CommissionLogController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("CommissionLogView"));
    CommissionLogController* logs = &m_controller;
    // The last value of the config picks the footer: true gives the PlainLoadMoreFooter, while the
    // balance log passes false and gets a LoadMoreFooter.
    m_body = new LogListView(
        m_controller, [logs] { return logs->refresh(); }, [logs] { return logs->loadMore(); },
        {[logs] { return static_cast<int>(logs->items().size()); },
         [](int, int) { return MoneyLogRow::kHeight; },
         [logs](int index) -> QWidget* { return new CommissionLogRow(logs->items().at(index)); },
         {}},
        {FundLogIcons::handshake, QStringLiteral("commissionLog.empty.title"),
         QStringLiteral("commissionLog.empty.subtitle"), footerKeys("commissionLog"), true});
    fill(this, m_body);
}

int FundLogPage::initialTab(const QVariant& arguments) {
    // The type is tested before the conversion, so a missing argument or a plain string ends here
    // with 0. The comparison below is exact: "Commission" opens the first tab.
    if (arguments.typeId() != QMetaType::QVariantMap) return 0;
    const QVariant tab = arguments.toMap().value(QStringLiteral("tab"));
    return tab.typeId() == QMetaType::QString && tab.toString() == u"commission" ? 1 : 0;
}

FundLogPage::FundLogPage(BalanceLogController& balance, CommissionLogController& commission, const QVariant& arguments,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("FundLogPage"));
    m_balance = new BalanceLogView(balance);
    m_commission = new CommissionLogView(commission);
    m_tabs = new TwoTabView(QStringLiteral("fundLog.tab.balance"), QStringLiteral("fundLog.tab.commission"), m_balance,
                            m_commission, initialTab(arguments));
    m_scaffold = new SettingsPageScaffold(m_tabs, this);
    m_scaffold->setContentColumn(LogListView::kMaxRowWidth);
    m_scaffold->setTitleKey(QStringLiteral("fundLog.title"));
    fill(this, m_scaffold);
}

TrafficLogView::TrafficLogView(TrafficLogController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_groups(std::make_shared<QList<TrafficDayGroup>>()) {
    setObjectName(QStringLiteral("TrafficLogView"));
    // Regrouped before the list reads the new count.
    connect(&m_controller, &PagedLoadableControllerBase::itemsChanged, this, [this] { regroup(); });
    // The connection above must be made before the LogListView below is built: slots run in the
    // order they were connected, and the list connects to the same signal in its constructor. This
    // direct call covers records that are loaded already.
    regroup();
    // The callbacks hold the same list through this pointer, so it has to be refilled in place; a
    // new list put in m_groups would never reach them.
    std::shared_ptr<QList<TrafficDayGroup>> groups = m_groups;
    TrafficLogController* logs = &m_controller;
    m_body = new LogListView(
        m_controller, [logs] { return logs->refresh(); }, [logs] { return logs->loadMore(); },
        {[groups] { return static_cast<int>(groups->size()); },
         [this, groups](int index, int) {
             const TrafficDayGroup& group = groups->at(index);
             // A day without a state counts as closed (0.0). The lookup is a plain find, so asking
             // for a height does not create a state.
             const auto found = m_breakdowns.constFind(group.recordAt);
             return TrafficDayCard::heightFor(group, found == m_breakdowns.constEnd() ? 0.0 : (*found)->reveal());
         },
         [this, groups](int index) -> QWidget* {
             const TrafficDayGroup& group = groups->at(index);
             // A day with a single entry gets no breakdown state; two entries are the least that
             // can be broken down.
             return new TrafficDayCard(group, group.entries.size() >= 2 ? breakdown(group.recordAt) : nullptr);
         },
         [this, groups](int index, QWidget* row) {
             auto* card = qobject_cast<TrafficDayCard*>(row);
             if (!card || index >= groups->size()) return;
             const TrafficDayGroup& group = groups->at(index);
             // A day that gained a record on the new page may now have a breakdown.
             if (group.entries.size() >= 2) card->setBreakdownState(breakdown(group.recordAt));
             card->setGroup(group);
         }},
        {FundLogIcons::chart, QStringLiteral("trafficLog.empty.title"), QStringLiteral("trafficLog.empty.subtitle"),
         footerKeys("trafficLog"), false});
    m_scaffold = new SettingsPageScaffold(m_body, this);
    m_scaffold->setContentColumn(LogListView::kMaxRowWidth);
    m_scaffold->setTitleKey(QStringLiteral("trafficLog.title"));
    fill(this, m_scaffold);
}

const QList<TrafficDayGroup>& TrafficLogView::groups() const {
    return *m_groups;
}

// States are keyed by the day's recordAt and owned by this view, not by the card, so a card that
// is built again finds its day as far open as before. Regrouping leaves the map alone.
TrafficBreakdownState* TrafficLogView::breakdown(qint64 recordAt) {
    auto found = m_breakdowns.find(recordAt);
    if (found != m_breakdowns.end()) return *found;
    auto* state = new TrafficBreakdownState(this);
    // Its height animates the card's: the rows below move with it.
    connect(state, &TrafficBreakdownState::changed, this, [this] {
        if (m_body) m_body->relayoutRows();
    });
    return *m_breakdowns.insert(recordAt, state);
}

// Works on all loaded items and not just the new ones, because a page can end in the middle of a
// day; the records of that day from both pages then share one group.
void TrafficLogView::regroup() {
    *m_groups = groupTrafficByDay(m_controller.items());
}

QWidget* createFundLogPage(const QVariant& arguments) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The page takes both controllers by reference, so one missing controller is enough to have no
    // page.
    if (!registry.isRegistered<BalanceLogController>() || !registry.isRegistered<CommissionLogController>())
        return nullptr;
    return new FundLogPage(registry.get<BalanceLogController>(), registry.get<CommissionLogController>(), arguments);
}

QWidget* createTrafficLogView() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<TrafficLogController>()) return nullptr;
    return new TrafficLogView(registry.get<TrafficLogController>());
}
