/*
 * Shows the activity centre as two tabs, the activities as cards and the reward grants as a list.
 * The ongoing view keeps no list of activities of its own: a change signal from the service leads
 * to rebuild(), which picks one of four bodies from the service's current state and fills the list
 * area again. The first load, the pull and the retry all call the service's refresh(), and its
 * signals bring the result back to the view. A factory looks up the service and the rewards
 * controller in the registry; the page can do without the controller, but not without the service.
 */
#include "referral/ui/activity_center_page.h"

#include "connection/ui/settings_page_scaffold.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/two_tab_view.h"
#include "referral/activity_rewards_controller.h"
#include "referral/activity_service.h"
#include "referral/ui/activity_card.h"
#include "referral/ui/activity_detail_view.h"
#include "support/ui/log_list_view.h"

#include <QEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
// The outlined local_activity glyph.
constexpr AppIcon kLocalActivityOutlined{0xe53f};

// Its own frame holds the service pointer, not the caller's closure.
QCoro::Task<> refreshActivities(QPointer<ActivityService> service) {
    if (!service) co_return;
    // The task is held in a named local, so it lives in this frame until the await is over.
    // Nothing after the await uses the service, so the pointer needs no second check.
    QCoro::Task<> refreshing = service->refresh();
    co_await refreshing;
}
}  // namespace

