/*
 * Wraps each page in a FadeInPage child and keeps just the one at m_index visible. setIndex
 * changes the index and swaps the pages, while resizeEvent sizes hidden pages too. An index
 * outside the list is allowed and shows no page.
 */
#include "home/ui/tab_page_stack.h"

#include "home/ui/fade_in_page.h"

TabPageStack::TabPageStack(QList<QWidget*> pages, int index, QWidget* parent) : QWidget(parent), m_index(index) {
    for (int i = 0; i < pages.size(); ++i) {
        auto* page = new FadeInPage(pages[i], this);
        page->setVisible(i == index);
        m_pages.append(page);
    }
    if (FadeInPage* current = currentPage()) current->raise();
}

FadeInPage* TabPageStack::pageAt(int index) const {
    return index >= 0 && index < m_pages.size() ? m_pages[index] : nullptr;
}

void TabPageStack::setIndex(int index) {
    if (index == m_index) return;
    // Read before m_index changes, since currentPage looks the page up by it.
    FadeInPage* previous = currentPage();
    m_index = index;
    FadeInPage* next = currentPage();
    if (next) {
        next->setGeometry(rect());
        next->replay();
        next->show();
        next->raise();
    }
    if (previous) previous->hide();
}

void TabPageStack::resizeEvent(QResizeEvent*) {
    for (FadeInPage* page : std::as_const(m_pages)) page->setGeometry(rect());
}

#include "moc_tab_page_stack.cpp"
