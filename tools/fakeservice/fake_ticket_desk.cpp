/*
 * Plays a support desk: it answers the requests to list, read, open, reply to and close tickets,
 * and to withdraw commission, which opens a ticket as well. answer() checks the path and the
 * sign-in, finds the account's tickets, lets advance() post the staff answers that have come due,
 * and then hands the body to one handler. There is no timer: save() and reply() queue a staff
 * answer with a due time, and it appears when the account is next looked at. An account gets
 * invented conversations from seed() at its first use. New tickets go to the front of the list,
 * which is the order the pages are cut in. memory() and remember() carry all accounts to and from
 * JSON.
 */
#include "fake_ticket_desk.h"

#include "fake_accounts.h"
#include "fake_config.h"
#include "fake_json_fields.h"
#include "fake_units.h"

#include <QDateTime>

#include <array>

namespace {
using FakeJsonFields::isWholeNumber;
using FakeUnits::kDay;
using FakeUnits::kHour;
using FakeUnits::kMinute;

FakeAnswer ticketNotFound() {
    return FakeAnswer::error(
        404, QStringLiteral("APP_TICKET_NOT_FOUND"),
        FakeText("工单不存在", "工單不存在", "no such ticket", "チケットが見つかりません", "티켓을 찾을 수 없습니다"));
}

const FakeText kMessageTooLong("消息太长", "訊息太長", "the message is too long", "メッセージが長すぎます",
                               "메시지가 너무 깁니다");

// The length the service counts: UTF-16 code units, as the client does.
qint64 textLength(const FakeJson& value) {
    // The value must be a string, or get() throws; the handlers check is_string() first. A
    // character outside the Basic Multilingual Plane, such as most emoji, counts as 2.
    return QString::fromStdString(value.get<std::string>()).size();
}

// Equal size plus every key present means there are no extra members, provided `keys` has no
// duplicates. Callers test this first in their conditions, since reading a missing key from a
// const JSON object with [] is undefined.
bool hasExactly(const FakeJson& body, std::initializer_list<const char*> keys) {
    if (!body.is_object() || body.size() != keys.size()) return false;
    for (const char* key : keys)
        if (!body.contains(key)) return false;
    return true;
}

// `level` stays within the 0 to 2 that save() accepts. `replyStatus` is 1 when staff spoke last
// and 0 when the ticket waits for staff; seed() overrides it where the generated conversation ends
// differently.
struct SeedTicket {
    const char* chinese;
    const char* english;
    int level;
    int replyStatus;
};

// Oldest first; the last is the open one.
constexpr std::array<SeedTicket, FakeTicketDesk::kSeededTickets> kSeeds{{
    {"更换邮箱后无法登录", "Cannot sign in after changing my e-mail", 1, 1},
    {"重复付款申请退款", "Refund for a duplicate payment", 2, 1},
    {"哪个节点最适合看流媒体？", "Which node is best for streaming?", 0, 1},
    {"应用每次都要求输入助手密码", "The app asks for the helper password every time", 1, 0},
    {"支付宝付款后套餐没有到账", "The plan did not arrive after paying with Alipay", 2, 1},
    {"连接 Wi-Fi 时每隔几分钟就断开", "Connection drops every few minutes on Wi-Fi", 1, 1},
    {"如何把套餐转到新的 Mac？", "How do I move my plan to a new Mac?", 0, 1},
    {"邀请佣金没有到账", "Invite commission not credited", 1, 1},
    {"所有节点测速都显示 0 KB/s", "Speed test shows 0 KB/s on every node", 1, 1},
    {"优惠码提示已过期", "Coupon code says it has expired", 0, 1},
    {"两步验证码总是被拒绝", "Two-factor codes are rejected", 2, 1},
    {"本月已用流量看起来太多了", "Traffic used looks too high this month", 1, 0},
    {"请增加南美洲的节点", "Please add more nodes in South America", 0, 1},
    {"唤醒后系统代理被重置", "System proxy is reset after waking from sleep", 1, 1},
    {"礼品卡余额不见了", "Gift card balance missing", 2, 1},
    {"节点列表一直加载不出来", "The node list never finishes loading", 1, 1},
    {"手机和笔记本能用同一个账户吗？", "Can I use the same account on my phone and laptop?", 0, 1},
    {"更新后菜单栏图标不见了", "The menu bar icon disappeared after the update", 1, 1},
    {"用 USDT 付款后订单一直待支付", "Order stuck in pending after paying with USDT", 2, 1},
    {"隧道模式因系统扩展错误而失败", "Tunnel mode fails with a system extension error", 1, 1},
    {"提示设备数已满，但我只有两台设备", "Device limit reached but I only have two devices", 1, 1},
    {"佣金提现还在处理中", "Withdrawal of my commission is still processing", 1, 1},
    {"使用东京 03 时流媒体网站提示代理警告", "Streaming site shows a proxy warning on Tokyo 03", 1, 1},
}};

// What users and staff write in the seeded conversations.
struct Line {
    const char* chinese;
    const char* english;
};

// Has to be as long as kStaffLines: seed() chooses between the two arrays in one conditional
// expression, which needs them to be of the same type.
constexpr std::array<Line, 12> kUserLines{{
    {"你好，谢谢回复。", "Hi, thanks for getting back to me."},
    {"我试过了，但问题还在。", "I tried that, but it still happens."},
    {"家里的 Wi-Fi 和手机热点上都会这样。", "It happens on both my home Wi-Fi and my phone's hotspot."},
    {"我用的是 macOS 14.5，应用版本 3.2.0。", "I'm on macOS 14.5, app version 3.2.0."},
    {"我的操作是：连接东京 03，打开网站，它又提示了警告。",
     "Here is what I did: connected to Tokyo 03, opened the site, and it showed the warning again."},
    {"好的，我试一下，请稍等。", "OK, give me a minute to try."},
    {"好像可以了！", "That seems to have worked!"},
    {"其实大约一小时后又出现了。", "Actually it came back after about an hour."},
    {"需要重新安装应用吗？", "Should I reinstall the app?"},
    {"日志已上传完成，请求编号结尾是 7f3a。", "The log upload finished, the request id ends in 7f3a."},
    {"谢谢，我会继续留意。", "Thanks, I'll keep an eye on it."},
    {"好的，我再试一下。", "OK, I'll try again."},
}};

// The order matters: seed() takes index 7 as the closing staff answer of the open ticket.
constexpr std::array<Line, 12> kStaffLines{{
    {"您好！感谢联系 VeskVPN 客服。", "Hello! Thanks for reaching out to VeskVPN support."},
    {"请告诉我们您当时连接的是哪个节点，大概是什么时间？",
     "Could you tell us which node you were connected to and roughly when it happened?"},
    {"请把路由模式切换为智能，然后重新连接。", "Please try switching the routing mode to Smart and reconnecting."},
    {"我们检查了您的账户，我们这边一切正常。", "We have checked your account and everything looks normal on our side."},
    {"工程师正在排查东京中继，有进展会在这里通知您。",
     "Our engineers are looking into the Tokyo relays; we'll update you here."},
    {"请在 设置 → 帮助 → 上传日志 中上传一份诊断日志。",
     "Could you upload a diagnostic log from Settings → Help → Upload log?"},
    {"谢谢，日志已收到。", "Thank you, we received the log."},
    {"问题是该中继更换证书引起的，现在已经修复。",
     "The issue was caused by a certificate rotation on that relay. It is fixed now."},
    {"如果再次出现，请告诉我们。", "Please let us know if it happens again."},
    {"您也可以试试东京 05，它用的是新硬件。", "You can also try Tokyo 05, which is on the new hardware."},
    {"我们已经为您补发了套餐时长，请刷新查看。",
     "We have added the missing plan time to your account; please refresh."},
    {"还有什么可以帮您的吗？", "Is there anything else we can help you with?"},
}};

FakeJson lineText(const Line& line) {
    return fakeDemoText(line.chinese, line.english);
}

// `text` is either a demo text, translated when the answer goes out, or the plain string a user
// sent. `is_me` is stored as the number 1 or 0 and compared as a number in seed(); a JSON true
// would not equal 1.
FakeJson message(qint64 id, qint64 ticketId, FakeJson text, bool isMe, qint64 createdAt) {
    return {{"id", id},
            {"ticket_id", ticketId},
            {"message", std::move(text)},
            {"is_me", isMe ? 1 : 0},
            {"created_at", createdAt}};
}

// Leaves out the conversation, which the callers add as "message". `status` is 0 for an open
// ticket and 1 for a closed one.
FakeJson ticketRecord(qint64 id, FakeJson subject, int status, int replyStatus, qint64 updatedAt, int level,
                      qint64 createdAt) {
    return {{"id", id},
            {"subject", std::move(subject)},
            {"status", status},
            {"reply_status", replyStatus},
            {"updated_at", updatedAt},
            {"level", level},
            {"created_at", createdAt}};
}

// The listed form of a ticket: without its messages.
FakeJson listed(const FakeJson& ticket) {
    // Works on a copy, since erasing from the stored ticket would lose its conversation.
    FakeJson copy = ticket;
    copy.erase("message");
    return copy;
}
}  // namespace

