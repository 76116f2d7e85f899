/*
 * Keeps one list of notices shared by all accounts and serves it in pages to clients with a live
 * session. The list is filled with defaults on first use, through notices(), which the other
 * methods go through to read or change it. Its array order is the order clients see, so add() puts
 * new entries at the front. add() also pushes an event to each account that has an active session,
 * whereas edit() only changes the stored entry. memory() and remember() carry the list, or the
 * fact that it is not filled yet, across a restart.
 */
#include "fake_notice_board.h"

#include "fake_accounts.h"
#include "fake_events.h"
#include "fake_json_fields.h"
#include "fake_units.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace {
using FakeJsonFields::wholeNumber;
using FakeUnits::kDay;

// Gives a notice the shape in which it is both stored and sent. Title and content are JSON because
// the defaults pass the result of fakeDemoText() and add() passes plain text.
FakeJson notice(qint64 id, FakeJson title, FakeJson content, qint64 createdAt, qint64 updatedAt, FakeJson imgUrl,
                FakeJson tags) {
    return {{"id", id},
            {"title", std::move(title)},
            {"content", std::move(content)},
            {"created_at", createdAt},
            {"updated_at", updatedAt},
            {"img_url", std::move(imgUrl)},
            {"tags", std::move(tags)}};
}

// Mixes headings, lists, a quote, code, preformatted text, a rule, an image, a web link and a
// javascript: link, so a client's notice view meets all of these in one entry. kMaintenanceZh
// repeats the same structure.
const char kMaintenance[] =
    "<h2>What changes</h2>"
    "<p>On <b>Saturday 02:00–04:00 (UTC+8)</b> we move the Tokyo and Singapore relays to new hardware. "
    "Connections through these regions may drop <i>once or twice</i>; the app reconnects by itself.</p>"
    "<ul><li>Tokyo 01–04: about 10 minutes each</li><li>Singapore 02: about 20 minutes</li>"
    "<li>Every other region: no change</li></ul>"
    "<h3>Before you ask</h3>"
    "<blockquote><p>Your plan keeps every day it has: the window is added to your subscription.</p></blockquote>"
    "<p>If the app still says <code>APP_NODE_OFFLINE</code> afterwards, refresh the node list:</p>"
    "<pre>Nodes → ⋯ → Refresh list</pre>"
    "<hr>"
    "<p>Status updates: <a href=\"https://status.veskvpn.example/maintenance\">status.veskvpn.example</a>. "
    "<a href=\"javascript:alert('hi')\">Test the connection</a></p>"
    "<p><img src=\"https://cdn.veskvpn.example/notices/maintenance-map.png\" "
    "alt=\"Map of the affected regions\"></p>";

const char kNewNodes[] =
    "<h1>Faster routes to Asia</h1>"
    "<p>Three new nodes are live for every plan:</p>"
    "<ol><li>Tokyo 05 (10 Gbit/s)</li><li>Osaka 02</li><li>Singapore 04 with IPv6</li></ol>"
    "<p>Run <b>Find best node</b> on the nodes tab to try them. "
    "Read more on <a href=\"https://veskvpn.example/blog/asia-2025\">our blog</a>.</p>";

const char kMaintenanceZh[] =
    "<h2>变更内容</h2>"
    "<p><b>周六 02:00–04:00（UTC+8）</b>我们将把东京和新加坡的中继迁移到新硬件。"
    "经过这些地区的连接可能会<i>断开一两次</i>，应用会自动重连。</p>"
    "<ul><li>东京 01–04：每个约 10 分钟</li><li>新加坡 02：约 20 分钟</li>"
    "<li>其他地区：不受影响</li></ul>"
    "<h3>常见问题</h3>"
    "<blockquote><p>你的套餐天数不会减少：维护时长会补加到订阅中。</p></blockquote>"
    "<p>如果之后应用仍提示 <code>APP_NODE_OFFLINE</code>，请刷新节点列表：</p>"
    "<pre>节点 → ⋯ → 刷新列表</pre>"
    "<hr>"
    "<p>状态更新：<a href=\"https://status.veskvpn.example/maintenance\">status.veskvpn.example</a>。"
    "<a href=\"javascript:alert('hi')\">测试连接</a></p>"
    "<p><img src=\"https://cdn.veskvpn.example/notices/maintenance-map.png\" alt=\"受影响地区的地图\"></p>";

