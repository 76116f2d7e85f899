/*
 * Runs one poll at a time through fetch, parse, dispatch, cursor move and acknowledgement, in that
 * order. The cursor moves only after the reactions to the whole batch, so a poll that fails
 * halfway leaves it in place and the next one asks for the same events again. A reset raises the
 * generation, which a poll compares after its awaits to stop before it touches the new session's
 * cursor. The forced switch keeps its own record of the last handled event, because its event can
 * arrive more than once.
 */
#include "referral/event_poller.h"

#include "account/session_service.h"
#include "account/user_controller.h"
#include "api/app_config_bundle_service.h"
#include "api/device_identity_service.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/local_storage.h"
#include "core/saturating_math.h"
#include "nodes/server_list_controller.h"
#include "referral/event_api.h"
#include "referral/event_ui_hooks.h"
#include "referral/notices_service_interface.h"
#include "support/diagnostics_controller.h"

#include <QList>
#include <QPointer>

#include <cstdlib>

namespace {
// Ends a task's exception here, for work that is started and not awaited by anyone who could
// handle it.
QCoro::Task<> ignoreFailure(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (...) {
    }
}

QString switchLabel(qint64 eventId) {
    return QStringLiteral("force switch #") + QString::number(eventId);
}

// The part after the first ":" as a whole number, 0 otherwise.
qint64 handledSwitchId(const QString& stored, const QString& prefix) {
    // The prefix ties the number to one device: with "abc:17" stored, the prefix "abc" gives 17
    // and "xyz" gives 0, so a record made under another device id holds nothing back.
    if (!stored.startsWith(prefix + u':')) return 0;
    bool ok = false;
    const qint64 id = QStringView(stored).mid(stored.indexOf(u':') + 1).toLongLong(&ok);
    return ok ? id : 0;
}
}  // namespace

EventPoller::EventPoller(EventApi& api, LocalStorage& storage, QObject* parent)
    : QObject(parent), m_api(api), m_storage(storage) {}

void EventPoller::loadCursor() {
    m_cursor = m_storage.getInt(QString::fromLatin1(kCursorKey), 0);
}

void EventPoller::setCursor(qint64 cursor) {
    // Set in memory first, so the next poll uses the new value even while the write is still
    // running.
    m_cursor = cursor;
    // Not awaited: the store logs a failed write itself.
    fireAndForget(ignoreFailure(m_storage.write(QString::fromLatin1(kCursorKey), cursor)));
}

QCoro::Task<> EventPoller::pollOnce() {
    // Monotonic time, so a change of the wall clock neither stretches nor cuts the window.
    const std::chrono::milliseconds now = Clock::instance().monotonic();
    // A poll running for 30 s or more no longer keeps a new one out.
    if (m_inFlight && now - m_pollStartedAt < kRunningPollWindow) co_return;
    const SessionService* session = ServiceRegistry::instance().find<SessionService>();
    if (!session || !session->loggedIn()) co_return;

    QPointer<EventPoller> self(this);
    m_inFlight = true;
    m_pollStartedAt = now;
    const int generation = m_generation;
    try {
        QCoro::Task<WireJson> fetching = fetchEvents(m_cursor);
        const WireJson answer = co_await fetching;
        if (!self || m_generation != generation) co_return;
        const WireJson& data = jsonMember(answer, "data");
        if (data.is_object()) {
            const WireJson& list = jsonMember(data, "events");
            // A null list counts as no events. Any other value that is not an array ends the poll
            // before the cursor moves.
            if (!list.is_null() && !list.is_array()) throw StateError("\"events\" is not a list");
            // The whole list is parsed before the first reaction, so an exception while parsing
            // leaves no batch partly handled.
            QList<ServerEvent> events;
            if (list.is_array())
                for (const WireJson& element : list) events.append(ServerEvent::fromJson(element));
            const qint64 nextId = ServerEvent::readInteger(jsonMember(data, "next_id"), "next_id", m_cursor);
            // Each reaction is awaited before the next event starts. If one throws, the cursor
            // stays, and the events before it will be dispatched again with the next poll.
            for (const ServerEvent& event : std::as_const(events)) {
                QCoro::Task<> reacting = dispatch(event);
                co_await reacting;
                // A reset meanwhile (the reaction signed out) ends this poll untouched.
                if (!self || m_generation != generation) co_return;
            }
            // Only forward: a service whose ids restarted never moves it back.
            if (nextId > m_cursor) {
                // With the cursor at 40, a next_id of 45 is stored and acknowledged, while 40 or
                // 12 does neither.
                setCursor(nextId);
                acknowledge(nextId);
            }
        }
    } catch (...) {
        if (!self) co_return;
        AppLog::warn("event poll failed: " + exceptionText(std::current_exception()));
    }
    // After a reset the flag is already cleared and may belong to a newer poll, so a voided poll
    // leaves it alone.
    if (self && m_generation == generation) m_inFlight = false;
}

QCoro::Task<WireJson> EventPoller::fetchEvents(qint64 sinceId) {
    QCoro::Task<WireJson> polling = m_api.poll(sinceId);
    WireJson answer = co_await polling;
    co_return answer;
}

void EventPoller::acknowledge(qint64 upToId) {
    // A lost acknowledgement is covered by the next one.
    fireAndForget(ignoreFailure(postAck(upToId)));
}

QCoro::Task<> EventPoller::postAck(qint64 upToId) {
    QCoro::Task<> acking = m_api.ack(upToId);
    co_await acking;
}

