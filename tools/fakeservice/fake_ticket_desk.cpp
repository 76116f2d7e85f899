#include "fake_ticket_desk.h"

#include "fake_accounts.h"

#include <QDateTime>

#include <array>

namespace {
constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 3'600;
constexpr qint64 kDay = 86'400;

FakeAnswer invalid(const QString& message) {
    return FakeAnswer::error(422, QStringLiteral("APP_VALIDATION_FAILED"), message);
}

FakeAnswer notFound() {
    return FakeAnswer::error(404, QStringLiteral("APP_TICKET_NOT_FOUND"), QStringLiteral("no such ticket"));
}

bool isWholeNumber(const FakeJson& value) {
    return value.is_number_integer() || value.is_number_unsigned();
}

// The length the service counts: UTF-16 code units, as the client does.
qint64 textLength(const FakeJson& value) {
    return QString::fromStdString(value.get<std::string>()).size();
}

bool hasExactly(const FakeJson& body, std::initializer_list<const char*> keys) {
    if (!body.is_object() || body.size() != keys.size()) return false;
    for (const char* key : keys)
        if (!body.contains(key)) return false;
    return true;
}

struct SeedTicket {
    const char* subject;
    int level;
    int replyStatus;
};

// Oldest first; the last is the open one.
constexpr std::array<SeedTicket, FakeTicketDesk::kSeededTickets> kSeeds{{
    {"Cannot sign in after changing my e-mail", 1, 1},
    {"Refund for a duplicate payment", 2, 1},
    {"Which node is best for streaming?", 0, 1},
    {"The app asks for the helper password every time", 1, 0},
    {"支付宝付款后套餐没有到账", 2, 1},
    {"Connection drops every few minutes on Wi-Fi", 1, 1},
    {"How do I move my plan to a new Mac?", 0, 1},
    {"Invite commission not credited", 1, 1},
    {"Speed test shows 0 KB/s on every node", 1, 1},
    {"Coupon code says it has expired", 0, 1},
    {"Two-factor codes are rejected", 2, 1},
    {"Traffic used looks too high this month", 1, 0},
    {"Please add more nodes in South America", 0, 1},
    {"System proxy is reset after waking from sleep", 1, 1},
    {"Gift card balance missing", 2, 1},
    {"节点列表一直加载不出来", 1, 1},
    {"Can I use the same account on my phone and laptop?", 0, 1},
    {"The menu bar icon disappeared after the update", 1, 1},
    {"Order stuck in pending after paying with USDT", 2, 1},
    {"Tunnel mode fails with a system extension error", 1, 1},
    {"Device limit reached but I only have two devices", 1, 1},
    {"Withdrawal of my commission is still processing", 1, 1},
    {"Streaming site shows a proxy warning on Tokyo 03", 1, 1},
}};

constexpr std::array<const char*, 12> kUserLines{{
    "Hi, thanks for getting back to me.",
    "I tried that, but it still happens.",
    "It happens on both my home Wi-Fi and my phone's hotspot.",
    "I'm on macOS 14.5, app version 3.2.0.",
    "Here is what I did: connected to Tokyo 03, opened the site, and it showed the warning again.",
    "OK, give me a minute to try.",
    "That seems to have worked!",
    "Actually it came back after about an hour.",
    "Should I reinstall the app?",
    "The log upload finished, the request id ends in 7f3a.",
    "Thanks, I'll keep an eye on it.",
    "好的，我再试一下。",
}};

constexpr std::array<const char*, 12> kStaffLines{{
    "Hello! Thanks for reaching out to VeskVPN support.",
    "Could you tell us which node you were connected to and roughly when it happened?",
    "Please try switching the routing mode to Smart and reconnecting.",
    "We have checked your account and everything looks normal on our side.",
    "Our engineers are looking into the Tokyo relays; we'll update you here.",
    "Could you upload a diagnostic log from Settings → Help → Upload log?",
    "Thank you, we received the log.",
    "The issue was caused by a certificate rotation on that relay. It is fixed now.",
    "Please let us know if it happens again.",
    "You can also try Tokyo 05, which is on the new hardware.",
    "我们已经为您补发了套餐时长，请刷新查看。",
    "Is there anything else we can help you with?",
}};

FakeJson message(qint64 id, qint64 ticketId, const std::string& text, bool isMe, qint64 createdAt) {
    return {{"id", id}, {"ticket_id", ticketId}, {"message", text}, {"is_me", isMe ? 1 : 0}, {"created_at", createdAt}};
}

FakeJson ticketRecord(qint64 id, const std::string& subject, int status, int replyStatus, qint64 updatedAt, int level,
                      qint64 createdAt) {
    return {{"id", id},
            {"subject", subject},
            {"status", status},
            {"reply_status", replyStatus},
            {"updated_at", updatedAt},
            {"level", level},
            {"created_at", createdAt}};
}

// The listed form of a ticket: without its messages.
FakeJson listed(const FakeJson& ticket) {
    FakeJson copy = ticket;
    copy.erase("message");
    return copy;
}
}  // namespace