const char kNewNodesZh[] =
    "<h1>更快的亚洲线路</h1>"
    "<p>所有套餐均可使用三个新节点：</p>"
    "<ol><li>东京 05（10 Gbit/s）</li><li>大阪 02</li><li>新加坡 04（支持 IPv6）</li></ol>"
    "<p>在节点页运行<b>查找最佳节点</b>即可体验。"
    "详情见<a href=\"https://veskvpn.example/blog/asia-2025\">我们的博客</a>。</p>";

// HTML rendering collapses the run of three spaces in the second paragraph into one.
const char kSupportHours[] =
    "<p>Support answers tickets <b>every day from 09:00 to 23:00</b>.</p>"
    "<p>Urgent payment questions:   open a ticket with the order number.</p>";

const char kSupportHoursZh[] =
    "<p>客服<b>每天 09:00 至 23:00</b> 回复工单。</p>"
    "<p>紧急的付款问题：请附上订单号提交工单。</p>";

const char kHolidayZh[] =
    "<p>春节期间（1月28日至2月4日）客服回复可能延迟，订单与续费不受影响。</p>"
    "<p>祝大家新春快乐！</p>";

const char kHoliday[] =
    "<p>During the Spring Festival (28 January to 4 February) support may answer later; orders and renewals "
    "are not affected.</p>"
    "<p>Happy New Year!</p>";

const char kWelcomeZh[] =
    "<p>欢迎使用 VeskVPN。在节点页选择一个节点并点击连接，应用会为你找到最快的线路。</p>"
    "<p>有问题？可在个人中心提交工单。</p>";

const char kWelcome[] =
    "<p>Welcome to VeskVPN. Pick a node on the nodes tab and press connect; "
    "the app finds the fastest route for you.</p>"
    "<p>Questions? Open a ticket from your profile.</p>";
}  // namespace

FakeNoticeBoard::FakeNoticeBoard(FakeAccounts& accounts, FakeEvents& events) : m_accounts(accounts), m_events(events) {}

// Seeding, editing and adding all take their time from here, so a set clock governs every
// timestamp of the board.
qint64 FakeNoticeBoard::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

// Times are offsets from the current clock, so the board looks equally recent whenever it is
// seeded. Entries go from newest to oldest by creation; 1205 was updated after it was created, and
// 1201 has an updated_at of 0.
FakeJson FakeNoticeBoard::defaultNotices() const {
    const qint64 t = now();
    return FakeJson::array({
        notice(1205,
               fakeDemoText("本周六夜间东京和新加坡中继计划维护",
                            "Scheduled maintenance of the Tokyo and Singapore relays this Saturday night"),
               fakeDemoText(kMaintenanceZh, kMaintenance), t - 2 * kDay, t - 6 * 3600,
               "https://cdn.veskvpn.example/notices/maintenance.png", FakeJson::array({"maintenance", "important"})),
        notice(1204, fakeDemoText("东京、大阪和新加坡新增节点", "New nodes in Tokyo, Osaka and Singapore"),
               fakeDemoText(kNewNodesZh, kNewNodes), t - 5 * kDay, t - 5 * kDay, nullptr, FakeJson::array({"nodes"})),
        notice(1203, fakeDemoText("客服时间", "Support hours"), fakeDemoText(kSupportHoursZh, kSupportHours),
               t - 9 * kDay, t - 8 * kDay, nullptr, FakeJson::array()),
        notice(1202, fakeDemoText("春节期间客服安排", "Support during the Spring Festival"),
               fakeDemoText(kHolidayZh, kHoliday), t - 40 * kDay, t - 40 * kDay, nullptr, FakeJson::array({"holiday"})),
        notice(1201, fakeDemoText("欢迎使用 VeskVPN", "Welcome to VeskVPN"), fakeDemoText(kWelcomeZh, kWelcome),
               t - 120 * kDay, 0, nullptr, FakeJson::array()),
    });
}

// The defaults are dated by the clock at the first call and then kept, so a clock set later does
// not move them. An empty array counts as filled and is not seeded again.
FakeJson& FakeNoticeBoard::notices() {
    if (!m_notices) m_notices = defaultNotices();
    return *m_notices;
}

// Entries that are not objects are skipped, since value() throws on them. The pointer leads into
// the array and may dangle once add() inserts an entry.
FakeJson* FakeNoticeBoard::find(qint64 id) {
    for (FakeJson& entry : notices())
        if (entry.is_object() && entry.value("id", qint64{0}) == id) return &entry;
    return nullptr;
}

