/*
 * Lays out a long list from heights alone and keeps widgets just for the rows in view. A full pass
 * runs in a fixed order: measure fills the tables of tops and heights, updateRange turns the total
 * into a scroll range, and realize builds, drops and places widgets for the scroll position.
 * Changes to the delegate or the spacing run the whole pass again, a footer change skips the row
 * heights, and scrolling needs realize alone. Tops are in content coordinates; place subtracts the
 * scroll value to get viewport coordinates.
 */
#include "core/ui/kit/lazy_list_view.h"

#include "core/ui/kit/app_scroll_bar.h"
#include "core/ui/kit/preferred_height.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int kWheelStep = 20;

// The height a widget asks for at `width`, within its minimum and maximum.
int heightOf(QWidget* widget, int width) {
    if (!widget) return 0;
    const int hint = preferredHeightAt(widget, width);
    // std::clamp needs an upper bound that is not below the lower one, hence the inner max; the
    // minimum wins if the two conflict.
    return std::clamp(hint, widget->minimumHeight(), std::max(widget->minimumHeight(), widget->maximumHeight()));
}
}  // namespace

LazyListView::LazyListView(QWidget* parent) : QAbstractScrollArea(parent) {
    AppScrollBar::install(this);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setSingleStep(kWheelStep);
}

void LazyListView::setDelegate(Delegate delegate) {
    m_delegate = std::move(delegate);
    reload();
}

void LazyListView::setFooter(QWidget* footer) {
    // Setting the same footer again must stop here, or the widget being set would be scheduled for
    // deletion below.
    if (m_footer == footer) return;
    if (m_footer) m_footer->deleteLater();
    m_footer = footer;
    if (m_footer) {
        m_footer->setParent(viewport());
        m_footer->show();
    }
    refreshFooter();
}

void LazyListView::setMaxRowWidth(int width) {
    m_maxRowWidth = width;
    reload();
}

void LazyListView::setSpacing(int spacing) {
    m_spacing = spacing;
    reload();
}

void LazyListView::setContentMargins(const QMargins& margins) {
    m_margins = margins;
    reload();
}

int LazyListView::rowWidth() const {
    const int available = std::max(0, viewport()->width() - m_margins.left() - m_margins.right());
    return m_maxRowWidth > 0 ? std::min(available, m_maxRowWidth) : available;
}

int LazyListView::rowLeft() const {
    const int available = std::max(0, viewport()->width() - m_margins.left() - m_margins.right());
    // Centres the rows in what the margins leave. With a 600 px viewport, side margins of 16 and a
    // maximum of 400, 568 px are available, the row is 400 wide and its left edge is 16 + 84 =
    // 100.
    return m_margins.left() + (available - rowWidth()) / 2;
}

QWidget* LazyListView::rowWidget(int index) const {
    return m_built.value(index);
}

