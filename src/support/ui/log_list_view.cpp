/*
 * Shows one paged log as a loading placeholder, an error view, an empty state or a list with a
 * footer, and switches between them as the controller changes. The controller's signals lead to
 * rebuild(), which picks the body from the status and the row count, lets showBody() put it up and
 * then updates the footer. Changed items pass through onItemsChanged() first, which either extends
 * the list in place or marks it for a full reload. The rows themselves come from the caller's
 * callbacks.
 */
#include "support/ui/log_list_view.h"

#include "core/app_translations.h"
#include "core/async.h"
#include "core/loadable_controller.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/lazy_list_view.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/load_more_trigger.h"
#include "core/ui/kit/page_empty_holder.h"
#include "core/ui/kit/text_style.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {
const TextStyle kFooterStyle{13, 400, 1.4, {}};
}  // namespace

PlainLoadMoreFooter::PlainLoadMoreFooter(LoadMoreFooter::Keys keys, QWidget* parent)
    : QWidget(parent), m_keys(std::move(keys)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PlainLoadMoreFooter::setFlags(bool loadingMore, bool hasMore) {
    // loadingMore wins when both flags are set.
    const LoadMoreFooter::State state = loadingMore ? LoadMoreFooter::State::loadingMore
                                        : hasMore   ? LoadMoreFooter::State::hasMore
                                                    : LoadMoreFooter::State::noMore;
    if (state == m_state) return;
    m_state = state;
    update();
}

QString PlainLoadMoreFooter::text() const {
    switch (m_state) {
        case LoadMoreFooter::State::loadingMore:
            return appText(m_keys.loadingMore);
        case LoadMoreFooter::State::hasMore:
            return appText(m_keys.loadMore);
        case LoadMoreFooter::State::noMore:
            break;
    }
    return appText(m_keys.noMore);
}

QSize PlainLoadMoreFooter::sizeHint() const {
    // Rounded up so the line is not cut: a line height of 18.2 gives 19 + 40 = 59.
    return QSize(200, static_cast<int>(std::ceil(kFooterStyle.lineHeight())) + 40);
}

void PlainLoadMoreFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(kFooterStyle.font());
    painter.setPen(AppPalette::of(this).textSecondary);
    drawCachedText(painter, rect(), Qt::AlignCenter, text());
}

void PlainLoadMoreFooter::changeEvent(QEvent* event) {
    // The text is translated while painting, so a repaint is enough for a new language.
    if (event->type() == QEvent::LanguageChange) update();
    QWidget::changeEvent(event);
}

LogListView::LogListView(PagedLoadableControllerBase& controller, std::function<QCoro::Task<>()> refresh,
                         std::function<QCoro::Task<>()> loadMore, Rows rows, Config config, QWidget* parent)
    : QWidget(parent),
      m_controller(controller),
      m_refreshAction(std::move(refresh)),
      m_rows(std::move(rows)),
      m_config(std::move(config)) {
    m_list = new LazyListView;
    m_list->setMaxRowWidth(kMaxRowWidth);
    m_list->setSpacing(kRowGap);
    m_list->setContentMargins(QMargins(16, 12, 16, 10));
    // The list gets three of the four callbacks; update stays here for onItemsChanged to call.
    m_list->setDelegate({m_rows.count, m_rows.heightFor, m_rows.build});
    m_refresh = new CooldownRefreshView(m_list, m_refreshAction);
    m_trigger = new LoadMoreTrigger(m_list, m_controller.pager(), std::move(loadMore));
    m_placeholder = new ListLoadingPlaceholder;
    // Error pages join the stack when they are needed. The empty state never does: it is set as
    // the list's footer, so it shows inside the refresh view.
    m_stack = new QStackedLayout(this);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_refresh);

    connect(&m_controller, &LoadableController::statusChanged, this, [this](PageState status) {
        // Tells a reload from a next page: the items that follow replace the rows, even if there
        // are more of them than before.
        if (status == PageState::loading) m_reloading = true;
        rebuild();
    });
    // At once, not on a later turn: the load-more trigger measures the list
    // right after a page arrived, so the rows must be in it by then.
    connect(&m_controller, &PagedLoadableControllerBase::itemsChanged, this, [this] { onItemsChanged(); });
    connect(&m_controller, &PagedLoadableControllerBase::loadingMoreChanged, this, [this] { rebuild(); });
    connect(&m_controller, &PagedLoadableControllerBase::hasMoreChanged, this, [this] { rebuild(); });
    rebuild();
}

ListLoadingPlaceholder* LogListView::placeholder() const {
    return m_body == Body::placeholder ? m_placeholder : nullptr;
}

LoadErrorView* LogListView::errorView() const {
    return m_body == Body::error ? m_error.data() : nullptr;
}

