#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class CooldownRefreshView;
class IconBadgeButton;
class IllustratedEmptyState;
class LazyListView;
class ListLoadingPlaceholder;
class LoadMoreTrigger;
class QStackedLayout;
class SettingsPageScaffold;
class TicketCard;
class TicketListController;
class TicketListFooter;
class TicketsService;

// "/tickets": the user's tickets as TicketsService holds them, under the
// title "profile.tickets". The header's add button shows only while no
// ticket is open (one open ticket at a time). The body: the list
// placeholder while the first page loads with nothing held; the cards (at
// most 720 wide) with the footer last; or, with no tickets, the empty
// state with its "tickets.new" button in a box 60 % of the page high. A
// pull (once a minute) refreshes; the next page is asked within 240 px of
// the end, or at once while the cards do not fill the view. A tap on a
// card opens its conversation. Cards are built only while in view.
class TicketListView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxRowWidth = 720;
    static constexpr int kRowGap = 12;
    static constexpr double kEmptyShare = 0.6;

    explicit TicketListView(TicketListController& controller, QWidget* parent = nullptr);

    TicketListController& controller() const { return m_controller; }
    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    CooldownRefreshView* refreshView() const { return m_refresh; }
    LazyListView* list() const { return m_list; }
    LoadMoreTrigger* loadMoreTrigger() const { return m_trigger; }
    // The header's add button; hidden while a ticket is open.
    IconBadgeButton* addButton() const { return m_add; }
    // What the body shows now; null when it shows something else.
    ListLoadingPlaceholder* placeholder() const;
    IllustratedEmptyState* emptyState() const;
    TicketListFooter* footer() const;
    QList<TicketCard*> builtCards() const;

    // The new-ticket form in a sheet, or "tickets.oneOpenOnly" while a
    // ticket is open. Completes when the sheet closes.
    QCoro::Task<> startNewTicket();

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Body { placeholder, list, empty };

    static QCoro::Task<> runNewTicket(QPointer<TicketListView> self);
    void scheduleRebuild();
    void rebuild();
    void showBody(Body body);
    QWidget* buildCard(int index);
    void openTicket(qint64 id);

    TicketListController& m_controller;
    TicketsService& m_tickets;
    SettingsPageScaffold* m_scaffold;
    IconBadgeButton* m_add;
    QStackedLayout* m_stack;
    LazyListView* m_list;
    CooldownRefreshView* m_refresh;
    LoadMoreTrigger* m_trigger;
    std::optional<Body> m_body;
    bool m_rebuildPending = false;
    bool m_itemsDirty = true;
    QPointer<ListLoadingPlaceholder> m_placeholder;
    QPointer<TicketListFooter> m_footer;
    QPointer<QWidget> m_emptyHolder;
};

// The route's page over its TicketListController; nullptr while the
// tickets service is not registered (a router on its own).
QWidget* createTicketListView();
