/*
 * Lays out a ticket's conversation and keeps its end in view. setMessages picks the page of the
 * stack and reloads the list when the messages, the window's width or the page shown have changed,
 * then queues a scroll. The list pulls the row count, heights and widgets through its delegate,
 * which reads m_messages at call time, so a change to the messages has to be followed by a reload.
 * The scroll passes through two post-frame callbacks before an animation moves the bar.
 */
#include "support/ui/ticket_message_list.h"

#include "core/frame_scheduler.h"
#include "core/ui/kit/lazy_list_view.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/paint/app_animation.h"
#include "support/ticket_message_runs.h"
#include "support/ui/ticket_message_row.h"

#include <QEvent>
#include <QScrollBar>
#include <QStackedLayout>

#include <cmath>

TicketMessageList::TicketMessageList(QWidget* parent)
    : QWidget(parent),
      m_stack(new QStackedLayout(this)),
      m_placeholder(new ListLoadingPlaceholder),
      m_list(new LazyListView),
      m_scroll(new AppAnimation(kScrollDuration, easeOutCurve(), this)) {
    setObjectName(QStringLiteral("TicketMessageList"));
    m_list->setMaxRowWidth(kMaxWidth);
    m_list->setContentMargins(QMargins(16, 12, 16, 16));
    // Height and widget come from the same message, run item, first flag and window width, so the
    // height reserved for a row is the one it draws at. Other inputs in one of the callbacks would
    // leave gaps or cut bubbles.
    m_list->setDelegate({
        [this] { return static_cast<int>(m_messages.size()); },
        [this](int index, int width) {
            return TicketMessageRow::heightFor(m_messages.at(index), ticketMessageItem(m_messages, index), index == 0,
                                               width, windowWidth());
        },
        [this](int index) -> QWidget* {
            return new TicketMessageRow(m_messages.at(index), ticketMessageItem(m_messages, index), index == 0,
                                        windowWidth());
        },
    });
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_list);
    m_stack->setCurrentWidget(m_list);
    connect(m_scroll, &AppAnimation::valueChanged, this, [this](double t) {
        QScrollBar* bar = m_list->verticalScrollBar();
        // The maximum is read on each tick, so the target follows a range that changes during the
        // scroll. From 100 with a maximum of 500, t = 0.5 gives 300; with the maximum grown to 700
        // it gives 400.
        bar->setValue(static_cast<int>(std::lround(m_scrollFrom + (bar->maximum() - m_scrollFrom) * t)));
    });
}

void TicketMessageList::setMessages(const QList<TicketMessage>& messages, bool busy) {
    // The same messages at the same width measure the same: a change of the
    // load flag alone, or a load that brought nothing new, keeps the rows
    // (measuring a long conversation is the costly part of a load).
    const bool shown = m_stack->currentWidget() == m_list && m_measuredWindowWidth == windowWidth();
    // Compared before m_messages is overwritten. The measured width starts at -1, so the first
    // call cannot count as unchanged.
    const bool same = shown && messages == m_messages;
    m_messages = messages;
    m_busy = busy;
    if (busy && messages.isEmpty()) {
        m_stack->setCurrentWidget(m_placeholder);
    } else if (!same) {
        m_stack->setCurrentWidget(m_list);
        m_measuredWindowWidth = windowWidth();
        m_list->reload();
    }
    scheduleScrollToEnd();
}

ListLoadingPlaceholder* TicketMessageList::placeholder() const {
    return m_stack->currentWidget() == m_placeholder ? m_placeholder : nullptr;
}

QList<TicketMessageRow*> TicketMessageList::builtRows() const {
    QList<TicketMessageRow*> rows;
    for (const int index : m_list->builtRows())
        if (auto* row = qobject_cast<TicketMessageRow*>(m_list->rowWidget(index))) rows.append(row);
    return rows;
}

bool TicketMessageList::isScrolling() const {
    return m_scroll->isAnimating();
}

int TicketMessageList::windowWidth() const {
    const QWidget* top = window();
    return top ? top->width() : width();
}

void TicketMessageList::scheduleScrollToEnd() {
    QPointer<TicketMessageList> self(this);
    // The widget may be gone by the time the frame ends, hence the guarded pointer instead of
    // this.
    FrameScheduler::instance().addPostFrameCallback([self] {
        if (self) self->scrollToEndAfterFrame();
    });
}

void TicketMessageList::scrollToEndAfterFrame() {
    QPointer<TicketMessageList> self(this);
    FrameScheduler::instance().addPostFrameCallback([self] {
        if (self) self->scrollToEnd();
    });
}

void TicketMessageList::scrollToEnd() {
    // Only a list that is shown and laid out has an end to go to.
    if (m_stack->currentWidget() != m_list || !m_list->isVisible() || m_list->viewport()->width() <= 0) return;
    m_scrollFrom = m_list->verticalScrollBar()->value();
    // An earlier run leaves the value at 1, so it goes back to 0 first. m_scrollFrom is taken
    // before that, so 0 maps to where the bar stands now.
    m_scroll->setValue(0);
    m_scroll->animateTo(1);
}

void TicketMessageList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bubbles' widths follow the window's.
    if (windowWidth() != m_measuredWindowWidth && m_stack->currentWidget() == m_list) {
        m_measuredWindowWidth = windowWidth();
        m_list->reload();
    }
}

void TicketMessageList::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) m_list->reload();
    QWidget::changeEvent(event);
}

#include "moc_ticket_message_list.cpp"
