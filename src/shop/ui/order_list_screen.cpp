/*
 * Builds the order page's widgets once, then keeps them in step with the OrderListController. The
 * connected controller signals lead to rebuild(), which picks one body from the status and the
 * items; showBody() then switches the stack, swaps the list's footer and reloads stale rows. List
 * and empty state share one page of the stack, the empty state being the footer of a list without
 * rows. Rows are read from the controller by index when the list asks for them, so changed items
 * have to reach m_list->reload() at once.
 */
#include "shop/ui/order_list_screen.h"

#include "connection/ui/settings_page_scaffold.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/shared_tick.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/lazy_list_view.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/load_more_trigger.h"
#include "core/ui/kit/page_empty_holder.h"
#include "shop/order_list_controller.h"
#include "shop/order_routes.h"
#include "shop/shop_repository.h"
#include "shop/ui/expiry_countdown.h"
#include "shop/ui/load_more_footer.h"
#include "shop/ui/order_row.h"
#include "shop/ui/shop_icons.h"

#include <QEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

// The controller is held by reference and not owned, so it must outlive the screen; the tick is
// the screen's child and goes with it.
OrderListScreen::OrderListScreen(OrderListController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_tick(new SharedTick(ExpiryCountdown::kTick, this)) {
    setObjectName(QStringLiteral("OrderListScreen"));
    m_list = new LazyListView;
    m_list->setMaxRowWidth(kMaxRowWidth);
    m_list->setSpacing(kRowGap);
    m_list->setContentMargins(QMargins(16, 8, 16, 24));
    OrderListController* orders = &m_controller;
    // Heights come from the order alone, so the list can size rows it has not built.
    m_list->setDelegate({
        [orders] { return static_cast<int>(orders->items().size()); },
        [orders](int index, int width) { return OrderRow::heightFor(orders->items().at(index), width); },
        [this](int index) { return buildRow(index); },
    });
    m_refresh = new CooldownRefreshView(m_list, [orders] { return orders->refresh(); });
    m_trigger = new LoadMoreTrigger(m_list, m_controller.pager(), [orders] { return orders->loadMore(); });

    m_placeholder = new ListLoadingPlaceholder;
    auto* body = new QWidget;
    m_stack = new QStackedLayout(body);
    // QStackedLayout makes the first page added the current one, so the placeholder goes in first.
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_refresh);
    m_scaffold = new SettingsPageScaffold(body, this);
    m_scaffold->setTitleKey(QStringLiteral("orders.title"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    // At once, not on a later turn: the load-more trigger measures the list
    // right after a page arrived, so the rows must be in it by then.
    connect(&m_controller, &LoadableController::statusChanged, this, [this] { rebuild(); });
    connect(&m_controller, &PagedLoadableControllerBase::itemsChanged, this, [this] {
        // Set before rebuild(), where showBody() reads it: going from 10 to 20 orders leaves the
        // body at list, and without the flag the new rows would not be loaded.
        m_itemsDirty = true;
        rebuild();
    });
    connect(&m_controller, &PagedLoadableControllerBase::loadingMoreChanged, this, [this] { rebuild(); });
    connect(&m_controller, &PagedLoadableControllerBase::hasMoreChanged, this, [this] { rebuild(); });
    // The controller may already hold orders or an error, for which no signal will come, so the
    // first body is chosen here.
    rebuild();
}

ListLoadingPlaceholder* OrderListScreen::placeholder() const {
    // The placeholder stays in the stack behind the other bodies, so m_body decides, not the
    // pointer.
    return m_body == Body::placeholder ? m_placeholder.data() : nullptr;
}

LoadErrorView* OrderListScreen::errorView() const {
    return m_body == Body::error ? m_error.data() : nullptr;
}

IllustratedEmptyState* OrderListScreen::emptyState() const {
    // The cast holds because showBody() stores nothing but a PageEmptyHolder in m_emptyHolder.
    auto* holder = static_cast<PageEmptyHolder*>(m_emptyHolder.data());
    return m_body == Body::empty && holder ? holder->state() : nullptr;
}

LoadMoreFooter* OrderListScreen::footer() const {
    return m_body == Body::list ? m_footer.data() : nullptr;
}

QList<OrderRow*> OrderListScreen::builtRows() const {
    QList<OrderRow*> rows;
    if (m_body != Body::list) return rows;
    for (const int index : m_list->builtRows())
        if (auto* row = qobject_cast<OrderRow*>(m_list->rowWidget(index))) rows.append(row);
    return rows;
}

void OrderListScreen::changeEvent(QEvent* event) {
    // Texts, and with them the heights of rows not built yet, change with the language.
    if (event->type() == QEvent::LanguageChange) {
        m_itemsDirty = true;
        scheduleRebuild();
    }
    QWidget::changeEvent(event);
}

// A change of language: one rebuild on the next turn.
void OrderListScreen::scheduleRebuild() {
    // Several events before the next turn share one queued call. With `this` as its context, the
    // call is dropped if the screen is destroyed first.
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void OrderListScreen::rebuild() {
    m_rebuildPending = false;
    const bool empty = m_controller.items().isEmpty();
    const PageState status = m_controller.status();
    // Loading and error take the page only when there is nothing to show: a refresh that fails
    // with 10 orders in hand keeps the list, a first load that fails with none shows the error
    // view.
    if (status == PageState::loading && empty) {
        showBody(Body::placeholder);
    } else if (status == PageState::error && empty) {
        showBody(Body::error);
    } else {
        showBody(empty ? Body::empty : Body::list);
    }
    // After showBody(), which may just have made a new footer or let go of the old one.
    if (m_footer) m_footer->setFlags(m_controller.loadingMore(), m_controller.hasMore());
}

void OrderListScreen::showBody(Body body) {
    // Compared before m_body changes; an unset m_body differs from every Body, so the first call
    // counts as a change. Clearing the flag under an error or placeholder loses nothing, as the
    // return to the list is itself a change and reloads.
    const bool reloads = m_itemsDirty || body != m_body;
    m_itemsDirty = false;
    if (body == Body::error) {
        // A new view for every failure: it shows that failure's message.
        if (m_error) m_error->deleteLater();
        // The old holder leaves the stack now but is deleted later, so the old view survives
        // should this run inside its own retry callback.
        if (m_errorHolder) {
            m_stack->removeWidget(m_errorHolder);
            m_errorHolder->deleteLater();
        }
        OrderListController* orders = &m_controller;
        m_error = new LoadErrorView(m_controller.errorMessage(), [orders] { fireAndForget(orders->refresh()); });
        m_errorHolder = new PageErrorHolder(m_error);
        m_stack->addWidget(m_errorHolder);
        m_stack->setCurrentWidget(m_errorHolder);
        m_body = body;
        return;
    }
    if (body == Body::placeholder) {
        m_stack->setCurrentWidget(m_placeholder);
        m_body = body;
        return;
    }
    // A footer is made on entering the list, or if the old one was deleted; while the list stays,
    // the same footer is kept as pages arrive.
    if (body == Body::list && (m_body != Body::list || !m_footer)) {
        m_footer = new LoadMoreFooter;
        m_list->setFooter(m_footer);
    } else if (body == Body::empty && (m_body != Body::empty || !m_emptyHolder)) {
        // Let go by hand, so that rebuild() sets no flags on a footer that has been replaced.
        m_footer = nullptr;
        m_emptyHolder = new PageEmptyHolder(
            this, kEmptyShare,
            new IllustratedEmptyState(ShopIcons::receiptLong, appText(QStringLiteral("orders.empty.title")),
                                      appText(QStringLiteral("orders.empty.subtitle"))));
        m_list->setFooter(m_emptyHolder);
    }
    m_body = body;
    m_stack->setCurrentWidget(m_refresh);
    // A change of loadingMore or hasMore alone arrives here with `reloads` false and keeps the
    // built rows.
    if (reloads) m_list->reload();
}

QWidget* OrderListScreen::buildRow(int index) {
    const Order& order = m_controller.items().at(index);
    // A copy, since `order` refers into the controller's items, which may be replaced while the
    // row and its tap callback live on.
    const QString tradeNo = order.tradeNo;
    return new OrderRow(order, m_tick, [this, tradeNo] { openDetail(tradeNo); });
}

void OrderListScreen::openDetail(const QString& tradeNo) {
    const QString path = orderRoutePath(OrderRoute::detail, tradeNo);
    // The callback holds the path by value and nothing of the screen. Without a navigator the tap
    // does nothing.
    m_tapGuard.runOncePerFrame([path] {
        if (AppNavigator* navigator = AppNavigator::instance()) navigator->push(path);
    });
}

QWidget* createOrderListScreen() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    // Both are checked, so get() is reached only with a registered controller. The screen is
    // returned without a parent; the caller has to give it one or delete it.
    if (!registry.isRegistered<ShopRepository>() || !registry.isRegistered<OrderListController>()) return nullptr;
    return new OrderListScreen(registry.get<OrderListController>());
}

#include "moc_order_list_screen.cpp"
