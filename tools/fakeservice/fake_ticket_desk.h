#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class FakeAccounts;

// The support desk of the service: every account's tickets, seeded on
// first use with 23 tickets (three pages of ten, newest first; their
// subjects and messages in Chinese and English, see fakeDemoText): one open
// ticket whose staff answer waits for the user, the rest closed, one of
// them a conversation of 400 messages over several days. Paths (POST, a
// live session each):
// - "/api/v1/app/ticket/fetch" {"current": n ≥ 1, "page_size": 10}: that
//   page in "data" (the tickets without their messages) and "total" beside
//   it; {"id": n}: the ticket in "data" with its "message" list.
// - "/api/v1/app/ticket/save" {"subject", "message", "level": 0–2}: a new
//   open ticket, refused while the account holds an open one.
// - "/api/v1/app/ticket/reply" {"id", "message"}: the user's message; the
//   ticket waits for staff ("reply_status" 0) until a staff answer follows
//   `staffDelay` later ("reply_status" 1, a new "updated_at").
// - "/api/v1/app/ticket/close" {"id"}: closes the ticket.
// - "/api/v1/app/ticket/withdraw" {"withdraw_method": text,
//   "withdraw_account": text, "amount": cents ≥ 1}: takes the amount off the
//   account's commission (its log lists it) and opens a withdrawal ticket
//   for staff to review, whose message names the method by the site's
//   label (fakeWithdrawMethodLabel);
//   more than the commission is refused with the service's message.
// The three writes answer "data" true. Staff answers fall due on the
// service clock and are applied when the account's tickets are next read.
class FakeTicketDesk {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/ticket/fetch";
    static constexpr char kSavePath[] = "/api/v1/app/ticket/save";
    static constexpr char kReplyPath[] = "/api/v1/app/ticket/reply";
    static constexpr char kClosePath[] = "/api/v1/app/ticket/close";
    static constexpr char kWithdrawPath[] = "/api/v1/app/ticket/withdraw";
    static constexpr char kWithdrawSubject[] = "Commission withdrawal";
    static constexpr char kWithdrawExceedsMessage[] = "The amount is more than your available commission";
    static constexpr int kPageSize = 10;
    static constexpr int kSeededTickets = 23;
    static constexpr int kLongConversation = 400;
    static constexpr qint64 kSubjectLimit = 200;
    static constexpr qint64 kMessageLimit = 2000;
    static constexpr char kOneOpenMessage[] =
        "You already have an open ticket. Please wait until it is resolved before opening another.";

    explicit FakeTicketDesk(FakeAccounts& accounts);

    // A list page as the service answers it: "data" and, when given,
    // "total" beside it at the top level.
    static FakeAnswer pageAnswer(FakeJson items, std::optional<FakeJson> total);

    // The answer of a ticket path; none for the other paths.
    std::optional<FakeAnswer> answer(const FakeRequest& request);

    // The account's tickets (the e-mail), newest first, each with its
    // "message" list; seeded on first use.
    FakeJson& tickets(const QString& email);
    FakeJson* ticket(const QString& email, qint64 id);
    // Replaces the account's tickets (each with a "message" list).
    void setTickets(const QString& email, FakeJson tickets);
    // Ids of the seeded open ticket and of the long conversation.
    static constexpr qint64 kOpenTicketId = 1023;
    static constexpr qint64 kLongTicketId = 1020;

    // How long after a reply the staff answer arrives (service clock).
    std::chrono::seconds staffDelay{20};
    // The next `count` fetches (list and detail) fail with 500.
    void failNext(int count) { m_failing = count; }
    // The service's clock in epoch seconds.
    void setClock(std::function<qint64()> epochSeconds) { m_clock = std::move(epochSeconds); }

    // Every account's tickets and the staff answers still due, as a
    // restarted service remembers them.
    FakeJson memory() const;
    // Takes up a memory written by memory(); false, changing nothing, when it is not one.
    bool remember(const FakeJson& memory);

private:
    struct Pending {
        qint64 ticketId;
        qint64 dueAt;
    };
    struct Account {
        FakeJson tickets = FakeJson::array();
        QList<Pending> pending;
        qint64 nextTicketId = 2000;
        qint64 nextMessageId = 900000;
    };

    qint64 now() const;
    Account& account(const QString& email);
    void advance(Account& account);
    FakeJson seed(Account& account) const;
    FakeAnswer fetch(Account& account, const FakeJson& body);
    FakeAnswer save(Account& account, const FakeJson& body);
    FakeAnswer reply(Account& account, const FakeJson& body);
    FakeAnswer close(Account& account, const FakeJson& body);
    FakeAnswer withdraw(Account& account, const QString& email, const FakeJson& body);

    FakeAccounts& m_accounts;
    QHash<QString, Account> m_byAccount;
    int m_failing = 0;
    std::function<qint64()> m_clock;
};