// The stack's pages have to exist before the signals are connected, because rebuild() switches
// between them and can run as soon as a signal arrives.
ActivityOngoingView::ActivityOngoingView(ActivityService& service, QWidget* parent)
    : QWidget(parent), m_service(service) {
    setObjectName(QStringLiteral("ActivityOngoingView"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new AppScrollArea;
    m_listContent = new QWidget;
    m_listColumn = new QVBoxLayout(m_listContent);
    m_listColumn->setContentsMargins(0, 16, 0, 24);
    m_listColumn->setSpacing(12);
    scroll->setWidget(m_listContent);
    QPointer<ActivityService> held(&m_service);
    m_refresh = new CooldownRefreshView(scroll, [held] { return refreshActivities(held); });
    m_stack->addWidget(m_refresh);

    m_placeholder = new ListLoadingPlaceholder;
    m_stack->addWidget(m_placeholder);
    m_errorHolder = new QWidget;
    new QVBoxLayout(m_errorHolder);
    m_stack->addWidget(m_errorHolder);
    m_emptyHolder = m_refresh;

    connect(&m_service, &ActivityService::activitiesChanged, this, [this] { rebuild(); });
    connect(&m_service, &ActivityService::loadingChanged, this, [this] { rebuild(); });
    connect(&m_service, &ActivityService::loadedChanged, this, [this] { rebuild(); });
    connect(&m_service, &ActivityService::errorTextChanged, this, [this] { rebuild(); });
    // Started after the connections, so signals sent during the call itself are not missed. The
    // rebuild() below sets the first body even when no signal comes.
    if (!m_service.loaded() && !m_service.loading()) fireAndForget(m_service.refresh());
    rebuild();
}

QList<ActivityCard*> ActivityOngoingView::cards() const {
    // The search goes through nested children, as each card sits inside a CenteredMaxWidth. Cards
    // from an earlier rebuild() are already detached and are not found.
    return m_listContent->findChildren<ActivityCard*>();
}

void ActivityOngoingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The box exists only while the empty state is shown. The cast drops the fraction: a height of
    // 701 gives 420.6, so 420.
    if (m_emptyBox) m_emptyBox->setFixedHeight(static_cast<int>(event->size().height() * kEmptyShare));
}

void ActivityOngoingView::changeEvent(QEvent* event) {
    // The cards hold texts made from parameters: built again in the new language.
    if (event->type() == QEvent::LanguageChange) queueRebuild(this, m_rebuildQueued, [this] { rebuild(); });
    QWidget::changeEvent(event);
}

// Tests loaded() first, so a refresh that fails after a successful load leaves the cards in place
// and its error text is not shown here. With loaded() and loading() both false and an error text
// set, the error body is chosen.
void ActivityOngoingView::rebuild() {
    const QList<Activity> visible = m_service.visibleActivities();
    Body body;
    // Once loaded, a refresh keeps the cards or the empty state on screen
    // (and the pull indicator with them); the placeholder is for a first load.
    if (m_service.loaded())
        body = visible.isEmpty() ? Body::empty : Body::cards;
    else if (m_service.loading() || !m_service.errorText())
        body = Body::placeholder;
    else
        body = Body::error;
    m_body = body;

    // The list area (cards or the empty state) is rebuilt from the service each time.
    while (QLayoutItem* item = m_listColumn->takeAt(0)) {
        // takeAt() gives back the layout item but leaves the widget a child of m_listContent. The
        // widget is hidden and detached at once, and deleted later so that a handler of its own
        // that is still running can finish. The stretch item has no widget, hence the check.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // The old box is waiting for deletion, so resizeEvent() must not reach it through this
    // pointer.
    m_emptyBox = nullptr;
    if (body == Body::cards) {
        for (const Activity& activity : visible) {
            // The closure holds its own copy of the activity, so the sheet shows what the card
            // showed even if the service's list has changed since.
            auto* card = new ActivityCard(activity, [activity] { fireAndForget(showActivityDetailSheet(activity)); });
            m_listColumn->addWidget(new CenteredMaxWidth(card, kMaxCardWidth));
        }
        m_listColumn->addStretch(1);
        m_stack->setCurrentWidget(m_refresh);
    } else if (body == Body::empty) {
        m_emptyBox = new IllustratedEmptyState(kLocalActivityOutlined,
                                               appText(QStringLiteral("activity.center.empty.ongoing.title")),
                                               appText(QStringLiteral("activity.center.empty.ongoing.subtitle")));
        // Set here as well as in resizeEvent(), because a rebuild alone brings no resize of this
        // view.
        m_emptyBox->setFixedHeight(static_cast<int>(height() * kEmptyShare));
        m_listColumn->addWidget(m_emptyBox);
        m_listColumn->addStretch(1);
        m_stack->setCurrentWidget(m_refresh);
    } else if (body == Body::placeholder) {
        m_stack->setCurrentWidget(m_placeholder);
    } else {
        QLayout* layout = m_errorHolder->layout();
        // The previous error view is removed first, since each one is built with the error text of
        // its moment.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* widget = item->widget()) widget->deleteLater();
            delete item;
        }
        QPointer<ActivityService> held(&m_service);
        layout->addWidget(new LoadErrorView(m_service.errorText(), [held] {
            if (held) fireAndForget(held->refresh());
        }));
        m_stack->setCurrentWidget(m_errorHolder);
    }
}

int ActivityCenterPage::initialTab(const QVariant& arguments) {
    // No conversion is tried: {"tab": "rewards"} gives 1, while {"tab": 1}, a missing key or
    // arguments that are not a map give 0.
    if (arguments.typeId() != QMetaType::QVariantMap) return 0;
    const QVariant tab = arguments.toMap().value(QStringLiteral("tab"));
    return tab.typeId() == QMetaType::QString && tab.toString() == u"rewards" ? 1 : 0;
}

ActivityCenterPage::ActivityCenterPage(ActivityService& service, ActivityRewardsController* rewards,
                                       const QVariant& arguments, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ActivityCenterPage"));
    m_ongoing = new ActivityOngoingView(service);
    QWidget* rewardsTab = nullptr;
    if (rewards) {
        ActivityRewardsController* grants = rewards;
        // The list asks these closures for the row count, the fixed row height and the row at an
        // index, which must be below the count. They hold the plain pointer, so the controller has
        // to outlive their use.
        m_rewards = new LogListView(
            *rewards, [grants] { return grants->refresh(); }, [grants] { return grants->loadMore(); },
            {[grants] { return static_cast<int>(grants->grants().size()); },
             [](int, int) { return ActivityGrantRow::kHeight; },
             [grants](int index) -> QWidget* { return new ActivityGrantRow(grants->grants().at(index)); },
             {}},
            {ActivityIcons::giftCard,
             QStringLiteral("activity.center.empty.rewards.title"),
             QStringLiteral("activity.center.empty.rewards.subtitle"),
             {QStringLiteral("activity.center.loadingMore"), QStringLiteral("activity.center.loadMore"),
              QStringLiteral("activity.center.noMore")},
             false});
        rewardsTab = m_rewards;
    } else {
        // An empty widget keeps the second tab in place, so index 1 stays valid; m_rewards remains
        // null.
        rewardsTab = new QWidget;
    }
    m_tabs =
        new TwoTabView(QStringLiteral("activity.center.tab.ongoing"), QStringLiteral("activity.center.tab.rewards"),
                       m_ongoing, rewardsTab, initialTab(arguments));
    m_scaffold = new SettingsPageScaffold(m_tabs, this);
    m_scaffold->setContentColumn(ActivityOngoingView::kMaxCardWidth);
    m_scaffold->setTitleKey(QStringLiteral("activity.center.title"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);
}

QWidget* createActivityCenterPage(const QVariant& arguments) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    auto* service = registry.find<ActivityService>();
    // The page holds the service by reference, so it cannot be built without one. A missing
    // rewards controller is passed on as null.
    if (!service) return nullptr;
    return new ActivityCenterPage(*service, registry.find<ActivityRewardsController>(), arguments);
}

#include "moc_activity_center_page.cpp"
