/*
 * Shows the ticket list, its loading placeholder or its empty state, and starts new tickets. The
 * tickets service holds the data: its signals lead to rebuild(), which picks the body, and
 * showBody() then switches the stack, swaps the list's footer and reloads the rows if needed. The
 * list gets its row count, heights and cards through a delegate that reads straight from the
 * service. When row content changes, m_itemsDirty must be set before rebuild(), or an unchanged
 * body keeps its old rows.
 */
#include "support/ui/ticket_list_view.h"

#include "connection/ui/settings_page_scaffold.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/in_flight_guard.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/lazy_list_view.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/load_more_trigger.h"
#include "core/ui/kit/page_empty_holder.h"
#include "core/ui/kit/primary_button.h"
#include "home/open_named_route.h"
#include "support/ticket_list_controller.h"
#include "support/tickets_service.h"
#include "support/ui/new_ticket_view.h"
#include "support/ui/ticket_card.h"
#include "support/ui/ticket_icons.h"
#include "support/ui/ticket_list_footer.h"

#include <QEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

TicketListView::TicketListView(TicketListController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_tickets(controller.tickets()) {
    setObjectName(QStringLiteral("TicketListView"));
    m_list = new LazyListView;
    m_list->setMaxRowWidth(kMaxRowWidth);
    m_list->setSpacing(kRowGap);
    m_list->setContentMargins(QMargins(16, 8, 16, 24));
    // The data callbacks below hold the service itself rather than the view, so the service has to
    // outlive them.
    TicketsService* tickets = &m_tickets;
    m_list->setDelegate({
        [tickets] { return static_cast<int>(tickets->tickets().size()); },
        [tickets](int index, int width) {
            const Ticket& ticket = tickets->tickets().at(index);
            // Uses the same ticket and unread flag as buildCard; if the two differed, a card would
            // not fit the row reserved for it.
            return TicketCard::heightFor(ticket, tickets->hasUnreadReply(ticket), width);
        },
        [this](int index) { return buildCard(index); },
    });
    m_refresh = new CooldownRefreshView(m_list, [tickets] { return tickets->refresh(); });
    // The whole refresh holds next pages off, its retry's wait included.
    m_trigger = new LoadMoreTrigger(
        m_list, m_tickets.pager(), [tickets] { return tickets->loadMore(); }, LoadMoreTrigger::kEndDistance,
        [tickets] { return tickets->loading(); });

    m_placeholder = new ListLoadingPlaceholder;
    auto* body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_refresh);
    m_scaffold = new SettingsPageScaffold(body, this);
    m_scaffold->setTitleKey(QStringLiteral("profile.tickets"));
    m_add = new IconBadgeButton(
        TicketIcons::add,
        [this] {
            QPointer<TicketListView> self(this);
            runOncePerFrame([self] {
                // Tested when the guarded call runs, so nothing happens if the view is gone by
                // then.
                if (self) fireAndForget(self->startNewTicket());
            });
        },
        [] { return appText(QStringLiteral("tickets.new")); });
    m_add->setObjectName(QStringLiteral("TicketListAddButton"));
    m_scaffold->addAction(m_add);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    // At once, not on a later turn: the load-more trigger measures the list
    // right after a page arrived, so the cards must be in it by then.
    connect(&m_tickets, &TicketsService::ticketsChanged, this, [this] {
        m_itemsDirty = true;
        rebuild();
    });
    // A new mark changes a card's badge and with it its height.
    connect(&m_tickets, &TicketsService::seenVersionChanged, this, [this] {
        m_itemsDirty = true;
        rebuild();
    });
    // The trigger's hold: a refresh starts the list over.
    connect(&m_tickets, &TicketsService::loadingChanged, this, [this](bool loading) {
        // The body and footer are brought up to date first, so the trigger is told about a list
        // that already matches the service.
        rebuild();
        if (loading)
            m_trigger->noteReloadStarted();
        else
            m_trigger->noteListChanged();
    });
    // Paging flags only concern the footer, so the rows are not marked dirty here and stay as
    // built while the body is unchanged.
    connect(&m_tickets, &TicketsService::loadingMoreChanged, this, [this] { rebuild(); });
    connect(&m_tickets, &TicketsService::hasMoreChanged, this, [this] { rebuild(); });
    rebuild();
}

// Null unless the placeholder is the body now shown, even though the widget is kept between uses;
// emptyState() and footer() follow the same rule.
ListLoadingPlaceholder* TicketListView::placeholder() const {
    return m_body == Body::placeholder ? m_placeholder.data() : nullptr;
}

IllustratedEmptyState* TicketListView::emptyState() const {
    auto* holder = static_cast<PageEmptyHolder*>(m_emptyHolder.data());
    return m_body == Body::empty && holder ? holder->state() : nullptr;
}

TicketListFooter* TicketListView::footer() const {
    return m_body == Body::list ? m_footer.data() : nullptr;
}

