/*
 * Joins a ticket's chat controller to the widgets of the conversation: header, message list,
 * bottom bar and resolve button. The controller's signals run followTicket() and followMessages(),
 * which push its current state into the widgets; replies and the closing go the other way, as
 * coroutines of the controller. Those may still be running when the view or the controller is
 * gone, so the code around them holds QPointers and checks them after a wait before using them.
 */
#include "support/ui/ticket_chat_view.h"

#include "connection/ui/settings_page_scaffold.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/in_flight_guard.h"
#include "core/service_registry.h"
#include "core/ui/frame/app_router.h"
#include "core/ui/kit/app_dialog.h"
#include "support/ticket_chat_controller.h"
#include "support/tickets_service.h"
#include "support/ui/ticket_bottom_bar.h"
#include "support/ui/ticket_chat_header.h"
#include "support/ui/ticket_closed_bar.h"
#include "support/ui/ticket_composer.h"
#include "support/ui/ticket_message_list.h"
#include "support/ui/ticket_resolve_button.h"

#include <QVBoxLayout>

TicketChatView::TicketChatView(TicketChatController& controller, const QVariant& idParameter, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("TicketChatView"));
    m_messages = new TicketMessageList;
    QPointer<TicketChatController> chat(&m_controller);
    QPointer<TicketChatView> self(this);
    // The callback is no coroutine itself: it hands on the controller's task, or one that yields
    // false once the controller is gone.
    m_composer = new TicketComposer(
        [chat](QString text) -> QCoro::Task<bool> {
            if (!chat) return []() -> QCoro::Task<bool> { co_return false; }();
            return chat->reply(std::move(text));
        },
        [self] {
            if (self) self->scrollToEndAfterFrame();
        });
    m_closedBar = new TicketClosedBar(std::nullopt);
    m_bottom = new TicketBottomBar(m_composer, m_closedBar);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_messages, 1);
    column->addWidget(m_bottom);

    m_scaffold = new SettingsPageScaffold(body, this);
    m_scaffold->setContentColumn(TicketMessageList::kMaxWidth);
    m_header = new TicketChatHeader;
    m_scaffold->setTitleWidget(m_header);
    // The pointer is checked inside the inner callback, at the moment it runs, however late that
    // is.
    m_resolve = new TicketResolveButton([self] {
        runOncePerFrame([self] {
            if (self) fireAndForget(self->confirmClose());
        });
    });
    m_scaffold->addAction(m_resolve);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    // The composer's state depends on the ticket as well as the messages, so a ticket change runs
    // both. A change of sending concerns the composer alone.
    connect(&m_controller, &TicketChatController::ticketChanged, this, [this] {
        followTicket();
        followMessages();
    });
    connect(&m_controller, &TicketChatController::messagesChanged, this, [this] { followMessages(); });
    connect(&m_controller, &TicketChatController::busyChanged, this, [this] { followMessages(); });
    connect(&m_controller, &TicketChatController::sendingChanged, this,
            [this] { m_composer->setState(m_controller.ticket(), m_controller.messages(), m_controller.sending()); });
    // Signals tell only of later changes, so what the controller already holds is taken over here.
    // Opening comes last, when the connections are in place to follow it.
    followTicket();
    followMessages();
    fireAndForget(runOpen(self, ticketIdOfRouteParameter(idParameter)));
}

QCoro::Task<> TicketChatView::runOpen(QPointer<TicketChatView> self, qint64 id) {
    // The view must be alive on entry, as it is read before the first wait. It may be deleted
    // during that wait, hence the check after it.
    QPointer<TicketChatController> chat(&self->m_controller);
    QCoro::Task<> opening = chat->open(id);
    co_await opening;
    if (!self) co_return;
    self->m_opened = true;
    self->scheduleScrollToEnd();
}

void TicketChatView::followTicket() {
    const std::optional<Ticket>& ticket = m_controller.ticket();
    const bool closed = ticketIsClosed(ticket);
    m_header->setTicket(ticket);
    m_resolve->setVisible(!closed);
    // The ticket is dereferenced only when closed, which relies on ticketIsClosed() being false
    // without a ticket.
    m_closedBar->setUpdatedAt(closed ? ticket->updatedAt : std::nullopt);
    // Returns at once when the state is unchanged, so repeated ticket changes start no new fade;
    // the call from the constructor jumps, as the bar isn't visible yet.
    m_bottom->setClosed(closed);
}

void TicketChatView::followMessages() {
    m_messages->setMessages(m_controller.messages(), m_controller.busy());
    m_composer->setState(m_controller.ticket(), m_controller.messages(), m_controller.sending());
}

void TicketChatView::scrollToEndAfterFrame() {
    m_messages->scrollToEndAfterFrame();
}

void TicketChatView::scheduleScrollToEnd() {
    m_messages->scheduleScrollToEnd();
}

QCoro::Task<> TicketChatView::confirmClose() {
    return runConfirmClose(QPointer<TicketChatView>(this));
}

QCoro::Task<> TicketChatView::runConfirmClose(QPointer<TicketChatView> self) {
    QPointer<TicketChatController> chat(&self->m_controller);
    AppDialogOptions options;
    options.message = appText(QStringLiteral("tickets.close.confirm.body"));
    options.confirmLabel = appText(QStringLiteral("tickets.close.confirm.ok"));
    options.destructive = true;
    // The closing is handed to the dialog as its confirm action. With the controller gone it gets
    // a task that does nothing.
    options.confirmAction = [chat]() -> QCoro::Task<> {
        if (!chat) return []() -> QCoro::Task<> { co_return; }();
        return chat->close();
    };
    QCoro::Task<bool> asking =
        showAppDialog(appText(QStringLiteral("tickets.close.confirm.title")), std::move(options));
    const bool closed = co_await asking;
    // The controller may have gone while the dialog was open. The view isn't touched after the
    // first line, so the reload doesn't need it.
    if (!closed || !chat) co_return;
    QCoro::Task<> reloading = chat->refresh();
    co_await reloading;
}

// The route's id is both the registry tag and the ticket to open: an id of 42 looks for the
// controller tagged "42", a missing one for the empty tag. Without the service or that controller
// the result is nullptr, so callers must check it.
QWidget* createTicketChatView(const RouteContext& context) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    const QVariant id = context.parameters.value(QStringLiteral("id"));
    const QString tag = id.isValid() ? id.toString() : QString();
    if (!registry.isRegistered<TicketsService>() || !registry.isRegistered<TicketChatController>(tag)) return nullptr;
    return new TicketChatView(registry.get<TicketChatController>(tag), id);
}

#include "moc_ticket_chat_view.cpp"
