#pragma once

#include "core/ui/frame/tab_item_view.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class ShellTabRail;

// The main shell's layout below the title strip: a surface in `background`
// holding one row, the tab rail (centred, with 12 px free on its left and
// below it) and the page stack taking the remaining width and height.
class ShellScaffold : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRailMargin = 12;

    ShellScaffold(QList<TabItem> items, int currentIndex, std::function<void(int)> onSelect, QWidget* pageStack,
                  QWidget* parent = nullptr);

    ShellTabRail* tabRail() const { return m_rail; }
    QWidget* pageStack() const { return m_pageStack; }
    void setItems(QList<TabItem> items);
    void setCurrentIndex(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShellTabRail* m_rail;
    QPointer<QWidget> m_pageStack;
};