// Covers only the rows the lazy list has built at the moment, not all tickets.
QList<TicketCard*> TicketListView::builtCards() const {
    QList<TicketCard*> cards;
    if (m_body != Body::list) return cards;
    for (const int index : m_list->builtRows())
        if (auto* card = qobject_cast<TicketCard*>(m_list->rowWidget(index))) cards.append(card);
    return cards;
}

void TicketListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // Without the mark the body would be unchanged and the cards would not be built again. The
        // rebuild is queued, so several requests in one turn lead to a single run.
        m_itemsDirty = true;
        scheduleRebuild();
    }
    QWidget::changeEvent(event);
}

void TicketListView::scheduleRebuild() {
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void TicketListView::rebuild() {
    // Cleared first, so that a request made from here on is queued anew. When a direct rebuild
    // overtakes a queued one, the later run finds clean rows and reloads only if something changed
    // in between.
    m_rebuildPending = false;
    // One open ticket at a time is the rule, so the add button is hidden while there is one.
    m_add->setVisible(!m_tickets.firstOpenTicket());
    const bool empty = m_tickets.tickets().isEmpty();
    // A refresh with tickets on hand keeps the list visible; the placeholder is for loading with
    // nothing to show yet.
    if (m_tickets.loading() && empty)
        showBody(Body::placeholder);
    else
        showBody(empty ? Body::empty : Body::list);
    if (m_footer) m_footer->setFlags(m_tickets.loadingMore(), m_tickets.hasMore());
}

void TicketListView::showBody(Body body) {
    // Worked out before the flag and m_body are overwritten. The placeholder branch may drop the
    // flag, because leaving the placeholder changes the body and that reloads the rows anyway.
    const bool reloads = m_itemsDirty || body != m_body;
    m_itemsDirty = false;
    if (body == Body::placeholder) {
        m_stack->setCurrentWidget(m_placeholder);
        m_body = body;
        return;
    }
    // A fresh footer is made only on entering the list body or when the old one is gone; otherwise
    // the same widget stays and rebuild() just updates its flags.
    if (body == Body::list && (m_body != Body::list || !m_footer)) {
        m_footer = new TicketListFooter;
        m_list->setFooter(m_footer);
    } else if (body == Body::empty && (m_body != Body::empty || !m_emptyHolder)) {
        m_footer = nullptr;
        QPointer<TicketListView> self(this);
        auto* action = new PrimaryButton(appText(QStringLiteral("tickets.new")), [self] {
            runOncePerFrame([self] {
                if (self) fireAndForget(self->startNewTicket());
            });
        });
        action->setIcon(TicketIcons::add);
        m_emptyHolder = new PageEmptyHolder(
            this, kEmptyShare,
            new IllustratedEmptyState(TicketIcons::supportAgent, appText(QStringLiteral("tickets.empty.title")),
                                      appText(QStringLiteral("tickets.empty.subtitle")), action));
        // The empty state takes the footer slot of a list without rows, so it stays inside the
        // refresh view and an empty list can still be refreshed.
        m_list->setFooter(m_emptyHolder);
    }
    m_body = body;
    m_stack->setCurrentWidget(m_refresh);
    if (reloads) m_list->reload();
}

QWidget* TicketListView::buildCard(int index) {
    const Ticket& ticket = m_tickets.tickets().at(index);
    // Copied out for the tap handler, because the reference into the ticket list may no longer be
    // valid by the time the card is tapped.
    const qint64 id = ticket.id;
    return new TicketCard(ticket, m_tickets.hasUnreadReply(ticket), [this, id] { openTicket(id); });
}

// The id goes into the path in decimal, as the chat page expects it: ticket 42 opens
// "/tickets/chat/42".
void TicketListView::openTicket(qint64 id) {
    openNamedRoute(QStringLiteral("/tickets/chat/") + QString::number(id));
}

QCoro::Task<> TicketListView::startNewTicket() {
    return runNewTicket(QPointer<TicketListView>(this));
}

QCoro::Task<> TicketListView::runNewTicket(QPointer<TicketListView> self) {
    // Hiding the add button does not cover every way in: the empty state has its own button, and
    // startNewTicket can be called directly. self is used unchecked here, so it must be alive at
    // the call.
    if (self->m_tickets.firstOpenTicket()) {
        AppToast::info(appText(QStringLiteral("tickets.oneOpenOnly")));
        co_return;
    }
    QCoro::Task<std::optional<bool>> showing =
        showAppSheet<bool>(new NewTicketView(self->m_controller), appText(QStringLiteral("tickets.new")));
    // Nothing touches self after this await, so the view may go away while the sheet is open.
    co_await showing;
}

// Returns nullptr unless both the service and the controller are registered. The view is made
// without a parent, so the caller has to take it over.
QWidget* createTicketListView() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<TicketsService>() || !registry.isRegistered<TicketListController>()) return nullptr;
    return new TicketListView(registry.get<TicketListController>());
}

#include "moc_ticket_list_view.cpp"
