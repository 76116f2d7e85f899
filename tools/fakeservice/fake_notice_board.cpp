#include "fake_notice_board.h"

#include "fake_accounts.h"
#include "fake_events.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace {
constexpr qint64 kDay = 86'400;

FakeAnswer invalid(const QString& message) {
    return FakeAnswer::error(422, "APP_VALIDATION_FAILED", message);
}

std::optional<qint64> wholeNumber(const FakeJson& body, const char* key) {
    if (!body.contains(key)) return std::nullopt;
    const FakeJson& value = body[key];
    if (value.is_number_unsigned() || value.is_number_integer()) return value.get<qint64>();
    return std::nullopt;
}

FakeJson notice(qint64 id, const std::string& title, const std::string& content, qint64 createdAt, qint64 updatedAt,
                FakeJson imgUrl, FakeJson tags) {
    return {{"id", id},
            {"title", title},
            {"content", content},
            {"created_at", createdAt},
            {"updated_at", updatedAt},
            {"img_url", std::move(imgUrl)},
            {"tags", std::move(tags)}};
}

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

const char kEscapedOnce[] =
    "&lt;p&gt;Support answers tickets &lt;b&gt;every day from 09:00 to 23:00&lt;/b&gt;.&lt;/p&gt;"
    "&lt;p&gt;Urgent payment questions:   open a ticket with the order number.&lt;/p&gt;";

const char kHoliday[] =
    "<p>春节期间（1月28日至2月4日）客服回复可能延迟，订单与续费不受影响。</p>"
    "<p>祝大家新春快乐！</p>";

const char kWelcome[] =
    "<p>Welcome to VeskVPN. Pick a node on the nodes tab and press connect; "
    "the app finds the fastest route for you.</p>"
    "<p>Questions? Open a ticket from your profile.</p>";
}  // namespace

FakeNoticeBoard::FakeNoticeBoard(FakeAccounts& accounts, FakeEvents& events) : m_accounts(accounts), m_events(events) {}

qint64 FakeNoticeBoard::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

FakeJson FakeNoticeBoard::defaultNotices() const {
    const qint64 t = now();
    return FakeJson::array({
        notice(1205, "Scheduled maintenance of the Tokyo and Singapore relays this Saturday night", kMaintenance,
               t - 2 * kDay, t - 6 * 3600, "https://cdn.veskvpn.example/notices/maintenance.png",
               FakeJson::array({"maintenance", "important"})),
        notice(1204, "New nodes in Tokyo, Osaka and Singapore", kNewNodes, t - 5 * kDay, t - 5 * kDay, nullptr,
               FakeJson::array({"nodes"})),
        notice(1203, "Support hours", kEscapedOnce, t - 9 * kDay, t - 8 * kDay, nullptr, FakeJson::array()),
        notice(1202, "春节期间客服安排", kHoliday, t - 40 * kDay, t - 40 * kDay, nullptr, FakeJson::array({"holiday"})),
        notice(1201, "Welcome to VeskVPN", kWelcome, t - 120 * kDay, 0, nullptr, FakeJson::array()),
    });
}

FakeJson& FakeNoticeBoard::notices() {
    if (!m_notices) m_notices = defaultNotices();
    return *m_notices;
}

FakeJson* FakeNoticeBoard::find(qint64 id) {
    for (FakeJson& entry : notices())
        if (entry.is_object() && entry.value("id", qint64{0}) == id) return &entry;
    return nullptr;
}

bool FakeNoticeBoard::edit(qint64 id, std::optional<QString> title, std::optional<QString> content) {
    FakeJson* entry = find(id);
    if (!entry) return false;
    if (title) (*entry)["title"] = title->toStdString();
    if (content) (*entry)["content"] = content->toStdString();
    const qint64 last = (*entry).value("updated_at", qint64{0});
    (*entry)["updated_at"] = std::max(now(), last + 1);
    return true;
}

qint64 FakeNoticeBoard::add(const QString& title, const QString& content) {
    qint64 id = 0;
    for (const FakeJson& entry : notices())
        if (entry.is_object()) id = std::max(id, entry.value("id", qint64{0}));
    ++id;
    const qint64 t = now();
    notices().insert(notices().begin(),
                     notice(id, title.toStdString(), content.toStdString(), t, t, nullptr, FakeJson::array()));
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

std::optional<FakeAnswer> FakeNoticeBoard::answer(const FakeRequest& request) {
    if (request.path != QLatin1StringView(kFetchPath)) return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    const FakeJson body = request.sealed ? request.opened : request.json();
    if (!body.is_object()) return invalid("a JSON object is required");
    const std::optional<qint64> current = wholeNumber(body, "current");
    const std::optional<qint64> pageSize = wholeNumber(body, "page_size");
    if (!current || *current < 1 || !pageSize || *pageSize < 1 || *pageSize > kMaxPageSize || body.size() != 2)
        return invalid("current and page_size (whole numbers) are required");
    if (m_failing > 0) {
        --m_failing;
        return FakeAnswer::error(500, "SERVER_ERROR", "notice store unavailable");
    }
    const FakeJson& all = notices();
    FakeJson page = FakeJson::array();
    const qint64 first = (*current - 1) * *pageSize;
    for (qint64 i = first; i < first + *pageSize && i < static_cast<qint64>(all.size()); ++i)
        page.push_back(all[static_cast<std::size_t>(i)]);
    return FakeAnswer::ok(std::move(page));
}