// Built as a raw answer so that "total" can stand beside "data" at the top level; without a total
// the member is left out.
FakeAnswer FakeTicketDesk::pageAnswer(FakeJson items, std::optional<FakeJson> total) {
    FakeJson body{{"data", std::move(items)}};
    if (total) body["total"] = *total;
    const std::string text = body.dump();
    return FakeAnswer::raw(200, QByteArray(text.data(), qsizetype(text.size())), "application/json");
}

FakeTicketDesk::FakeTicketDesk(FakeAccounts& accounts) : m_accounts(accounts) {}

// Times here are whole seconds since the epoch. A clock set in m_clock replaces the system's,
// which lets staff answers come due without waiting.
qint64 FakeTicketDesk::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

// The entry is inserted before it is seeded because seed() also sets its nextMessageId. The
// reference points into the hash, so it must not be kept across the insertion of another account.
FakeTicketDesk::Account& FakeTicketDesk::account(const QString& email) {
    auto found = m_byAccount.find(email);
    if (found == m_byAccount.end()) {
        found = m_byAccount.insert(email, Account{});
        found->tickets = seed(*found);
    }
    return *found;
}

// Hands out the live list, brought up to date first, so a caller's changes to it are changes to
// the desk.
FakeJson& FakeTicketDesk::tickets(const QString& email) {
    Account& held = account(email);
    advance(held);
    return held.tickets;
}

