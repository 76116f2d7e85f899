#pragma once

#include <QList>
#include <QWidget>

class FadeInPage;

// The tab shell's pages, one per tab in tab order, filling the page area
// (clipped to it). The pages live as long as the stack, so each keeps its
// scroll position and state across tab changes: the current one is shown
// on top and the others are hidden widgets, which neither paint nor take
// input. Selecting another tab replays the new page's fade-in; selecting
// the current one changes nothing.
class TabPageStack : public QWidget {
    Q_OBJECT

public:
    // Takes the pages as its children.
    TabPageStack(QList<QWidget*> pages, int index, QWidget* parent = nullptr);

    int index() const { return m_index; }
    void setIndex(int index);
    int count() const { return static_cast<int>(m_pages.size()); }
    FadeInPage* pageAt(int index) const;
    FadeInPage* currentPage() const { return pageAt(m_index); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<FadeInPage*> m_pages;
    int m_index;
};
