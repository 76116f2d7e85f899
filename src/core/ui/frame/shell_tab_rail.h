#pragma once

#include "core/ui/frame/tab_item_view.h"

#include <QList>
#include <QWidget>

#include <functional>

// The floating vertical tab rail of the main shell: a pill in `surface`
// bordered 0.8 wide in `brandTint`, one entry per tab item, the current one
// selected; tapping entry i calls on select with i.
class ShellTabRail : public QWidget {
    Q_OBJECT

public:
    static constexpr int kVerticalPadding = 10;
    static constexpr int kSidePadding = 6;
    static constexpr int kEntryMargin = 3;
    static constexpr qreal kBorderWidth = 0.8;

    ShellTabRail(QList<TabItem> items, int currentIndex, std::function<void(int)> onSelect, QWidget* parent = nullptr);

    void setItems(QList<TabItem> items);
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    const QList<TabItemView*>& entries() const { return m_entries; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutEntries();

    QList<TabItem> m_items;
    int m_current;
    std::function<void(int)> m_onSelect;
    QList<TabItemView*> m_entries;
};
