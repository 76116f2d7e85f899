/*
 * Places a tab rail beside a page stack over a painted background and forwards item and selection
 * changes to the rail. Setting the current index does not touch the page stack, so switching pages
 * is left to the owner.
 */
#include "core/ui/frame/shell_scaffold.h"

#include "core/ui/frame/shell_tab_rail.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/background_surface.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

ShellScaffold::ShellScaffold(QList<TabItem> items, int currentIndex, std::function<void(int)> onSelect,
                             QWidget* pageStack, QWidget* parent)
    : QWidget(parent),
      m_rail(new ShellTabRail(std::move(items), currentIndex, std::move(onSelect))),
      m_pageStack(pageStack) {
    BackgroundSurface::install(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* railColumn = new QVBoxLayout;
    // The bottom margin shifts the centre up: in a height of 612 the rail is centred on 300, not
    // 306.
    railColumn->setContentsMargins(kRailMargin, 0, 0, kRailMargin);
    railColumn->addWidget(m_rail, 0, Qt::AlignCenter);
    row->addLayout(railColumn);
    if (pageStack)
        row->addWidget(pageStack, 1);
    else
        row->addStretch(1);
}

void ShellScaffold::setItems(QList<TabItem> items) {
    m_rail->setItems(std::move(items));
}

void ShellScaffold::setCurrentIndex(int index) {
    m_rail->setCurrentIndex(index);
}

void ShellScaffold::paintEvent(QPaintEvent*) {
    BackgroundSurface::paint(this);
}

#include "moc_shell_scaffold.cpp"
