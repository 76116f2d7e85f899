#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class FakeAccounts;

// The service's event stream: a queue per account, each event with an id
// that rises per account, a type, a payload and a time. A device sees the
// events pushed while its session existed, so a new sign-in starts a new
// stream. "/api/v1/app/event/poll" {"since_id", "wait"} answers the events
// after since_id with "next_id" the last id sent (since_id when none);
// "/api/v1/app/event/ack" {"up_to_id"} is recorded.
class FakeEvents {
public:
    static constexpr char kPollPath[] = "/api/v1/app/event/poll";
    static constexpr char kAckPath[] = "/api/v1/app/event/ack";

    struct Event {
        qint64 id = 0;
        QString type;
        FakeJson payload = FakeJson::object();
        qint64 ts = 0;
        // How many sessions had been issued when it was pushed.
        qsizetype issuedBefore = 0;
    };

    explicit FakeEvents(FakeAccounts& accounts);

    // The answer of an event path; none for the other paths.
    std::optional<FakeAnswer> answer(const FakeRequest& request);

    // Queues an event for the account (the e-mail); its time is the
    // service clock's now unless given. Answers its id.
    qint64 push(const QString& email, const QString& type, FakeJson payload = FakeJson::object(),
                std::optional<qint64> ts = std::nullopt);
    QList<Event> queued(const QString& email) const { return m_queues.value(email); }
    // The "up_to_id" of every acknowledgement of the account, in order.
    QList<qint64> acknowledged(const QString& email) const { return m_acks.value(email); }

    // The service's clock in epoch seconds.
    void setClock(std::function<qint64()> epochSeconds) { m_clock = std::move(epochSeconds); }

    // The queues and acknowledgements, as a restarted service remembers them.
    FakeJson memory() const;
    // Takes up a memory written by memory(); false, changing nothing, when it is not one.
    bool remember(const FakeJson& memory);

private:
    qint64 now() const;
    FakeAnswer poll(const QString& email, const QString& token, const FakeJson& body) const;

    FakeAccounts& m_accounts;
    QHash<QString, QList<Event>> m_queues;
    QHash<QString, QList<qint64>> m_acks;
    std::function<qint64()> m_clock;
};