// The pointer leads into the stored list and holds until tickets are added or the list is
// replaced; null means the account has no ticket with this id.
FakeJson* FakeTicketDesk::ticket(const QString& email, qint64 id) {
    for (FakeJson& entry : tickets(email))
        if (entry["id"] == id) return &entry;
    return nullptr;
}

void FakeTicketDesk::setTickets(const QString& email, FakeJson list) {
    Account& held = account(email);
    held.tickets = std::move(list);
    // Queued answers name tickets by id, so one left over from the old list could land in a new
    // ticket with the same id. The id counters are kept as they are.
    held.pending.clear();
}

// Everything is computed from the index and the current time, with no randomness, so two accounts
// seeded at the same second get the same tickets.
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
        // The newest ticket (age 0) was opened 5 hours ago, and each older one a day and 7 hours
        // before the next: age 1 is 1 day and 12 hours back.
        const qint64 createdAt = t - 2 * kHour - age * (kDay + 7 * kHour) - 3 * kHour;
        FakeJson messages = FakeJson::array();
        qint64 at = createdAt;
        // User and staff take turns in the ordinary tickets, beginning with the user, so an odd
        // count ends on the user. For i = 0 with replyStatus 1 the count is 2 + 0 + 1 = 3, ending
        // on the user; for i = 1 it is 2 + 1 + 1 = 4, ending on staff.
        const int count = id == kLongTicketId ? kLongConversation : 2 + (i % 4) + (seed.replyStatus == 1 ? 1 : 0);
        for (int m = 0; m < count; ++m) {
            // Runs of up to three messages a minute or two apart, then a pause;
            // the long conversation spreads over several days.
            const bool isMe = id == kLongTicketId ? (m / 3) % 2 == 1 : m % 2 == 0;
            const bool newRun = m > 0 && (id == kLongTicketId ? m % 3 == 0 : true);
            // In the long conversation, messages 0 to 2 are from staff and 3 to 5 from the user,
            // 90 seconds apart within a run; message 3 starts a run after 17 + 3 * 4 = 29 minutes.
            // In the other tickets each message after the first follows by 40 minutes.
            if (m > 0) at += newRun ? (id == kLongTicketId ? 17 * kMinute + (m % 7) * 4 * kMinute : 40 * kMinute) : 90;
            // Adding the ticket's index to the message's makes neighbouring tickets begin with
            // different lines; the remainder wraps round at the end of the array.
            const auto& lines = isMe ? kUserLines : kStaffLines;
            messages.push_back(
                message(messageId++, id, lineText(lines[std::size_t((m + i) % lines.size())]), isMe, at));
        }
        // A ticket whose last word is the user's waits for staff.
        const bool lastIsMe = messages.back()["is_me"] == 1;
        // The conversation decides over the table: in the i = 0 case above the user spoke last, so
        // the 1 becomes 0. The open ticket is left out here because it is settled below.
        int replyStatus = seed.replyStatus;
        if (lastIsMe && replyStatus == 1 && !open) {
            replyStatus = 0;
        }
        if (open) {
            // The staff answer the user has not read yet comes last.
            if (lastIsMe)
                messages.push_back(message(messageId++, id, lineText(kStaffLines[7]), false, at + 25 * kMinute));
            // True in both cases: the conversation already ended with staff, or the line above has
            // just added their answer.
            replyStatus = 1;
        }
        // Read after the open ticket's extra answer has been added, so that its time counts as the
        // last update.
        const qint64 updatedAt = messages.back()["created_at"].get<qint64>();
        FakeJson record = ticketRecord(id, fakeDemoText(seed.chinese, seed.english), open ? 0 : 1, replyStatus,
                                       updatedAt, seed.level, createdAt);
        record["message"] = std::move(messages);
        // Inserting at the front turns the oldest-first table into a newest-first list.
        list.insert(list.begin(), std::move(record));
    }
    // Messages written later go on from here, so their ids do not collide with the seeded ones.
    // The numbering is per account, and seeded accounts share the same starting id.
    account.nextMessageId = messageId;
    return list;
}