// The event is taken by value because the coroutine must own what `type` refers to across its
// awaits. An unknown type matches no branch and has no effect, and the cursor still moves past it.
QCoro::Task<> EventPoller::dispatch(ServerEvent event) {
    const QString& type = event.type;
    if (type == u"device_kicked") {
        QCoro::Task<> reacting = onDeviceKicked(event);
        co_await reacting;
    } else if (type == u"device_banned") {
        QCoro::Task<> reacting = onDeviceBanned(event);
        co_await reacting;
    } else if (type == u"force_switch_server") {
        QCoro::Task<> reacting = onForceSwitchServer(event);
        co_await reacting;
    } else if (type == u"notice_pushed") {
        if (auto* notices = ServiceRegistry::instance().find<NoticesServiceInterface>())
            fireAndForget(notices->refresh());
    } else if (type == u"config_updated") {
        handleConfigUpdatedEvent();
    } else if (type == u"nodes_updated") {
        handleNodesUpdatedEvent(event.payload);
    } else if (type == u"activity_reward") {
        refreshUserAndActivity();
    } else if (type == u"log_upload_request") {
        DiagnosticsController::onLogUploadRequest(event);
    } else if (type == u"log_capture_set") {
        DiagnosticsController::onLogCaptureSet(event);
    }
}

void EventPoller::reset() {
    ++m_generation;
    m_inFlight = false;
    m_pollStartedAt = std::chrono::milliseconds(0);
    // Starts a write of 0 to storage as well, so the ended session's cursor is replaced there too.
    setCursor(0);
}

QCoro::Task<> EventPoller::signOut(QString titleKey, QString messageKey) {
    // The tunnel is taken down before the session ends. The alert comes last and is not awaited,
    // so an open dialog does not hold up the caller.
    QCoro::Task<> disconnecting = disconnectTunnelIfActive();
    co_await disconnecting;
    if (auto* session = ServiceRegistry::instance().find<SessionService>()) {
        // The logout's session clear resets this poller, which ends the poll.
        QCoro::Task<> loggingOut = session->logout();
        co_await loggingOut;
    }
    fireAndForget(EventUi::showAlert(std::move(titleKey), std::move(messageKey)));
}

QCoro::Task<> EventPoller::onDeviceKicked(ServerEvent event) {
    QCoro::Task<> signingOut = signOut(QStringLiteral("event.kicked.title"), QStringLiteral("event.kicked.body"));
    co_await signingOut;
}

QCoro::Task<> EventPoller::onDeviceBanned(ServerEvent event) {
    QCoro::Task<> signingOut = signOut(QStringLiteral("event.banned.title"), QStringLiteral("event.banned.body"));
    co_await signingOut;
}

QCoro::Task<> EventPoller::onForceSwitchServer(ServerEvent event) {
    const std::optional<qint64> serverId = jsonIntOrNull(event.payload, "server_id");
    if (!serverId || *serverId <= 0) co_return;

    ServiceRegistry& registry = ServiceRegistry::instance();
    // Stays "null" while no device identity is known, and the handled id is then kept under that
    // prefix.
    QString prefix = QStringLiteral("null");
    if (const auto* identities = registry.find<DeviceIdentityService>())
        if (const std::optional<DeviceIdentity>& identity = identities->identity()) prefix = identity->deviceId;
    const qint64 lastHandled = handledSwitchId(m_storage.getString(QString::fromLatin1(kForceSwitchKey)), prefix);
    // Ids are taken as growing: after 17 was handled, 17 and 12 are skipped and 18 goes on.
    if (event.id <= lastHandled) {
        AppLog::warn(switchLabel(event.id) + QStringLiteral(" already handled — skipping"));
        co_return;
    }
    const qint64 maxAge = std::chrono::seconds(kForceSwitchMaxAge).count();
    // Saturating, so an extreme timestamp from the service cannot overflow. The limit is 86400 s:
    // ages of 90000 and -90000 are skipped, 3600 passes. A timestamp of 0 or less is not checked
    // for age.
    const qint64 age = saturatingSub(Clock::instance().epochSeconds(), event.ts);
    if (event.ts > 0 && (age > maxAge || age < -maxAge)) {
        AppLog::warn(switchLabel(event.id) + QStringLiteral(" too old — skipping"));
        co_return;
    }

    auto* servers = registry.find<ServerListController>();
    if (!servers) co_return;
    // Holds a copy of the node, since the list may change while the write below is awaited.
    std::optional<ServerNode> target;
    for (const ServerNode& node : servers->nodes()) {
        if (node.id == *serverId) {
            target = node;
            break;
        }
    }
    // Not in the list: nothing is stored; the cursor moves past the event anyway.
    if (!target) co_return;
    QPointer<ServerListController> list(servers);
    // Recorded before the switch is made, so an event that arrives again is not applied a second
    // time.
    QCoro::Task<> marking =
        m_storage.write(QString::fromLatin1(kForceSwitchKey), prefix + u':' + QString::number(event.id));
    co_await marking;
    // The controller may have been destroyed during the write. From here on no member of the
    // poller is used either.
    if (!list) co_return;
    const bool appliedNow = list->forceSelect(*target);
    AppLog::info(switchLabel(event.id) + QStringLiteral(" → node ") + QString::number(*serverId) +
                 QStringLiteral(" (") +
                 (appliedNow ? QStringLiteral("applied now") : QStringLiteral("deferred to next session")) + u')');
}

#include "moc_event_poller.cpp"
