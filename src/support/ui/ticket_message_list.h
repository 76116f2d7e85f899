#pragma once

#include "support/ticket.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AppAnimation;
class LazyListView;
class ListLoadingPlaceholder;
class QStackedLayout;
class TicketMessageRow;

// The conversation's messages, in order, in a column at most 720 wide: the
// list placeholder while the first load runs with nothing to show, else
// the list, whose rows (TicketMessageRow) are built only while in view, so
// a long conversation costs a screenful of widgets; the rows are measured
// and built again only for other messages or another window width. Every
// new drawing (new messages, a change of the load flag) scrolls to the end
// two frames later; scrollToEndAfterFrame scrolls after the next frame (260 ms,
// ease-out), also when the user had scrolled up.
class TicketMessageList : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 720;
    static constexpr std::chrono::milliseconds kScrollDuration{260};

    explicit TicketMessageList(QWidget* parent = nullptr);

    void setMessages(const QList<TicketMessage>& messages, bool busy);
    const QList<TicketMessage>& messages() const { return m_messages; }
    LazyListView* list() const { return m_list; }
    // Null unless the placeholder shows.
    ListLoadingPlaceholder* placeholder() const;
    QList<TicketMessageRow*> builtRows() const;
    bool isScrolling() const;

    // After the next frame, when the list is laid out, animates it to its end.
    void scrollToEndAfterFrame();
    // The callback form: runs scrollToEndAfterFrame once the current frame is drawn.
    void scheduleScrollToEnd();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scrollToEnd();
    int windowWidth() const;

    QList<TicketMessage> m_messages;
    bool m_busy = false;
    QStackedLayout* m_stack;
    ListLoadingPlaceholder* m_placeholder;
    LazyListView* m_list;
    AppAnimation* m_scroll;
    int m_scrollFrom = 0;
    int m_measuredWindowWidth = -1;
};