// Posts the staff answers whose time has come. It must run before the tickets are shown or
// changed, as tickets() and answer() see to.
void FakeTicketDesk::advance(Account& account) {
    const qint64 t = now();
    for (qsizetype i = 0; i < account.pending.size();) {
        // A copy, because the entry is removed from the list before its values are used. After a
        // removal `i` stays put, since the next entry has moved into its place.
        const Pending due = account.pending.at(i);
        if (due.dueAt > t) {
            ++i;
            continue;
        }
        account.pending.removeAt(i);
        for (FakeJson& entry : account.tickets) {
            // The queue entry is already gone by now, so an answer to a closed or vanished ticket
            // is dropped and not tried again.
            if (entry["id"] != due.ticketId || entry["status"] == 1) continue;
            entry["message"].push_back(
                message(account.nextMessageId++, due.ticketId,
                        fakeDemoText("感谢提供详细信息。我们已转交网络团队，有进展会第一时间在这里回复您。",
                                     "Thanks for the details. We have passed this on to our network team and will "
                                     "get back to you here as soon as we know more."),
                        false, due.dueAt));
            entry["reply_status"] = 1;
            // The answer carries the time it was due, not the time it was noticed: one due at 100
            // and posted at 500 is dated 100.
            entry["updated_at"] = due.dueAt;
        }
    }
}

// Returns nullopt for a path that is not the desk's, leaving the request to the caller. For its
// own paths it always gives an answer, be it a refusal.
std::optional<FakeAnswer> FakeTicketDesk::answer(const FakeRequest& request) {
    const QString& path = request.path;
    const bool ours = path == QLatin1StringView(kFetchPath) || path == QLatin1StringView(kSavePath) ||
                      path == QLatin1StringView(kReplyPath) || path == QLatin1StringView(kClosePath) ||
                      path == QLatin1StringView(kWithdrawPath);
    if (!ours) return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    // Comes before account(), so a refused token neither seeds an account nor learns whether the
    // body was well formed.
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    const QString email = m_accounts.accountOfToken(token).email;
    Account& held = account(email);
    // Due answers go in before the handler runs: a fetch shows them, and a close does not discard
    // one that was already due.
    advance(held);
    const FakeJson body = request.sealed ? request.opened : request.json();
    if (path == QLatin1StringView(kFetchPath)) return fetch(held, body);
    if (path == QLatin1StringView(kSavePath)) return save(held, body);
    if (path == QLatin1StringView(kReplyPath)) return reply(held, body);
    if (path == QLatin1StringView(kWithdrawPath)) return withdraw(held, email, body);
    // Of the five paths accepted above, closing is the one left.
    return close(held, body);
}

