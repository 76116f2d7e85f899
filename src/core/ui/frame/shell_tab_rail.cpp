/*
 * Draws a vertical pill and keeps one child view per tab item inside it. setItems reuses, adds or
 * deletes views to match the list, and setCurrentIndex passes the selection on to them. A tap only
 * reports its index through the stored callback; the highlight moves when setCurrentIndex is
 * called. sizeHint and layoutEntries add up the same paddings and margins, so they have to change
 * together.
 */
#include "core/ui/frame/shell_tab_rail.h"

#include "core/ui/kit/app_palette.h"

#include <QPainter>

ShellTabRail::ShellTabRail(QList<TabItem> items, int currentIndex, std::function<void(int)> onSelect, QWidget* parent)
    : QWidget(parent), m_current(currentIndex), m_onSelect(std::move(onSelect)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setItems(std::move(items));
}

void ShellTabRail::setItems(QList<TabItem> items) {
    m_items = std::move(items);
    while (m_entries.size() > m_items.size()) delete m_entries.takeLast();
    for (int i = 0; i < m_items.size(); ++i) {
        // Views are dropped from the end only, so a kept view stays at index i and the i captured
        // by its tap handler remains right.
        if (i < m_entries.size()) {
            m_entries[i]->setItem(m_items[i]);
            m_entries[i]->setSelected(i == m_current);
            continue;
        }
        auto* entry = new TabItemView(
            m_items[i], i == m_current,
            [this, i] {
                // A copy: the callback may rebuild the rail.
                const std::function<void(int)> select = m_onSelect;
                if (select) select(i);
            },
            this);
        // A child added to a parent that is already visible stays hidden until shown.
        entry->show();
        m_entries.append(entry);
    }
    layoutEntries();
    updateGeometry();
}

void ShellTabRail::setCurrentIndex(int index) {
    m_current = index;
    for (int i = 0; i < m_entries.size(); ++i) m_entries[i]->setSelected(i == index);
}

QSize ShellTabRail::sizeHint() const {
    int width = 0;
    // Two entries of 52x50 give a height of 20 + 2 * (3 + 50 + 3) = 132 and a width of 52 + 12 =
    // 64.
    int height = 2 * kVerticalPadding;
    for (const TabItemView* entry : m_entries) {
        const QSize hint = entry->sizeHint();
        width = std::max(width, hint.width());
        height += kEntryMargin + hint.height() + kEntryMargin;
    }
    return QSize(width + 2 * kSidePadding, height);
}

void ShellTabRail::layoutEntries() {
    int y = kVerticalPadding;
    for (TabItemView* entry : m_entries) {
        const QSize hint = entry->sizeHint();
        y += kEntryMargin;
        entry->setGeometry((width() - hint.width()) / 2, y, hint.width(), hint.height());
        y += hint.height() + kEntryMargin;
    }
}

void ShellTabRail::resizeEvent(QResizeEvent*) {
    layoutEntries();
}

void ShellTabRail::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so insetting by half its width, 0.4, keeps the whole
    // border inside the widget.
    const qreal half = kBorderWidth / 2;
    const QRectF pill = QRectF(rect()).adjusted(half, half, -half, -half);
    // A corner radius of 999: as round as the box allows.
    const qreal radius = std::min(pill.width(), pill.height()) / 2;
    painter.setBrush(palette.surface);
    painter.setPen(QPen(palette.brandTint, kBorderWidth));
    painter.drawRoundedRect(pill, radius, radius);
}

#include "moc_shell_tab_rail.cpp"
