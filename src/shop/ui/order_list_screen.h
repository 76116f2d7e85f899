#pragma once

#include "core/in_flight_guard.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class CooldownRefreshView;
class IllustratedEmptyState;
class LazyListView;
class ListLoadingPlaceholder;
class LoadErrorView;
class LoadMoreFooter;
class LoadMoreTrigger;
class OrderListController;
class OrderRow;
class QStackedLayout;
class SettingsPageScaffold;
class SharedTick;

// "/orders": the signed-in user's orders, ten a page, in the order the
// service gives them, under the title "orders.title". The body follows the
// controller: the list placeholder during the first load, the error view
// with a retry after a failed one, the empty state when there are no
// orders, else the rows (at most 720 wide) with the load-more footer last.
// Rows are built only while in view and share one 1 s tick for their
// countdowns; the next page is asked near the end of the list, or at once
// while the rows do not fill the view. A pull (once a minute) reloads.
// A tap on a row opens its detail page.
class OrderListScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxRowWidth = 720;
    static constexpr int kRowGap = 10;
    // The empty state's scrolling area, as a share of the page's height.
    static constexpr double kEmptyShare = 0.6;

    explicit OrderListScreen(OrderListController& controller, QWidget* parent = nullptr);

    OrderListController& controller() const { return m_controller; }
    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    CooldownRefreshView* refreshView() const { return m_refresh; }
    LazyListView* list() const { return m_list; }
    LoadMoreTrigger* loadMoreTrigger() const { return m_trigger; }
    SharedTick* tick() const { return m_tick; }
    // What the body shows now; null when it shows something else.
    ListLoadingPlaceholder* placeholder() const;
    LoadErrorView* errorView() const;
    IllustratedEmptyState* emptyState() const;
    LoadMoreFooter* footer() const;
    // The rows built now, top to bottom.
    QList<OrderRow*> builtRows() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Body { placeholder, error, list, empty };

    void scheduleRebuild();
    void rebuild();
    void showBody(Body body);
    QWidget* buildRow(int index);
    void openDetail(const QString& tradeNo);

    OrderListController& m_controller;
    SettingsPageScaffold* m_scaffold;
    QStackedLayout* m_stack;
    LazyListView* m_list;
    CooldownRefreshView* m_refresh;
    LoadMoreTrigger* m_trigger;
    SharedTick* m_tick;
    InFlightGuard m_tapGuard;
    std::optional<Body> m_body;
    bool m_rebuildPending = false;
    // The rows must be built and measured again (new items or texts).
    bool m_itemsDirty = true;
    QPointer<ListLoadingPlaceholder> m_placeholder;
    QPointer<LoadErrorView> m_error;
    QPointer<QWidget> m_errorHolder;
    QPointer<LoadMoreFooter> m_footer;
    QPointer<QWidget> m_emptyHolder;
};

// The route's page over its OrderListController; nullptr while no
// ShopRepository is registered (a router on its own).
QWidget* createOrderListScreen();
