/*
 * Answers the poll and acknowledge paths of an event stream from queues kept in memory per
 * account. push() appends to a queue; answer() checks the token, turns it into the account's
 * e-mail, then hands over to poll() or records the acknowledged id. Who sees an event hangs on the
 * accounts' list of issued tokens: an event stores the list's length at push, and poll() compares
 * the token's position with it. memory() and remember() write out and restore queues and
 * acknowledgements together.
 */
#include "fake_events.h"

#include "fake_accounts.h"
#include "fake_json_fields.h"

#include <QDateTime>

namespace {
using FakeJsonFields::wholeNumber;

// Refuses a body with a member outside names, but lets an absent one pass, so callers check
// presence themselves through wholeNumber. For a poll, {"since_id": 3, "wait": 0, "limit": 5}
// fails at "limit".
bool onlyMembers(const FakeJson& body, std::initializer_list<const char*> names) {
    for (const auto& [key, value] : body.items()) {
        bool known = false;
        for (const char* name : names) known = known || key == name;
        if (!known) return false;
    }
    return true;
}
}  // namespace

FakeEvents::FakeEvents(FakeAccounts& accounts) : m_accounts(accounts) {}

qint64 FakeEvents::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

qint64 FakeEvents::push(const QString& email, const QString& type, FakeJson payload, std::optional<qint64> ts) {
    QList<Event>& queue = m_queues[email];
    Event event;
    // Ids count up from 1 in each queue, so since_id 0 reads from the start. Neither polling nor
    // acknowledging removes events, which keeps the last entry a sound base for the next id.
    event.id = queue.isEmpty() ? 1 : queue.last().id + 1;
    event.type = type;
    event.payload = std::move(payload);
    event.ts = ts.value_or(now());
    // With two tokens issued this stores 2, so poll() shows the event to the tokens at positions 0
    // and 1 and skips it for position 2.
    event.issuedBefore = m_accounts.issuedTokens().size();
    queue.append(std::move(event));
    return queue.last().id;
}

std::optional<FakeAnswer> FakeEvents::answer(const FakeRequest& request) {
    const bool polling = request.path == QLatin1StringView(kPollPath);
    if (!polling && request.path != QLatin1StringView(kAckPath)) return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    // Comes before the account lookup and the body checks, so a refused token gets its refusal
    // even with a malformed body, and no acknowledgement is recorded for it.
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    const QString email = m_accounts.accountOfToken(token).email;
    const FakeJson body = request.sealed ? request.opened : request.json();
    if (!body.is_object()) return FakeAnswer::invalid(FakeText::objectRequired());
    if (polling) return poll(email, token, body);
    const std::optional<qint64> upTo = wholeNumber(body, "up_to_id");
    if (!upTo || *upTo < 0 || !onlyMembers(body, {"up_to_id"}))
        return FakeAnswer::invalid(
            FakeText::required(QStringLiteral("up_to_id"), "up_to_id (a whole number) is required"));
    // Only the number is kept: a later poll with a lower since_id still returns the acknowledged
    // events. Repeated or falling ids are recorded as they come.
    m_acks[email].append(*upTo);
    return FakeAnswer::ok(true);
}

FakeAnswer FakeEvents::poll(const QString& email, const QString& token, const FakeJson& body) const {
    const std::optional<qint64> since = wholeNumber(body, "since_id");
    // An empty optional also compares unequal to 0, so the check below refuses a poll without wait
    // as well as one with another value.
    const std::optional<qint64> wait = wholeNumber(body, "wait");
    // This service answers at once; it holds no poll open.
    if (!since || *since < 0 || wait != 0 || !onlyMembers(body, {"since_id", "wait"}))
        return FakeAnswer::invalid(FakeText::required(QStringLiteral("since_id, wait (0)"),
                                                      "since_id (a whole number) and wait 0 are required"));
    const qsizetype session = m_accounts.issuedTokens().indexOf(token);
    FakeJson events = FakeJson::array();
    // Starting from since_id leaves the client's place unchanged when there is nothing to send.
    // With ids 1 to 4 queued and visible, since_id 2 sends 3 and 4 and gives next_id 4.
    qint64 nextId = *since;
    for (const Event& event : m_queues.value(email)) {
        if (event.id <= *since) continue;
        // A session issued after the event never sees it (the demo account's
        // unissued tokens see everything).
        if (session >= 0 && session >= event.issuedBefore) continue;
        events.push_back(FakeJson{
            {"id", event.id}, {"type", event.type.toStdString()}, {"payload", event.payload}, {"ts", event.ts}});
        nextId = event.id;
    }
    FakeJson data = FakeJson::object();
    data["events"] = std::move(events);
    data["next_id"] = nextId;
    return FakeAnswer::ok(std::move(data));
}

FakeJson FakeEvents::memory() const {
    FakeJson queues = FakeJson::object();
    for (auto queue = m_queues.constBegin(); queue != m_queues.constEnd(); ++queue) {
        FakeJson events = FakeJson::array();
        // issued_before refers to positions in the accounts' token list, so restored events keep
        // their audience only if that list comes back in the same order.
        for (const Event& event : *queue)
            events.push_back({{"id", event.id},
                              {"type", event.type.toStdString()},
                              {"payload", event.payload},
                              {"ts", event.ts},
                              {"issued_before", event.issuedBefore}});
        queues[queue.key().toStdString()] = std::move(events);
    }
    FakeJson acks = FakeJson::object();
    for (auto list = m_acks.constBegin(); list != m_acks.constEnd(); ++list) {
        FakeJson ids = FakeJson::array();
        for (const qint64 id : *list) ids.push_back(id);
        acks[list.key().toStdString()] = std::move(ids);
    }
    return {{"queues", std::move(queues)}, {"acks", std::move(acks)}};
}

bool FakeEvents::remember(const FakeJson& memory) {
    try {
        // Both maps are built aside and moved in at the end, because at() and get() throw on a
        // missing member or a wrong type; a bad entry in "acks" must not leave the queues already
        // replaced.
        QHash<QString, QList<Event>> queues;
        for (const auto& [email, events] : memory.at("queues").items()) {
            QList<Event> list;
            for (const FakeJson& entry : events) {
                Event event;
                event.id = entry.at("id").get<qint64>();
                event.type = QString::fromStdString(entry.at("type").get<std::string>());
                event.payload = entry.at("payload");
                event.ts = entry.at("ts").get<qint64>();
                event.issuedBefore = entry.at("issued_before").get<qsizetype>();
                list.append(std::move(event));
            }
            queues.insert(QString::fromStdString(email), std::move(list));
        }
        QHash<QString, QList<qint64>> acks;
        for (const auto& [email, ids] : memory.at("acks").items()) {
            QList<qint64> list;
            for (const FakeJson& id : ids) list.append(id.get<qint64>());
            acks.insert(QString::fromStdString(email), std::move(list));
        }
        m_queues = std::move(queues);
        m_acks = std::move(acks);
        return true;
    } catch (const FakeJson::exception&) {
        return false;
    }
}
