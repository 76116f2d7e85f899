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

QCoro::Task<> ignoreFailure(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (...) {
    }
}
}  // namespace

TicketsService::TicketsService(TicketRepository& repository, LocalStorage& storage, QObject* parent)
    : QObject(parent), m_repository(repository), m_storage(storage) {}

void TicketsService::init() {
    const QString text = m_storage.getString(QString::fromLatin1(kSeenKey));
    if (text.isEmpty()) return;
    try {
        const WireJson stored = parseWire(text.toUtf8());
        if (!stored.is_object()) return;
        TicketSeenMap seen;
        for (const auto& [key, value] : stored.items()) {
            const qint64 id = ticketIdOfKey(key);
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
    QPointer<TicketsService> self(this);
    return m_refresh.run([self] { return runFirstPage(self); });
}

QCoro::Task<> TicketsService::runFirstPage(QPointer<TicketsService> self) {
    const int generation = self->m_generation;
    self->setLoading(true);
    self->m_page = 1;
    std::optional<TicketPage> page;
    try {
        QCoro::Task<TicketPage> fetching = self->m_repository.fetchPage(1);
        page = co_await fetching;
    } catch (...) {
        AppLog::warn(QStringLiteral("ticket list fail: ") + exceptionText(std::current_exception()));
    }
    if (!self) co_return;
    if (!page && self->m_generation == generation && self->m_tickets.isEmpty()) {
        // Nothing to show yet: one more try, whose failure is silent.
        QCoro::Task<> waiting = TimerService::instance().sleepFor(kEmptyRetry);
        co_await waiting;
        if (!self) co_return;
        if (self->m_generation == generation) {
            try {
                QCoro::Task<TicketPage> again = self->m_repository.fetchPage(1);
                page = co_await again;
            } catch (...) {
            }
            if (!self) co_return;
        }
    }
    // A reset meanwhile: the ended session's answer applies nothing.
    if (self->m_generation != generation) co_return;
    if (page) self->applyFirstPage(*page);
    self->setLoading(false);
}

void TicketsService::applyFirstPage(const TicketPage& page) {
    setTickets(page.items);
    setTotal(page.total);
    setHasMore(m_tickets.size() < m_total);
}

QCoro::Task<> TicketsService::loadMore() {
    if (m_loadingMore || !m_hasMore) return []() -> QCoro::Task<> { co_return; }();
    return runLoadMore(QPointer<TicketsService>(this));
}

QCoro::Task<> TicketsService::runLoadMore(QPointer<TicketsService> self) {
    const int generation = self->m_generation;
    self->setLoadingMore(true);
    const int next = self->m_page + 1;
    std::optional<TicketPage> page;
    std::exception_ptr failure;
    try {
        QCoro::Task<TicketPage> fetching = self->m_repository.fetchPage(next);
        page = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->m_generation != generation) co_return;
    if (page) {
        self->m_page = next;
        QList<Ticket> tickets = self->m_tickets;
        tickets.append(page->items);
        self->setTickets(std::move(tickets));
        self->setTotal(page->total);
        self->setHasMore(self->m_tickets.size() < self->m_total);
    } else {
        showErrorToast(failure);
    }
    self->setLoadingMore(false);
}

QCoro::Task<> TicketsService::markSeen(Ticket ticket) {
    const qint64 mark =
        ticket.updatedAt && *ticket.updatedAt > 0 ? *ticket.updatedAt : Clock::instance().epochSeconds();
    if (m_seen.value(ticket.id, 0) >= mark) co_return;
    m_seen.insert(ticket.id, mark);
    raiseSeenVersion();
    QCoro::Task<> writing = writeSeen();
    co_await writing;
}

QCoro::Task<> TicketsService::writeSeen() {
    WireJson marks = WireJson::object();
    for (auto it = m_seen.cbegin(); it != m_seen.cend(); ++it) marks[std::to_string(it.key())] = it.value();
    QCoro::Task<> writing = m_storage.write(QString::fromLatin1(kSeenKey), WireJson(toWireText(marks)));
    co_await writing;
}

bool TicketsService::hasUnreadReply(const Ticket& ticket) const {
    if (ticket.status != 0 || ticket.replyStatus != 1) return false;
    const qint64 mark = m_seen.value(ticket.id, 0);
    const qint64 update = ticket.updatedAt.value_or(0);
    return (update != 0 && update > mark) || (update == 0 && mark == 0);
}

bool TicketsService::hasUnreadReplies() const {
    return std::any_of(m_tickets.cbegin(), m_tickets.cend(),
                       [this](const Ticket& ticket) { return hasUnreadReply(ticket); });
}

std::optional<Ticket> TicketsService::firstOpenTicket() const {
    const auto found =
        std::find_if(m_tickets.cbegin(), m_tickets.cend(), [](const Ticket& ticket) { return ticket.status == 0; });
    if (found == m_tickets.cend()) return std::nullopt;
    return *found;
}

std::optional<Ticket> TicketsService::ticketById(qint64 id) const {
    const auto found =
        std::find_if(m_tickets.cbegin(), m_tickets.cend(), [id](const Ticket& ticket) { return ticket.id == id; });
    if (found == m_tickets.cend()) return std::nullopt;
    return *found;
}

QMetaObject::Connection TicketsService::subscribeTicketChanges(QObject* context, std::function<void()> listener) {
    return connect(this, &TicketsService::ticketStateChanged, context, std::move(listener));
}

void TicketsService::reset() {
    ++m_generation;
    m_refresh.reset();
    setTickets({});
    setTotal(0);
    setHasMore(false);
    setLoading(false);
    setLoadingMore(false);
    m_page = 1;
    m_seen.clear();
    raiseSeenVersion();
    fireAndForget(ignoreFailure(m_storage.remove(QString::fromLatin1(kSeenKey))));
}

void TicketsService::setTickets(QList<Ticket> tickets) {
    if (m_tickets == tickets) return;
    m_tickets = std::move(tickets);
    emit ticketsChanged(m_tickets);
    emit ticketStateChanged();
}

void TicketsService::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void TicketsService::setLoadingMore(bool loadingMore) {
    if (m_loadingMore == loadingMore) return;
    m_loadingMore = loadingMore;
    emit loadingMoreChanged(loadingMore);
}

void TicketsService::setHasMore(bool hasMore) {
    if (m_hasMore == hasMore) return;
    m_hasMore = hasMore;
    emit hasMoreChanged(hasMore);
}

void TicketsService::setTotal(qint64 total) {
    if (m_total == total) return;
    m_total = total;
    emit totalChanged(total);
}

void TicketsService::raiseSeenVersion() {
    ++m_seenVersion;
    emit seenVersionChanged(m_seenVersion);
    emit ticketStateChanged();
}

#include "moc_tickets_service.cpp"