QList<int> LazyListView::builtRows() const {
    QList<int> rows = m_built.keys();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void LazyListView::reload() {
    for (const QPointer<QWidget>& row : std::as_const(m_built)) {
        if (!row) continue;
        // deleteLater acts once control is back in the event loop, which lets a row trigger a
        // reload from its own handler. Hiding it now keeps it from showing beside its replacement
        // until then.
        row->hide();
        row->deleteLater();
    }
    m_built.clear();
    measure();
    updateRange();
    realize();
}

void LazyListView::relayout() {
    const int count = m_delegate.count ? m_delegate.count() : 0;
    for (auto it = m_built.begin(); it != m_built.end();) {
        // Rows past the new end go here; entries whose widget has already been destroyed are left
        // for realize to clear.
        if (it.key() < count || !it.value()) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = m_built.erase(it);
    }
    measure();
    updateRange();
    realize();
}

void LazyListView::refreshFooter() {
    measureFooter();
    updateRange();
    realize();
}

void LazyListView::scrollToRow(int index) {
    if (index < 0 || index >= rowCount()) return;
    // The bar limits the value to its range, so a row near the end may stop below the top of the
    // view. A changed value comes back through scrollContentsBy, which builds the rows.
    verticalScrollBar()->setValue(m_tops[index]);
}

// Tops and heights of every row at the current width, then the footer's.
void LazyListView::measure() {
    const int width = rowWidth();
    const int count = m_delegate.count ? std::max(0, m_delegate.count()) : 0;
    m_tops.resize(count);
    m_heights.resize(count);
    int y = m_margins.top();
    for (int i = 0; i < count; ++i) {
        // The gap goes between rows, not before the first. With a top margin of 8, spacing 10 and
        // heights 50 and 70, the tops are 8 and 68 and the rows end at 138.
        if (i > 0) y += m_spacing;
        m_tops[i] = y;
        // Negative heights count as 0, so they cannot make the tops run backwards; realize does a
        // binary search over them.
        m_heights[i] = m_delegate.heightFor ? std::max(0, m_delegate.heightFor(i, width)) : 0;
        y += m_heights[i];
    }
    m_rowsBottom = y;
    // Remembered so that a resize that changes just the height does not ask the delegate for every
    // row height again.
    m_measuredWidth = viewport()->width();
    measureFooter();
}

// The footer may depend on the view's height as well; only it is measured again.
void LazyListView::measureFooter() {
    int y = m_rowsBottom;
    m_footerHeight = heightOf(m_footer, rowWidth());
    // Without rows the footer starts right at the top margin. In the example above, a 30 px footer
    // sits at 148, and a bottom margin of 8 makes the content 186 px high.
    if (m_footer && !m_tops.isEmpty()) y += m_spacing;
    m_footerTop = y;
    m_contentHeight = y + m_footerHeight + m_margins.bottom();
}

void LazyListView::updateRange() {
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setPageStep(std::max(1, page));
    // Content that fits gives a range of 0. Shrinking the range can lower the scroll value and so
    // call realize from within this line, which is why the tables must be measured first. Callers
    // still call realize afterwards, since the value may not have moved.
    bar->setRange(0, std::max(0, m_contentHeight - page));
}

void LazyListView::place(QWidget* widget, int top, int height) {
    widget->setGeometry(rowLeft(), top - verticalScrollBar()->value(), rowWidth(), height);
}

// Builds the rows that reach into the view, removes the others, and puts
// every built row and the footer at its place for the scroll position.
void LazyListView::realize() {
    const int from = verticalScrollBar()->value();
    const int to = from + viewport()->height();
    // The first row that ends below the view's top.
    int first = 0;
    {
        // Finds the first top beyond the scroll position and steps back one, to the row that may
        // still reach into the view. With tops 8 and 68 and a position of 60 this gives row 0; it
        // ends at 58, so the check below moves on to row 1. The max covers an empty list and a
        // position above the first row.
        auto found = std::upper_bound(m_tops.cbegin(), m_tops.cend(), from);
        first = std::max(0, static_cast<int>(found - m_tops.cbegin()) - 1);
    }
    int last = first;
    while (last < rowCount() && m_tops[last] < to) ++last;
    // Rows [first, last) may be visible; the first one only when it ends below the top.
    if (first < rowCount() && m_tops[first] + m_heights[first] <= from) ++first;

    bool changed = false;
    for (auto it = m_built.begin(); it != m_built.end();) {
        // A row in range whose widget was destroyed elsewhere is dropped as well, so the loop
        // below builds it anew.
        if (it.key() >= first && it.key() < last && it.value()) {
            ++it;
            continue;
        }
        if (it.value()) {
            it.value()->hide();
            it.value()->deleteLater();
        }
        it = m_built.erase(it);
        changed = true;
    }
    for (int i = first; i < last; ++i) {
        // The slot is a reference into the hash, so build must not call back into anything that
        // changes the built rows, such as reload.
        QPointer<QWidget>& slot = m_built[i];
        if (!slot && m_delegate.build) {
            slot = m_delegate.build(i);
            if (slot) {
                slot->setParent(viewport());
                changed = true;
            }
        }
        if (!slot) continue;
        // Setting the parent leaves a widget hidden, so it gets its place first and does not
        // appear at a wrong position.
        place(slot, m_tops[i], m_heights[i]);
        slot->show();
    }
    if (m_footer) place(m_footer, m_footerTop, m_footerHeight);
    // Sent last, when the built rows are complete and placed, so a receiver can query them.
    if (changed) emit rowsRealized();
}

void LazyListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (viewport()->width() != m_measuredWidth) {
        measure();
    } else {
        measureFooter();
    }
    updateRange();
    realize();
}

void LazyListView::scrollContentsBy(int, int) {
    // The scroll deltas are not needed, because realize places everything from the bar's absolute
    // value.
    realize();
}

bool LazyListView::viewportEvent(QEvent* event) {
    // The footer asks for a new height when its state changes (rows keep theirs).
    if (event->type() == QEvent::LayoutRequest && m_footer && heightOf(m_footer, rowWidth()) != m_footerHeight)
        refreshFooter();
    return QAbstractScrollArea::viewportEvent(event);
}

#include "moc_lazy_list_view.cpp"