FakeAnswer FakeTicketDesk::pageAnswer(FakeJson items, std::optional<FakeJson> total) {
    FakeJson body{{"data", std::move(items)}};
    if (total) body["total"] = *total;
    const std::string text = body.dump();
    return FakeAnswer::raw(200, QByteArray(text.data(), qsizetype(text.size())), "application/json");
}

FakeTicketDesk::FakeTicketDesk(FakeAccounts& accounts) : m_accounts(accounts) {}

qint64 FakeTicketDesk::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

FakeTicketDesk::Account& FakeTicketDesk::account(const QString& email) {
    auto found = m_byAccount.find(email);
    if (found == m_byAccount.end()) {
        found = m_byAccount.insert(email, Account{});
        found->tickets = seed(*found);
    }
    return *found;
}

FakeJson& FakeTicketDesk::tickets(const QString& email) {
    Account& held = account(email);
    advance(held);
    return held.tickets;
}

FakeJson* FakeTicketDesk::ticket(const QString& email, qint64 id) {
    for (FakeJson& entry : tickets(email))
        if (entry["id"] == id) return &entry;
    return nullptr;
}

void FakeTicketDesk::setTickets(const QString& email, FakeJson list) {
    Account& held = account(email);
    held.tickets = std::move(list);
    held.pending.clear();
}

FakeJson FakeTicketDesk::seed(Account& account) const {
    const qint64 t = now();
    FakeJson list = FakeJson::array();
    qint64 messageId = 100000;
    for (int i = 0; i < kSeededTickets; ++i) {
        const SeedTicket& seed = kSeeds[std::size_t(i)];
        const qint64 id = 1001 + i;
        const bool open = id == kOpenTicketId;
        // Newest last here; the list is reversed below.
        const qint64 age = qint64(kSeededTickets - 1 - i);
        const qint64 createdAt = t - 2 * kHour - age * (kDay + 7 * kHour) - 3 * kHour;
        FakeJson messages = FakeJson::array();
        qint64 at = createdAt;
        const int count = id == kLongTicketId ? kLongConversation : 2 + (i % 4) + (seed.replyStatus == 1 ? 1 : 0);
        for (int m = 0; m < count; ++m) {
            // Runs of up to three messages a minute or two apart, then a pause;
            // the long conversation spreads over several days.
            const bool isMe = id == kLongTicketId ? (m / 3) % 2 == 1 : m % 2 == 0;
            const bool newRun = m > 0 && (id == kLongTicketId ? m % 3 == 0 : true);
            if (m > 0) at += newRun ? (id == kLongTicketId ? 17 * kMinute + (m % 7) * 4 * kMinute : 40 * kMinute) : 90;
            const auto& lines = isMe ? kUserLines : kStaffLines;
            messages.push_back(message(messageId++, id, lines[std::size_t((m + i) % lines.size())], isMe, at));
        }
        // A ticket whose last word is the user's waits for staff.
        const bool lastIsMe = messages.back()["is_me"] == 1;
        int replyStatus = seed.replyStatus;
        if (lastIsMe && replyStatus == 1 && !open) {
            replyStatus = 0;
        }
        if (open) {
            // The staff answer the user has not read yet comes last.
            if (lastIsMe) messages.push_back(message(messageId++, id, kStaffLines[7], false, at + 25 * kMinute));
            replyStatus = 1;
        }
        const qint64 updatedAt = messages.back()["created_at"].get<qint64>();
        FakeJson record = ticketRecord(id, seed.subject, open ? 0 : 1, replyStatus, updatedAt, seed.level, createdAt);
        record["message"] = std::move(messages);
        list.insert(list.begin(), std::move(record));
    }
    account.nextMessageId = messageId;
    return list;
}