IllustratedEmptyState* LogListView::emptyState() const {
    // The cast holds because showBody() stores nothing but a PageEmptyHolder in this member.
    auto* holder = static_cast<PageEmptyHolder*>(m_emptyHolder.data());
    return m_body == Body::empty && holder ? holder->state() : nullptr;
}

QWidget* LogListView::footer() const {
    return m_body == Body::list ? m_footer.data() : nullptr;
}

QString LogListView::footerText() const {
    QWidget* shown = footer();
    if (auto* plain = qobject_cast<PlainLoadMoreFooter*>(shown)) return plain->text();
    if (auto* animated = qobject_cast<LoadMoreFooter*>(shown)) return animated->text();
    return {};
}

void LogListView::relayoutRows() {
    if (m_body == Body::list) m_list->relayout();
}

void LogListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // Rows may hold texts translated when they were built, so a new language needs a full
        // reload. The rebuild is queued and runs after this event has been handled.
        m_itemsDirty = true;
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
    QWidget::changeEvent(event);
}

void LogListView::onItemsChanged() {
    // With 20 rows shown, 40 items count as an appended page and keep the built rows. A drop to 15
    // items, or 40 items after a loading status, takes the full reload further down.
    const int count = m_rows.count();
    // A next page appends: the built rows stay, brought up to date.
    if (!m_reloading && !m_itemsDirty && m_body == Body::list && count >= m_shownCount && count > 0) {
        m_shownCount = count;
        if (m_rows.update)
            for (const int index : m_list->builtRows())
                if (QWidget* row = m_list->rowWidget(index)) m_rows.update(index, row);
        m_list->relayout();
        // Nothing is marked dirty and the body stays the list, so this does not reload the rows;
        // it brings the footer up to date.
        rebuild();
        return;
    }
    // The reload ends with its first items, so a later page can be appended again.
    m_reloading = false;
    m_itemsDirty = true;
    rebuild();
}

void LogListView::rebuild() {
    const bool empty = m_rows.count() == 0;
    // The status counts only while there are no rows: a reload or a failure with rows at hand
    // leaves the list on show.
    const PageState status = m_controller.status();
    if (status == PageState::loading && empty)
        showBody(Body::placeholder);
    else if (status == PageState::error && empty)
        showBody(Body::error);
    else
        showBody(empty ? Body::empty : Body::list);
    // Comes after showBody(), which may just have made a new footer that has no flags yet.
    if (auto* plain = qobject_cast<PlainLoadMoreFooter*>(m_footer.data()))
        plain->setFlags(m_controller.loadingMore(), m_controller.hasMore());
    else if (auto* animated = qobject_cast<LoadMoreFooter*>(m_footer.data()))
        animated->setFlags(m_controller.loadingMore(), m_controller.hasMore());
}

void LogListView::showBody(Body body) {
    // Compared before m_body changes. The dirty mark can be cleared even when the placeholder or
    // the error comes up, because going back to the list is a change of body and reloads it
    // anyway.
    const bool reloads = m_itemsDirty || body != m_body;
    m_itemsDirty = false;
    if (body == Body::error) {
        // rebuild() runs for several signals, so an error view already on show is kept rather than
        // made again.
        if (m_body == Body::error && m_error) return;
        if (m_errorHolder) {
            m_stack->removeWidget(m_errorHolder);
            // Deleted on a later turn, since the retry action inside the old view may be what led
            // here.
            m_errorHolder->deleteLater();
        }
        std::function<QCoro::Task<>()> retry = m_refreshAction;
        m_error = new LoadErrorView(m_controller.errorMessage(), [retry] { fireAndForget(retry()); });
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
    // The list has one footer place, shared by the load-more footer and the empty state, so a
    // change between these two bodies has to swap it.
    if (body == Body::list && (m_body != Body::list || !m_footer)) {
        if (m_config.plainFooter)
            m_footer = new PlainLoadMoreFooter(m_config.footerKeys);
        else
            m_footer = new LoadMoreFooter(m_config.footerKeys);
        m_list->setFooter(m_footer);
    } else if (body == Body::empty && (m_body != Body::empty || !m_emptyHolder)) {
        // Cleared so that rebuild() sets no flags on a footer that is no longer in use.
        m_footer = nullptr;
        m_emptyHolder =
            new PageEmptyHolder(this, kEmptyShare,
                                new IllustratedEmptyState(m_config.emptyIcon, appText(m_config.emptyTitleKey),
                                                          appText(m_config.emptySubtitleKey)));
        m_list->setFooter(m_emptyHolder);
    }
    m_body = body;
    m_stack->setCurrentWidget(m_refresh);
    // Comes last, when the footer is already in place. The count stored here is the one
    // onItemsChanged() compares the next page with.
    if (reloads) {
        m_shownCount = m_rows.count();
        m_list->reload();
    }
}

#include "moc_log_list_view.cpp"
