/*
 * Holds the ticket list and the seen marks and tells listeners when either changes. Pages come
 * from the repository through fetchPage into m_pager, whose signals are passed on as the service's
 * own. Marks come from local storage through init and go back through writeSeen; init has to run
 * before markSeen, since it replaces the whole map when it finds stored marks. A reset raises
 * m_generation, by which a first-page load still waiting learns that its session has ended.
 */
#include "support/tickets_service.h"

#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/clock.h"
#include "core/local_storage.h"
#include "core/timer_service.h"
#include "core/wire_json.h"
#include "support/ticket_repository.h"

#include <algorithm>

namespace {
// A seen map's member name as a ticket id; 0 when it is no whole number.
qint64 ticketIdOfKey(const std::string& key) {
    bool ok = false;
    const qint64 id = QString::fromStdString(key).toLongLong(&ok, 10);
    return ok ? id : 0;
}

// Ends a task's failure here, so that reset can start the removal and leave it with nobody waiting
// for it.
QCoro::Task<> ignoreFailure(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (...) {
    }
}
}  // namespace

TicketsService::TicketsService(TicketRepository& repository, LocalStorage& storage, QObject* parent)
    : QObject(parent),
      m_repository(repository),
      m_storage(storage),
      m_pager([this](int page) { return fetchPage(page); }) {
    connect(&m_pager, &PagerBase::itemsChanged, this, [this] {
        emit ticketsChanged(tickets());
        emit ticketStateChanged();
    });
    connect(&m_pager, &PagerBase::loadingMoreChanged, this, &TicketsService::loadingMoreChanged);
    connect(&m_pager, &PagerBase::hasMoreChanged, this, &TicketsService::hasMoreChanged);
    connect(&m_pager, &PagerBase::totalChanged, this, &TicketsService::totalChanged);
}