FakeAnswer FakeTicketDesk::fetch(Account& account, const FakeJson& body) {
    // Each failing fetch uses up one of the ordered failures, whatever its body; the other paths
    // are not affected.
    if (m_failing > 0) {
        --m_failing;
        return FakeAnswer::error(
            500, QStringLiteral("SERVER_ERROR"),
            FakeText("工单服务暂时不可用", "工單服務暫時無法使用", "the ticket desk is resting",
                     "チケット窓口は一時的に利用できません", "티켓 창구를 잠시 사용할 수 없습니다"));
    }
    // A body with just an id asks for one ticket with its whole conversation; the page form
    // further down gets tickets without messages.
    if (hasExactly(body, {"id"}) && isWholeNumber(body["id"])) {
        for (const FakeJson& entry : account.tickets)
            if (entry["id"] == body["id"]) return FakeAnswer::ok(entry);
        return ticketNotFound();
    }
    const bool page = hasExactly(body, {"current", "page_size"}) && isWholeNumber(body["current"]) &&
                      body["current"].get<qint64>() >= 1 && body["page_size"] == kPageSize;
    // The refusal text spells out the page size as 10, so it has to be changed along with
    // kPageSize.
    if (!page)
        return FakeAnswer::invalid(
            FakeText::exactly(QStringLiteral("{\"current\": n >= 1, \"page_size\": 10} / {\"id\": n}")));
    // `current` counts from 1: with 23 tickets and pages of 10, page 3 starts at index 20 and
    // holds three. A page past the end is an empty list, still with the full total, not an error.
    const qint64 first = (body["current"].get<qint64>() - 1) * kPageSize;
    FakeJson items = FakeJson::array();
    for (qint64 i = first; i < qint64(account.tickets.size()) && i < first + kPageSize; ++i)
        items.push_back(listed(account.tickets[std::size_t(i)]));
    return pageAnswer(std::move(items), FakeJson(account.tickets.size()));
}

// Checks run from form to content to state, and nothing is changed until all have passed, so a
// refused request uses up no ticket or message id.
FakeAnswer FakeTicketDesk::save(Account& account, const FakeJson& body) {
    const bool wellFormed = hasExactly(body, {"subject", "message", "level"}) && body["subject"].is_string() &&
                            body["message"].is_string() && isWholeNumber(body["level"]) &&
                            body["level"].get<qint64>() >= 0 && body["level"].get<qint64>() <= 2;
    if (!wellFormed)
        return FakeAnswer::invalid(
            FakeText::exactly(QStringLiteral("{\"subject\": text, \"message\": text, \"level\": 0-2}")));
    const qint64 subjectLength = textLength(body["subject"]);
    const qint64 messageLength = textLength(body["message"]);
    // Lengths are taken without trimming, so a text of blanks counts as filled in.
    if (subjectLength == 0 || messageLength == 0)
        return FakeAnswer::invalid(
            FakeText::required(QStringLiteral("subject, message"), "subject and message are required"));
    if (subjectLength > kSubjectLimit)
        return FakeAnswer::invalid(
            FakeText("标题太长", "標題太長", "the subject is too long", "件名が長すぎます", "제목이 너무 깁니다"));
    if (messageLength > kMessageLimit) return FakeAnswer::invalid(kMessageTooLong);
    // An account may not open a second ticket while one is open. Tickets made by withdraw() count
    // too: they start with status 0 and block this path until closed.
    for (const FakeJson& entry : account.tickets)
        if (entry["status"] == 0)
            return FakeAnswer::invalid(
                FakeText("你已有一个未关闭的工单，请等待处理完毕后再提交新工单。",
                         "你已有一個未結案的工單，請等候處理完畢後再開新工單。", kOneOpenMessage,
                         "未解決のチケットがあります。解決するまで新しいチケットは作成できません。",
                         "열려 있는 티켓이 있습니다. 해결될 때까지 새 티켓을 만들 수 없습니다."));
    const qint64 t = now();
    const qint64 id = account.nextTicketId++;
    FakeJson record = ticketRecord(id, body["subject"].get<std::string>(), 0, 0, t, body["level"].get<int>(), t);
    record["message"] =
        FakeJson::array({message(account.nextMessageId++, id, body["message"].get<std::string>(), true, t)});
    account.tickets.insert(account.tickets.begin(), std::move(record));
    // advance() posts the staff answer at the first look at or after this time. The delay's count
    // is added to a time in seconds.
    account.pending.append({id, t + staffDelay.count()});
    return FakeAnswer::ok(true);
}