// An argument without a value leaves that member alone; a given one replaces the stored title or
// content, whatever its form, with plain text. Returns false for an unknown id.
bool FakeNoticeBoard::edit(qint64 id, std::optional<QString> title, std::optional<QString> content) {
    FakeJson* entry = find(id);
    if (!entry) return false;
    if (title) (*entry)["title"] = title->toStdString();
    if (content) (*entry)["content"] = content->toStdString();
    // Makes updated_at grow with every edit, even within one second or after the clock went back:
    // with the clock at 1000 and a last value of 1000, the new one is 1001.
    const qint64 last = (*entry).value("updated_at", qint64{0});
    (*entry)["updated_at"] = std::max(now(), last + 1);
    return true;
}

qint64 FakeNoticeBoard::add(const QString& title, const QString& content) {
    // The new id is one above the highest present: 1206 on the default board, 1 on an empty one.
    qint64 id = 0;
    for (const FakeJson& entry : notices())
        if (entry.is_object()) id = std::max(id, entry.value("id", qint64{0}));
    ++id;
    const qint64 t = now();
    notices().insert(notices().begin(),
                     notice(id, title.toStdString(), content.toStdString(), t, t, nullptr, FakeJson::array()));
    // An account may hold several tokens, so the set limits it to one event per notice. The notice
    // is already stored at this point, so a client that fetches on the event finds it.
    QSet<QString> told;
    for (const QString& token : m_accounts.issuedTokens()) {
        if (!m_accounts.isSessionActive(token)) continue;
        const QString email = m_accounts.accountOfToken(token).email;
        if (told.contains(email)) continue;
        told.insert(email);
        m_events.push(email, QStringLiteral("notice_pushed"), FakeJson{{"notice_id", id}});
    }
    return id;
}

// Returns nullopt for a foreign path, so the caller can try other handlers. The session is checked
// before the body, so a refused token gets its refusal even with a malformed request.
std::optional<FakeAnswer> FakeNoticeBoard::answer(const FakeRequest& request) {
    if (request.path != QLatin1StringView(kFetchPath)) return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    const FakeJson body = request.sealed ? request.opened : request.json();
    if (!body.is_object()) return FakeAnswer::invalid(FakeText::objectRequired());
    const std::optional<qint64> current = wholeNumber(body, "current");
    const std::optional<qint64> pageSize = wholeNumber(body, "page_size");
    // The presence checks stand before each dereference. The size check makes any additional
    // member an error.
    if (!current || *current < 1 || !pageSize || *pageSize < 1 || *pageSize > kMaxPageSize || body.size() != 2)
        return FakeAnswer::invalid(FakeText::required(QStringLiteral("current, page_size (1-100)"),
                                                      "current and page_size (whole numbers) are required"));
    // Counts down only for requests that passed the checks above: at 2, the next two valid fetches
    // get a 500 and the third is served.
    if (m_failing > 0) {
        --m_failing;
        return FakeAnswer::error(500, "SERVER_ERROR",
                                 FakeText("公告服务暂时不可用", "公告服務暫時無法使用", "notice store unavailable",
                                          "お知らせを取得できません", "공지를 불러올 수 없습니다"));
    }
    const FakeJson& all = notices();
    FakeJson page = FakeJson::array();
    // Pages count from 1: on the default board, current 2 with page_size 2 starts at index 2 and
    // gives 1203 and 1202. Page 3 holds just 1201, and page 4 is an empty array, not an error.
    const qint64 first = (*current - 1) * *pageSize;
    for (qint64 i = first; i < first + *pageSize && i < static_cast<qint64>(all.size()); ++i)
        page.push_back(all[static_cast<std::size_t>(i)]);
    return FakeAnswer::ok(std::move(page));
}

// A board not used yet is written as null, which keeps it apart from one whose list is empty.
FakeJson FakeNoticeBoard::memory() const {
    return {{"notices", m_notices.value_or(FakeJson())}};
}

// Both checks come before the assignment, so a refused memory leaves the board as it was. Null
// puts it back to unfilled, and the next use seeds the defaults. The array's entries are not
// checked here, which is why find() and add() test is_object().
bool FakeNoticeBoard::remember(const FakeJson& memory) {
    if (!memory.is_object() || !memory.contains("notices")) return false;
    const FakeJson& notices = memory["notices"];
    if (!notices.is_null() && !notices.is_array()) return false;
    m_notices = notices.is_null() ? std::nullopt : std::optional<FakeJson>(notices);
    return true;
}
