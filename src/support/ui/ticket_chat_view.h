#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class SettingsPageScaffold;
class TicketBottomBar;
class TicketChatController;
class TicketChatHeader;
class TicketClosedBar;
class TicketComposer;
class TicketMessageList;
class TicketResolveButton;
struct RouteContext;

// "/tickets/chat/:id": one ticket's conversation. The title bar shows the
// subject and state (TicketChatHeader) and, unless the ticket is closed,
// the resolve action; the message list fills the middle; the bottom bar is
// the composer, or the closed bar once the ticket is closed. Opening loads
// the ticket (the listed one shows at once) and ends at the last message.
class TicketChatView : public QWidget {
    Q_OBJECT

public:
    // `idParameter` is the route's "id" (the ticket's id in decimal).
    TicketChatView(TicketChatController& controller, const QVariant& idParameter, QWidget* parent = nullptr);

    TicketChatController& controller() const { return m_controller; }
    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    TicketChatHeader* header() const { return m_header; }
    TicketResolveButton* resolveButton() const { return m_resolve; }
    TicketMessageList* messageList() const { return m_messages; }
    TicketComposer* composer() const { return m_composer; }
    TicketClosedBar* closedBar() const { return m_closedBar; }
    TicketBottomBar* bottomBar() const { return m_bottom; }
    // Completes when the first load (and its seen mark) is done.
    bool isOpened() const { return m_opened; }

    // Asks "tickets.close.confirm.title" with the destructive confirm,
    // which closes the ticket; once closed, reloads the conversation.
    QCoro::Task<> confirmClose();
    void scrollToEndAfterFrame();
    void scheduleScrollToEnd();

private:
    static QCoro::Task<> runOpen(QPointer<TicketChatView> self, qint64 id);
    static QCoro::Task<> runConfirmClose(QPointer<TicketChatView> self);
    void followTicket();
    void followMessages();

    TicketChatController& m_controller;
    SettingsPageScaffold* m_scaffold;
    TicketChatHeader* m_header;
    TicketResolveButton* m_resolve;
    TicketMessageList* m_messages;
    TicketComposer* m_composer;
    TicketClosedBar* m_closedBar;
    TicketBottomBar* m_bottom;
    bool m_opened = false;
};

// The route's page over the controller its scope registered under the
// path's "id"; nullptr while the tickets service is not registered.
QWidget* createTicketChatView(const RouteContext& context);
