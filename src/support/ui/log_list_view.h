#pragma once

#include "core/ui/kit/app_icons.h"
#include "shop/ui/load_more_footer.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CooldownRefreshView;
class IllustratedEmptyState;
class LazyListView;
class ListLoadingPlaceholder;
class LoadErrorView;
class LoadMoreTrigger;
class PagedLoadableControllerBase;
class QStackedLayout;

// A paged log's last entry without animation: "loading", "more" or "no
// more" as plain secondary text, 20 px above and below. Takes no taps.
class PlainLoadMoreFooter : public QWidget {
    Q_OBJECT

public:
    explicit PlainLoadMoreFooter(LoadMoreFooter::Keys keys, QWidget* parent = nullptr);
    void setFlags(bool loadingMore, bool hasMore);
    LoadMoreFooter::State state() const { return m_state; }
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    LoadMoreFooter::Keys m_keys;
    LoadMoreFooter::State m_state = LoadMoreFooter::State::noMore;
};

// The body of a paged log over its controller, in this order: the list
// placeholder while page 1 loads with nothing held; the error view with a
// retry after a failed first load; the rows (at most 720 wide, 16 either
// side, 10 apart) with the footer last; otherwise the empty state in a box
// 0.6 of the body's height. The rows sit in the pull-to-refresh wrapper
// (once a minute); the next page is asked within 240 px of the end. Rows
// are built only while in view; a new page appends rows (the built ones
// stay), a reload of page 1 builds them again.
class LogListView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxRowWidth = 720;
    static constexpr int kRowGap = 10;
    static constexpr double kEmptyShare = 0.6;

    enum class Body { placeholder, error, list, empty };

    struct Config {
        AppIcon emptyIcon;
        QString emptyTitleKey;
        QString emptySubtitleKey;
        LoadMoreFooter::Keys footerKeys;
        // Plain texts instead of the pulsing, cross-fading footer.
        bool plainFooter = false;
    };
    struct Rows {
        std::function<int()> count;
        std::function<int(int index, int width)> heightFor;
        std::function<QWidget*(int index)> build;
        // After a new page: brings a built row up to date (may be empty).
        std::function<void(int index, QWidget* row)> update;
    };

    LogListView(PagedLoadableControllerBase& controller, std::function<QCoro::Task<>()> refresh,
                std::function<QCoro::Task<>()> loadMore, Rows rows, Config config, QWidget* parent = nullptr);

    std::optional<Body> body() const { return m_body; }
    LazyListView* list() const { return m_list; }
    CooldownRefreshView* refreshView() const { return m_refresh; }
    LoadMoreTrigger* loadMoreTrigger() const { return m_trigger; }
    ListLoadingPlaceholder* placeholder() const;
    LoadErrorView* errorView() const;
    IllustratedEmptyState* emptyState() const;
    // The footer now (a LoadMoreFooter or a PlainLoadMoreFooter); null
    // unless the rows show.
    QWidget* footer() const;
    // Its text now; "" without one.
    QString footerText() const;
    // Heights changed (an animation): moves the rows without building them again.
    void relayoutRows();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void showBody(Body body);
    void onItemsChanged();

    PagedLoadableControllerBase& m_controller;
    std::function<QCoro::Task<>()> m_refreshAction;
    Rows m_rows;
    Config m_config;
    QStackedLayout* m_stack;
    LazyListView* m_list;
    CooldownRefreshView* m_refresh;
    LoadMoreTrigger* m_trigger;
    ListLoadingPlaceholder* m_placeholder;
    std::optional<Body> m_body;
    bool m_itemsDirty = true;
    // Page 1 is loading again: its answer replaces the rows.
    bool m_reloading = false;
    int m_shownCount = 0;
    QPointer<QWidget> m_footer;
    QPointer<QWidget> m_emptyHolder;
    QPointer<LoadErrorView> m_error;
    QPointer<QWidget> m_errorHolder;
};