// The message is checked before the ticket is looked up, so an empty message to an unknown id is
// refused as empty, not as 404.
FakeAnswer FakeTicketDesk::reply(Account& account, const FakeJson& body) {
    if (!hasExactly(body, {"id", "message"}) || !isWholeNumber(body["id"]) || !body["message"].is_string())
        return FakeAnswer::invalid(FakeText::exactly(QStringLiteral("{\"id\": n, \"message\": text}")));
    const qint64 length = textLength(body["message"]);
    if (length == 0)
        return FakeAnswer::invalid(FakeText::required(QStringLiteral("message"), "the message is required"));
    if (length > kMessageLimit) return FakeAnswer::invalid(kMessageTooLong);
    for (FakeJson& entry : account.tickets) {
        if (entry["id"] != body["id"]) continue;
        if (entry["status"] == 1)
            return FakeAnswer::invalid(FakeText("此工单已关闭", "此工單已結案", "this ticket is closed",
                                                "このチケットはクローズされています", "이 티켓은 종료되었습니다"));
        const qint64 t = now();
        entry["message"].push_back(
            message(account.nextMessageId++, entry["id"].get<qint64>(), body["message"].get<std::string>(), true, t));
        // Back to waiting for staff, until the answer queued below sets it to 1 again.
        entry["reply_status"] = 0;
        entry["updated_at"] = t;
        // Every reply queues an answer of its own, so two quick replies bring two staff answers.
        account.pending.append({entry["id"].get<qint64>(), t + staffDelay.count()});
        return FakeAnswer::ok(true);
    }
    return ticketNotFound();
}

// Closing a closed ticket succeeds again and renews its update time. Queued answers are left alone
// here; advance() drops them when they come due.
FakeAnswer FakeTicketDesk::close(Account& account, const FakeJson& body) {
    if (!hasExactly(body, {"id"}) || !isWholeNumber(body["id"]))
        return FakeAnswer::invalid(FakeText::exactly(QStringLiteral("{\"id\": n}")));
    for (FakeJson& entry : account.tickets) {
        if (entry["id"] != body["id"]) continue;
        entry["status"] = 1;
        entry["updated_at"] = now();
        return FakeAnswer::ok(true);
    }
    return ticketNotFound();
}