void FakeTicketDesk::advance(Account& account) {
    const qint64 t = now();
    for (qsizetype i = 0; i < account.pending.size();) {
        const Pending due = account.pending.at(i);
        if (due.dueAt > t) {
            ++i;
            continue;
        }
        account.pending.removeAt(i);
        for (FakeJson& entry : account.tickets) {
            if (entry["id"] != due.ticketId || entry["status"] == 1) continue;
            entry["message"].push_back(
                message(account.nextMessageId++, due.ticketId,
                        "Thanks for the details. We have passed this on to our network team and will get back to "
                        "you here as soon as we know more.",
                        false, due.dueAt));
            entry["reply_status"] = 1;
            entry["updated_at"] = due.dueAt;
        }
    }
}

std::optional<FakeAnswer> FakeTicketDesk::answer(const FakeRequest& request) {
    const QString& path = request.path;
    const bool ours = path == QLatin1StringView(kFetchPath) || path == QLatin1StringView(kSavePath) ||
                      path == QLatin1StringView(kReplyPath) || path == QLatin1StringView(kClosePath) ||
                      path == QLatin1StringView(kWithdrawPath);
    if (!ours) return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    const QString email = m_accounts.accountOfToken(token).email;
    Account& held = account(email);
    advance(held);
    const FakeJson body = request.sealed ? request.opened : request.json();
    if (path == QLatin1StringView(kFetchPath)) return fetch(held, body);
    if (path == QLatin1StringView(kSavePath)) return save(held, body);
    if (path == QLatin1StringView(kReplyPath)) return reply(held, body);
    if (path == QLatin1StringView(kWithdrawPath)) return withdraw(held, email, body);
    return close(held, body);
}

FakeAnswer FakeTicketDesk::fetch(Account& account, const FakeJson& body) {
    if (m_failing > 0) {
        --m_failing;
        return FakeAnswer::error(500, QStringLiteral("SERVER_ERROR"), QStringLiteral("the ticket desk is resting"));
    }
    if (hasExactly(body, {"id"}) && isWholeNumber(body["id"])) {
        for (const FakeJson& entry : account.tickets)
            if (entry["id"] == body["id"]) return FakeAnswer::ok(entry);
        return notFound();
    }
    const bool page = hasExactly(body, {"current", "page_size"}) && isWholeNumber(body["current"]) &&
                      body["current"].get<qint64>() >= 1 && body["page_size"] == kPageSize;
    if (!page)
        return invalid(QStringLiteral("exactly {\"current\": n >= 1, \"page_size\": 10} or {\"id\": n} is required"));
    const qint64 first = (body["current"].get<qint64>() - 1) * kPageSize;
    FakeJson items = FakeJson::array();
    for (qint64 i = first; i < qint64(account.tickets.size()) && i < first + kPageSize; ++i)
        items.push_back(listed(account.tickets[std::size_t(i)]));
    return pageAnswer(std::move(items), FakeJson(account.tickets.size()));
}

