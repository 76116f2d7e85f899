#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QPointer>

#include <functional>

// A vertical list that builds only the rows it shows: rows scrolled out of
// the view are deleted and built again when they come back, so a long list
// costs no more than a screenful. Each row's height comes from the
// delegate for the row's width (no row has to exist to know it), so the
// scroll range is exact. Rows are centred at most `maxRowWidth` wide, with
// a gap between them; an optional footer stays the last entry. Scrolling
// goes through the area's vertical bar (the kit's), so wheel, keys and the
// pull-to-refresh wrapper work as on every other scrolling area.
class LazyListView : public QAbstractScrollArea {
    Q_OBJECT

public:
    struct Delegate {
        std::function<int()> count;
        // The height of row `index` at `width`.
        std::function<int(int index, int width)> heightFor;
        // A new widget for row `index`; the view takes it over.
        std::function<QWidget*(int index)> build;
    };

    explicit LazyListView(QWidget* parent = nullptr);

    void setDelegate(Delegate delegate);
    // The list's last entry, laid out at the rows' width; the view takes it over.
    void setFooter(QWidget* footer);
    QWidget* footer() const { return m_footer; }
    void setMaxRowWidth(int width);
    void setSpacing(int spacing);
    // Around the rows and the footer.
    void setContentMargins(const QMargins& margins);

    // Forgets every row (count and heights may have changed) and builds
    // those in view again. The scroll position stays where it can.
    void reload();
    // Heights (or the count) changed but the built rows still show their
    // rows: measures again and moves them, building only rows that came
    // into view. Cheaper than reload for appended rows and animated heights.
    void relayout();
    // The footer's height may have changed (it may follow the view's height too).
    void refreshFooter();

    int rowCount() const { return static_cast<int>(m_tops.size()); }
    // Top of row `index` in content coordinates.
    int rowTop(int index) const { return m_tops.value(index); }
    int rowHeight(int index) const { return m_heights.value(index); }
    int contentHeight() const { return m_contentHeight; }
    int rowWidth() const;
    // The built row, or nullptr while it is out of view.
    QWidget* rowWidget(int index) const;
    // Indices of the rows that exist now, in order.
    QList<int> builtRows() const;
    // Scrolls so that row `index` starts at the top of the view (as far as the range allows).
    void scrollToRow(int index);

signals:
    // Rows were built or removed.
    void rowsRealized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void measure();
    void measureFooter();
    void updateRange();
    void realize();
    void place(QWidget* widget, int top, int height);
    int rowLeft() const;

    Delegate m_delegate;
    QPointer<QWidget> m_footer;
    int m_maxRowWidth = 0;
    int m_spacing = 0;
    QMargins m_margins;
    QList<int> m_tops;
    QList<int> m_heights;
    int m_rowsBottom = 0;
    int m_footerTop = 0;
    int m_footerHeight = 0;
    int m_contentHeight = 0;
    int m_measuredWidth = -1;
    QHash<int, QPointer<QWidget>> m_built;
};