// Opens a ticket even when another is open, unlike save(). The amount is in cents, and the method
// is checked only for being a string.
FakeAnswer FakeTicketDesk::withdraw(Account& account, const QString& email, const FakeJson& body) {
    const bool wellFormed = hasExactly(body, {"withdraw_method", "withdraw_account", "amount"}) &&
                            body["withdraw_method"].is_string() && body["withdraw_account"].is_string() &&
                            isWholeNumber(body["amount"]) && body["amount"].get<qint64>() >= 1;
    if (!wellFormed)
        return FakeAnswer::invalid(FakeText::exactly(
            QStringLiteral("{\"withdraw_method\": text, \"withdraw_account\": text, \"amount\": cents >= 1}")));
    if (textLength(body["withdraw_account"]) == 0)
        return FakeAnswer::invalid(
            FakeText::required(QStringLiteral("withdraw_account"), "the payout account is required"));
    FakeAccounts::Account* owner = m_accounts.account(email);
    const qint64 cents = body["amount"].get<qint64>();
    // The whole commission may be withdrawn: with 500 cents available, 500 passes and 501 is
    // refused. The null test has to come first, as the second half reads from `owner`.
    if (!owner || cents > owner->commission)
        return FakeAnswer::error(
            400, QStringLiteral("APP_WITHDRAW_EXCEEDS"),
            FakeText("金额超过了可用佣金", "金額超過了可用佣金", kWithdrawExceedsMessage,
                     "金額が利用できるコミッションを超えています", "금액이 사용 가능한 커미션을 초과합니다"));
    const qint64 t = now();
    // The id is drawn before the commission moves because the movement refers to this ticket. Both
    // happen after the last refusal, so a refused withdrawal changes nothing.
    const qint64 id = account.nextTicketId++;
    m_accounts.moveCommission(*owner, -cents, "withdraw", "ticket", id);
    // Integer arithmetic avoids rounding, and the padding keeps two decimals: 1205 becomes "12.05"
    // and 5 becomes "0.05".
    const QString amount = QString::number(cents / 100) + u'.' + QString::number(cents % 100).rightJustified(2, u'0');
    const FakeJson method = fakeWithdrawMethodLabel(body["withdraw_method"].get<std::string>());
    const QString payee = QString::fromStdString(body["withdraw_account"].get<std::string>());
    // The label may be a demo text or a plain string; fakeDemoTextIn() takes both, a plain one
    // reading the same in either language.
    const auto in = [&](FakeLanguage language) { return QString::fromStdString(fakeDemoTextIn(method, language)); };
    // The arg() call with three values fills all places in one pass, so a "%1" typed into the
    // payout account is left as it is.
    const FakeJson text =
        fakeDemoText(QStringLiteral("提现 %1，方式：%2，收款账户：%3").arg(amount, in(FakeLanguage::zhCN), payee),
                     QStringLiteral("Withdrawal of %1 via %2 to %3").arg(amount, in(FakeLanguage::enUS), payee));
    FakeJson record = ticketRecord(id, fakeDemoText("佣金提现", kWithdrawSubject), 0, 0, t, 1, t);
    record["message"] = FakeJson::array({message(account.nextMessageId++, id, text, true, t)});
    // No staff answer is queued for a withdrawal, so its ticket goes on waiting for staff unless
    // the user replies to it.
    account.tickets.insert(account.tickets.begin(), std::move(record));
    return FakeAnswer::ok(true);
}

// Holds the accounts used so far, without calling advance(). Due times are absolute, so an answer
// that comes due while the service is down is posted at the account's next use. The count of
// failures still to come is not kept.
FakeJson FakeTicketDesk::memory() const {
    FakeJson accounts = FakeJson::object();
    for (auto held = m_byAccount.constBegin(); held != m_byAccount.constEnd(); ++held) {
        FakeJson pending = FakeJson::array();
        for (const Pending& due : held->pending)
            pending.push_back({{"ticket_id", due.ticketId}, {"due_at", due.dueAt}});
        accounts[held.key().toStdString()] = {{"tickets", held->tickets},
                                              {"pending", std::move(pending)},
                                              {"next_ticket_id", held->nextTicketId},
                                              {"next_message_id", held->nextMessageId}};
    }
    return {{"accounts", std::move(accounts)}};
}

// Takes the shape memory() writes. A missing member or a wrong type makes at() or get() throw,
// which ends as false; accounts restored here are found by account() and so not seeded again.
bool FakeTicketDesk::remember(const FakeJson& memory) {
    try {
        QHash<QString, Account> accounts;
        for (const auto& [email, entry] : memory.at("accounts").items()) {
            Account held;
            held.tickets = entry.at("tickets");
            // Copying a JSON value accepts any type, so the list has to be checked by hand; the
            // other members are checked by their conversion.
            if (!held.tickets.is_array()) return false;
            for (const FakeJson& due : entry.at("pending"))
                held.pending.append({due.at("ticket_id").get<qint64>(), due.at("due_at").get<qint64>()});
            held.nextTicketId = entry.at("next_ticket_id").get<qint64>();
            held.nextMessageId = entry.at("next_message_id").get<qint64>();
            accounts.insert(QString::fromStdString(email), std::move(held));
        }
        // Replaced in one step after everything has been read, so a failure halfway leaves the
        // accounts held before untouched.
        m_byAccount = std::move(accounts);
        return true;
    } catch (const FakeJson::exception&) {
        return false;
    }
}