FakeAnswer FakeTicketDesk::save(Account& account, const FakeJson& body) {
    const bool wellFormed = hasExactly(body, {"subject", "message", "level"}) && body["subject"].is_string() &&
                            body["message"].is_string() && isWholeNumber(body["level"]) &&
                            body["level"].get<qint64>() >= 0 && body["level"].get<qint64>() <= 2;
    if (!wellFormed)
        return invalid(QStringLiteral("exactly {\"subject\": text, \"message\": text, \"level\": 0-2} is required"));
    const qint64 subjectLength = textLength(body["subject"]);
    const qint64 messageLength = textLength(body["message"]);
    if (subjectLength == 0 || messageLength == 0) return invalid(QStringLiteral("subject and message are required"));
    if (subjectLength > kSubjectLimit) return invalid(QStringLiteral("the subject is too long"));
    if (messageLength > kMessageLimit) return invalid(QStringLiteral("the message is too long"));
    for (const FakeJson& entry : account.tickets)
        if (entry["status"] == 0) return invalid(QString::fromLatin1(kOneOpenMessage));
    const qint64 t = now();
    const qint64 id = account.nextTicketId++;
    FakeJson record = ticketRecord(id, body["subject"].get<std::string>(), 0, 0, t, body["level"].get<int>(), t);
    record["message"] =
        FakeJson::array({message(account.nextMessageId++, id, body["message"].get<std::string>(), true, t)});
    account.tickets.insert(account.tickets.begin(), std::move(record));
    account.pending.append({id, t + staffDelay.count()});
    return FakeAnswer::ok(true);
}

FakeAnswer FakeTicketDesk::reply(Account& account, const FakeJson& body) {
    if (!hasExactly(body, {"id", "message"}) || !isWholeNumber(body["id"]) || !body["message"].is_string())
        return invalid(QStringLiteral("exactly {\"id\": n, \"message\": text} is required"));
    const qint64 length = textLength(body["message"]);
    if (length == 0) return invalid(QStringLiteral("the message is required"));
    if (length > kMessageLimit) return invalid(QStringLiteral("the message is too long"));
    for (FakeJson& entry : account.tickets) {
        if (entry["id"] != body["id"]) continue;
        if (entry["status"] == 1) return invalid(QStringLiteral("this ticket is closed"));
        const qint64 t = now();
        entry["message"].push_back(
            message(account.nextMessageId++, entry["id"].get<qint64>(), body["message"].get<std::string>(), true, t));
        entry["reply_status"] = 0;
        entry["updated_at"] = t;
        account.pending.append({entry["id"].get<qint64>(), t + staffDelay.count()});
        return FakeAnswer::ok(true);
    }
    return notFound();
}

FakeAnswer FakeTicketDesk::close(Account& account, const FakeJson& body) {
    if (!hasExactly(body, {"id"}) || !isWholeNumber(body["id"]))
        return invalid(QStringLiteral("exactly {\"id\": n} is required"));
    for (FakeJson& entry : account.tickets) {
        if (entry["id"] != body["id"]) continue;
        entry["status"] = 1;
        entry["updated_at"] = now();
        return FakeAnswer::ok(true);
    }
    return notFound();
}

FakeAnswer FakeTicketDesk::withdraw(Account& account, const QString& email, const FakeJson& body) {
    const bool wellFormed = hasExactly(body, {"withdraw_method", "withdraw_account", "amount"}) &&
                            body["withdraw_method"].is_string() && body["withdraw_account"].is_string() &&
                            isWholeNumber(body["amount"]) && body["amount"].get<qint64>() >= 1;
    if (!wellFormed)
        return invalid(QStringLiteral(
            "exactly {\"withdraw_method\": text, \"withdraw_account\": text, \"amount\": cents >= 1} is required"));
    if (textLength(body["withdraw_account"]) == 0) return invalid(QStringLiteral("the payout account is required"));
    FakeAccounts::Account* owner = m_accounts.account(email);
    const qint64 cents = body["amount"].get<qint64>();
    if (!owner || cents > owner->commission)
        return FakeAnswer::error(400, QStringLiteral("APP_WITHDRAW_EXCEEDS"),
                                 QString::fromLatin1(kWithdrawExceedsMessage));
    owner->commission -= cents;
    const qint64 t = now();
    const qint64 id = account.nextTicketId++;
    const std::string text = "Withdrawal of " + std::to_string(cents / 100) + "." +
                             (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100) + " via " +
                             body["withdraw_method"].get<std::string>() + " to " +
                             body["withdraw_account"].get<std::string>();
    FakeJson record = ticketRecord(id, kWithdrawSubject, 0, 0, t, 1, t);
    record["message"] = FakeJson::array({message(account.nextMessageId++, id, text, true, t)});
    account.tickets.insert(account.tickets.begin(), std::move(record));
    return FakeAnswer::ok(true);
}