void TicketsService::init() {
    const QString text = m_storage.getString(QString::fromLatin1(kSeenKey));
    if (text.isEmpty()) return;
    try {
        const WireJson stored = parseWire(text.toUtf8());
        if (!stored.is_object()) return;
        TicketSeenMap seen;
        for (const auto& [key, value] : stored.items()) {
            const qint64 id = ticketIdOfKey(key);
            // One unreadable name loses only its own mark: "42" is kept as 42, while "42a" gives 0
            // and is left out.
            if (id == 0) continue;
            seen.insert(id, jsonInt(value));
        }
        // Before any reader exists: no version change.
        m_seen = std::move(seen);
    } catch (const std::exception& error) {
        AppLog::warn(QStringLiteral("ticket seen-state parse fail: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> TicketsService::refresh() {
    // The load can outlast the service, so it is given a guarded pointer, which turns null,
    // instead of this.
    QPointer<TicketsService> self(this);
    return m_refresh.run([self] { return runFirstPage(self); });
}

QCoro::Task<> TicketsService::runFirstPage(QPointer<TicketsService> self) {
    const int generation = self->m_generation;
    self->setLoading(true);
    // False once a later first page or a reset made this one stale: that one
    // owns the loading flag now.
    bool current = true;
    bool failed = false;
    try {
        QCoro::Task<bool> loading = self->m_pager.loadFirstPage();
        current = co_await loading;
    } catch (...) {
        failed = true;
        AppLog::warn(QStringLiteral("ticket list fail: ") + exceptionText(std::current_exception()));
    }
    // The service may have been destroyed during the wait, so self is tested after each one before
    // a member is touched.
    if (!self) co_return;
    if (failed && self->m_generation == generation && self->tickets().isEmpty()) {
        // Nothing to show yet: one more try, whose failure is silent.
        QCoro::Task<> waiting = TimerService::instance().sleepFor(kEmptyRetry);
        co_await waiting;
        if (!self) co_return;
        // A reset during the pause drops the second try, so nothing is fetched for the ended
        // session.
        if (self->m_generation == generation) {
            try {
                QCoro::Task<bool> again = self->m_pager.loadFirstPage();
                // If this throws, current stays true, so the loading flag is still cleared below.
                current = co_await again;
            } catch (...) {
            }
            if (!self) co_return;
        }
    }
    // A reset meanwhile: the ended session's answer applied nothing.
    if (self->m_generation != generation || !current) co_return;
    self->setLoading(false);
}

QCoro::Task<PageOf<Ticket>> TicketsService::fetchPage(int page) {
    QCoro::Task<TicketPage> fetching = m_repository.fetchPage(page);
    TicketPage answer = co_await fetching;
    co_return PageOf<Ticket>{std::move(answer.items), answer.total};
}

QCoro::Task<> TicketsService::loadMore() {
    return m_pager.loadNextPage();
}

QCoro::Task<> TicketsService::markSeen(Ticket ticket) {
    const qint64 mark =
        ticket.updatedAt && *ticket.updatedAt > 0 ? *ticket.updatedAt : Clock::instance().epochSeconds();
    // With a mark of 100, an update time of 100 changes nothing and one of 130 moves the mark, so
    // an older copy of a ticket cannot make it unread again.
    if (m_seen.value(ticket.id, 0) >= mark) co_return;
    m_seen.insert(ticket.id, mark);
    // Listeners hear of the mark before it is written, so the unread state does not wait for the
    // storage.
    raiseSeenVersion();
    QCoro::Task<> writing = writeSeen();
    co_await writing;
}

QCoro::Task<> TicketsService::writeSeen() {
    WireJson marks = WireJson::object();
    for (auto it = m_seen.cbegin(); it != m_seen.cend(); ++it) marks[std::to_string(it.key())] = it.value();
    // The map is stored as JSON text inside a string value, the form that init reads back with
    // getString and then parses.
    QCoro::Task<> writing = m_storage.write(QString::fromLatin1(kSeenKey), WireJson(toWireText(marks)));
    co_await writing;
}

bool TicketsService::hasUnreadReply(const Ticket& ticket) const {
    if (ticket.status != 0 || ticket.replyStatus != 1) return false;
    const qint64 mark = m_seen.value(ticket.id, 0);
    const qint64 update = ticket.updatedAt.value_or(0);
    // With a mark of 100, an update at 130 is unread and one at 100 is read. Without an update
    // time any mark counts as read; markSeen stores the current time for such a ticket, so it does
    // get one.
    return (update != 0 && update > mark) || (update == 0 && mark == 0);
}

bool TicketsService::hasUnreadReplies() const {
    return std::any_of(tickets().cbegin(), tickets().cend(),
                       [this](const Ticket& ticket) { return hasUnreadReply(ticket); });
}

std::optional<Ticket> TicketsService::firstOpenTicket() const {
    const auto found =
        std::find_if(tickets().cbegin(), tickets().cend(), [](const Ticket& ticket) { return ticket.status == 0; });
    if (found == tickets().cend()) return std::nullopt;
    return *found;
}

std::optional<Ticket> TicketsService::ticketById(qint64 id) const {
    const auto found =
        std::find_if(tickets().cbegin(), tickets().cend(), [id](const Ticket& ticket) { return ticket.id == id; });
    if (found == tickets().cend()) return std::nullopt;
    return *found;
}

QMetaObject::Connection TicketsService::subscribeTicketChanges(QObject* context, std::function<void()> listener) {
    return connect(this, &TicketsService::ticketStateChanged, context, std::move(listener));
}

void TicketsService::reset() {
    // Raised first, so a first-page load that resumes later finds itself stale and leaves the
    // loading flag alone; the flag therefore has to be lowered here.
    ++m_generation;
    m_refresh.reset();
    m_pager.reset();
    setLoading(false);
    m_seen.clear();
    raiseSeenVersion();
    fireAndForget(ignoreFailure(m_storage.remove(QString::fromLatin1(kSeenKey))));
}

void TicketsService::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void TicketsService::raiseSeenVersion() {
    ++m_seenVersion;
    emit seenVersionChanged(m_seenVersion);
    emit ticketStateChanged();
}

#include "moc_tickets_service.cpp"
