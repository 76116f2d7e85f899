#pragma once

#include "account/per_user_service.h"
#include "core/async.h"
#include "core/pager.h"
#include "core/service_registry.h"
#include "support/ticket.h"
#include "support/tickets_service_interface.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

class LocalStorage;
class TicketRepository;

// Ticket id → the update time (epoch seconds) the user has looked at.
using TicketSeenMap = QMap<qint64, qint64>;

// The signed-in user's support tickets for the whole run: the pages loaded
// so far, the paging flags and the seen marks ("tickets_seen"), which say
// whether an open ticket carries a staff reply the user has not looked at.
// A refresh joins only one that still runs and began less than 30 s ago.
// The pages go through the client's Pager: a refresh makes a further page
// still under way stale, a reset (the session clear) makes every fetch
// under way stale, and the list ends on an empty page whatever a stale
// total says.
class TicketsService : public QObject, public RegistryLifecycle, public TicketsServiceInterface, public PerUserService {
    Q_OBJECT
    Q_PROPERTY(QList<Ticket> tickets READ tickets NOTIFY ticketsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingMoreChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)
    Q_PROPERTY(int seenVersion READ seenVersion NOTIFY seenVersionChanged)

public:
    static constexpr char kSeenKey[] = "tickets_seen";
    static constexpr std::chrono::seconds kJoinWindow{30};
    // An empty list whose first page failed tries once more after this.
    static constexpr std::chrono::seconds kEmptyRetry{3};

    TicketsService(TicketRepository& repository, LocalStorage& storage, QObject* parent = nullptr);

    // The start hook: restores the seen marks.
    void onInit() override { init(); }
    void init();

    const QList<Ticket>& tickets() const { return m_pager.items(); }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_pager.loadingMore(); }
    bool hasMore() const { return m_pager.hasMore(); }
    qint64 total() const { return m_pager.total(); }
    int seenVersion() const { return m_seenVersion; }
    const TicketSeenMap& seen() const { return m_seen; }
    // The number of the last page loaded.
    int page() const { return m_pager.page(); }
    // Raised by every reset.
    int generation() const { return m_generation; }
    const PagerBase& pager() const { return m_pager; }

    // Joins a refresh that still runs and began less than 30 s ago, else
    // fetches the first page; never fails.
    QCoro::Task<> refresh() override;
    // Appends the next page unless one is loading, the first page is loading
    // or none is left; a failure shows its error toast and keeps the page
    // number. Never fails.
    QCoro::Task<> loadMore();
    // Moves the ticket's mark up to its update time (now when it has none);
    // a mark never goes back. Completes when the marks are stored.
    QCoro::Task<> markSeen(Ticket ticket);

    bool hasUnreadReply(const Ticket& ticket) const;
    bool hasUnreadReplies() const override;
    int ticketCount() const override { return static_cast<int>(tickets().size()); }
    std::optional<Ticket> firstOpenTicket() const;
    std::optional<Ticket> ticketById(qint64 id) const;
    QMetaObject::Connection subscribeTicketChanges(QObject* context, std::function<void()> listener) override;

    void reset() override;

signals:
    void ticketsChanged(const QList<Ticket>& tickets);
    void loadingChanged(bool loading);
    void loadingMoreChanged(bool loadingMore);
    void hasMoreChanged(bool hasMore);
    void totalChanged(qint64 total);
    void seenVersionChanged(int seenVersion);
    // After either of the two changes the unread state follows.
    void ticketStateChanged();

private:
    static QCoro::Task<> runFirstPage(QPointer<TicketsService> self);
    QCoro::Task<PageOf<Ticket>> fetchPage(int page);
    QCoro::Task<> writeSeen();
    void setLoading(bool loading);
    void raiseSeenVersion();

    TicketRepository& m_repository;
    LocalStorage& m_storage;
    Pager<Ticket> m_pager;
    bool m_loading = false;
    TicketSeenMap m_seen;
    int m_seenVersion = 0;
    int m_generation = 0;
    SingleFlight<> m_refresh{kJoinWindow, SingleFlightJoin::runningWithinWindow};
};
