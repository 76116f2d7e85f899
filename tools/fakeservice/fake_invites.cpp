/*
 * Serves an account's invite codes, its commission details, the transfer of commission to the
 * balance and the custom installer builds. answer() checks the path and the session and hands the
 * body to one handler per path. Each account's codes, details and builds live in m_byAccount and
 * are seeded the first time account() is asked for them, while the money stays in FakeAccounts.
 * Builds have no timer: triggerBuild() queues them and each buildStatus() call moves them on.
 * memory() and remember() carry the whole of m_byAccount over.
 */
#include "fake_invites.h"

#include "fake_accounts.h"
#include "fake_json_fields.h"
#include "fake_units.h"

#include <QDateTime>
#include <QStringList>

namespace {
using FakeJsonFields::isEmptyBody;
using FakeJsonFields::isWholeNumber;
using FakeUnits::kDay;

const FakeText kUnknownCode("邀请码不存在", "邀請碼不存在", "unknown invite code", "招待コードが見つかりません",
                            "존재하지 않는 초대 코드입니다");

// The text is JSON and not a string so that a code can have null in its place, as the seeded code
// 503 does.
FakeJson code(qint64 id, FakeJson text, qint64 reg, qint64 paid, qint64 commission, qint64 pv, qint64 createdAt) {
    return {
        {"id", id}, {"code", std::move(text)}, {"reg_count", reg}, {"paid_count", paid}, {"commission_sum", commission},
        {"pv", pv}, {"created_at", createdAt}};
}

// The text follows from the id alone, so the same id gives the same eight letters in each run. The
// remainder by 32 picks from the 32 letters, and the seed is then divided and mixed with the id
// again for the next one. For id 504 the seed starts at 1337835623641, whose remainder 25 is '3';
// the next seed, 191119390429, has remainder 29, which is '7'.
std::string newCodeText(qint64 id) {
    static constexpr char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string text;
    quint64 seed = quint64(id) * 2654435761u + 97;
    for (int i = 0; i < 8; ++i) {
        text += kLetters[seed % 32];
        seed /= 7;
        seed += quint64(id) * 31 + quint64(i);
    }
    return text;
}
}  // namespace

FakeInvites::FakeInvites(FakeAccounts& accounts) : m_accounts(accounts) {}

// Without a clock set, the system's time is used.
qint64 FakeInvites::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

// Finds the account's data or seeds it, so callers need no check for a first use. The reference
// points into m_byAccount and must not be kept across a call that may add another account. Asking
// again for the same e-mail adds nothing, which is why answer() can hold one while stat() calls
// this again.
FakeInvites::Account& FakeInvites::account(const QString& email) {
    auto found = m_byAccount.find(email);
    if (found != m_byAccount.end()) return *found;
    Account seeded;
    const qint64 t = now();
    seeded.codes.push_back(code(501, "VESK2024", 12, 5, 4'680, 230, t - 90 * kDay));
    seeded.codes.push_back(code(502, "FRIENDS8", 3, 0, 0, 41, t - 20 * kDay));
    seeded.codes.push_back(code(503, nullptr, 0, 0, 0, 0, t - 2 * kDay));
    // Has to lie above the seeded ids, as save() hands it out next; nextBuildId does the same for
    // builds.
    seeded.nextCodeId = 504;
    // As the first build in the list, this one ties the account's installers to code 501 (see
    // usedCode()).
    seeded.builds.push_back({{"id", 7001},
                             {"invite_code_id", 501},
                             {"platform", "windows"},
                             {"version", "5.0.0"},
                             {"status", "completed"},
                             {"download_url", "https://dl.veskvpn.example/invite/VESK2024/VeskVPN-5.0.0-setup.exe"},
                             {"completed_at", t - 30 * kDay}});
    // A failed build does not block a new one, so linux can be queued again for code 501 at this
    // same version.
    seeded.builds.push_back({{"id", 7002},
                             {"invite_code_id", 501},
                             {"platform", "linux"},
                             {"arch", "x64"},
                             {"format", "deb"},
                             {"version", clientVersion.toStdString()},
                             {"status", "failed"},
                             {"error_message", "packaging step failed"}});
    seeded.nextBuildId = 7003;
    // The details take these in turn, except that each seventh entry has null instead: entry 6
    // would get " VESK2024 " and has null.
    static const char* const kVia[] = {"VESK2024", "FRIENDS8", " VESK2024 ", ""};
    for (int i = 0; i < kSeededDetails; ++i) {
        // Orders run 1990, 2990, 3990, 4990, 5990 and start over; the commission is a tenth, so
        // 199 to 599.
        const qint64 order = 1'990 + qint64(i % 5) * 1'000;
        // Newest first: ids fall by one and times by 25 hours per entry, from 30 minutes ago. The
        // last entry has id 9001.
        seeded.details.push_back({{"id", 9'000 + kSeededDetails - i},
                                  {"invite_code", i % 7 == 6 ? FakeJson(nullptr) : FakeJson(kVia[i % 4])},
                                  {"order_amount", order},
                                  {"get_amount", order / 10},
                                  {"created_at", t - qint64(i) * (kDay + 3'600) - 1'800}});
    }
    return *m_byAccount.insert(email, std::move(seeded));
}

// Like details() and builds(), hands out the stored list itself, so a change made through it shows
// in the next answer.
FakeJson& FakeInvites::codes(const QString& email) {
    return account(email).codes;
}

FakeJson& FakeInvites::details(const QString& email) {
    return account(email).details;
}

// The figures are told apart by position alone, so their order must stay. The first adds up the
// registrations of the codes, 12 + 3 + 0 = 15 as seeded, and the second the amounts of the
// details. The last is the commission held in FakeAccounts, so a transfer lowers it and leaves the
// second as it was.
FakeJson FakeInvites::stat(const QString& email) {
    const Account& held = account(email);
    qint64 invited = 0;
    for (const FakeJson& entry : held.codes) invited += entry["reg_count"].get<qint64>();
    qint64 settled = 0;
    for (const FakeJson& entry : held.details) settled += entry["get_amount"].get<qint64>();
    const FakeAccounts::Account* owner = m_accounts.account(email);
    const qint64 available = owner ? owner->commission : 0;
    return FakeJson::array({invited, settled, 1'250, 10, available});
}

std::optional<FakeAnswer> FakeInvites::answer(const FakeRequest& request) {
    const QString& path = request.path;
    const bool ours = path == QLatin1StringView(kFetchPath) || path == QLatin1StringView(kDetailsPath) ||
                      path == QLatin1StringView(kSavePath) || path == QLatin1StringView(kTransferPath) ||
                      path == QLatin1StringView(kBuildStatusPath) || path == QLatin1StringView(kBuildTriggerPath);
    // Returns before the token is read, so a request for another path is passed over whatever its
    // session.
    if (!ours) return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    const QString email = m_accounts.accountOfToken(token).email;
    const FakeJson body = request.sealed ? request.opened : request.json();
    // These three check their own bodies. Of the paths left after them, the details take a page,
    // and fetch and save want an empty body.
    if (path == QLatin1StringView(kTransferPath)) return transfer(email, body);
    if (path == QLatin1StringView(kBuildStatusPath)) return buildStatus(email, body);
    if (path == QLatin1StringView(kBuildTriggerPath)) return triggerBuild(email, body);
    Account& held = account(email);
    if (path == QLatin1StringView(kDetailsPath)) return detailsPage(held, body);
    if (!isEmptyBody(body)) return FakeAnswer::invalid(FakeText::noBody());
    if (path == QLatin1StringView(kSavePath)) return save(held);
    return FakeAnswer::ok({{"codes", held.codes}, {"stat", stat(email)}});
}

// Past the last entry the page is an empty list and not an error, with "total" still telling the
// full count.
FakeAnswer FakeInvites::detailsPage(Account& account, const FakeJson& body) {
    const bool page = body.is_object() && body.size() == 2 && body.contains("current") &&
                      isWholeNumber(body["current"]) && body["current"].get<qint64>() >= 1 &&
                      body.contains("page_size") && body["page_size"] == kPageSize;
    if (!page)
        return FakeAnswer::invalid(FakeText::exactly(QStringLiteral("{\"current\": n >= 1, \"page_size\": 10}")));
    // Pages count from 1: with 10 to a page, page 2 starts at index 10 and ends at 19 or at the
    // last entry.
    const qint64 first = (body["current"].get<qint64>() - 1) * kPageSize;
    FakeJson items = FakeJson::array();
    for (qint64 i = first; i < qint64(account.details.size()) && i < first + kPageSize; ++i)
        items.push_back(account.details[std::size_t(i)]);
    return FakeAnswer::json({{"data", std::move(items)}, {"total", account.details.size()}});
}

FakeAnswer FakeInvites::save(Account& account) {
    // The seeded code without a text counts towards the limit as well.
    if (qint64(account.codes.size()) >= codeLimit)
        return FakeAnswer::error(400, QStringLiteral("APP_INVITE_CODE_LIMIT"),
                                 FakeText("最多只能有 5 个邀请码", "最多只能有 5 個邀請碼", kCodeLimitMessage,
                                          "招待コードは 5 個までです", "초대 코드는 최대 5개까지 만들 수 있습니다"));
    // The id comes from a counter and not from the list's length, so it stays unique within the
    // account even if codes are taken out through codes().
    const qint64 id = account.nextCodeId++;
    account.codes.push_back(code(id, newCodeText(id), 0, 0, 0, 0, now()));
    return FakeAnswer::ok(true);
}

// Amounts below 1 are turned away with the body, since a negative one would move money from the
// balance back to the commission.
FakeAnswer FakeInvites::transfer(const QString& email, const FakeJson& body) {
    const bool wellFormed = body.is_object() && body.size() == 1 && body.contains("transfer_amount") &&
                            isWholeNumber(body["transfer_amount"]) && body["transfer_amount"].get<qint64>() >= 1;
    if (!wellFormed) return FakeAnswer::invalid(FakeText::exactly(QStringLiteral("{\"transfer_amount\": cents >= 1}")));
    FakeAccounts::Account* owner = m_accounts.account(email);
    const qint64 cents = body["transfer_amount"].get<qint64>();
    // The whole commission may be moved: with 5000 held, 5000 passes and 5001 is refused.
    if (!owner || cents > owner->commission)
        return FakeAnswer::error(
            400, QStringLiteral("APP_TRANSFER_EXCEEDS"),
            FakeText("金额超过了可用佣金", "金額超過了可用佣金", kTransferExceedsMessage,
                     "金額が利用できるコミッションを超えています", "금액이 사용 가능한 커미션을 초과합니다"));
    // Both moves come after the last check and use the same amount: 3000 out of a commission of
    // 5000 leaves 2000 and adds 3000 to the balance.
    m_accounts.moveCommission(*owner, -cents, "transfer");
    m_accounts.moveBalance(*owner, cents, "commission_transfer");
    return FakeAnswer::ok(true);
}

FakeJson& FakeInvites::builds(const QString& email) {
    return account(email).builds;
}

// For a client 5.2.1 Android gets 5.3.0 and the others 5.2.1. A short version is padded for
// Android only: "5" gives 5.1.0 there and stays "5" elsewhere.
FakeJson FakeInvites::buildableVersions() const {
    // Android is a minor version ahead of the client: a newer client is
    // needed for it, the others build the client's own version.
    QStringList parts = clientVersion.split(u'.');
    while (parts.size() < 3) parts << QStringLiteral("0");
    parts[1] = QString::number(parts[1].toInt() + 1);
    parts[2] = QStringLiteral("0");
    const std::string own = clientVersion.toStdString();
    return {
        {"android_apk", parts.join(u'.').toStdString()}, {"macos_developerid", own}, {"windows", own}, {"linux", own}};
}

// Builds are appended, so the first one in the list decides which code the account's installers
// belong to. A failed build counts here too.
std::optional<qint64> FakeInvites::usedCode(const Account& account) const {
    if (account.builds.empty()) return std::nullopt;
    return account.builds.front()["invite_code_id"].get<qint64>();
}

namespace {
// Ids are unique only within an account, since each is seeded with 501 to 503; a lookup therefore
// has to go through the account's own list.
bool ownsCode(const FakeJson& codes, qint64 id) {
    for (const FakeJson& entry : codes)
        if (entry["id"] == id) return true;
    return false;
}

// The name takes the build's own version, which for Android differs from the client's. Whatever is
// not one of the three platforms named gets the .deb name.
std::string installerName(const FakeJson& build) {
    const std::string platform = build["platform"].get<std::string>();
    const std::string version = build["version"].get<std::string>();
    if (platform == "android_apk") return "VeskVPN-" + version + ".apk";
    if (platform == "macos_developerid") return "VeskVPN-" + version + ".dmg";
    if (platform == "windows") return "VeskVPN-" + version + "-setup.exe";
    return "veskvpn_" + version + "_amd64.deb";
}
}  // namespace

// Reading the status changes it. A queued build shows "pending" on the first look, "building" on
// the second and "completed" on the third, when it also gets its time and download address. Only
// builds of the code asked for move on.
FakeAnswer FakeInvites::buildStatus(const QString& email, const FakeJson& body) {
    const bool wellFormed = body.is_object() && body.size() == 1 && body.contains("invite_code_id") &&
                            isWholeNumber(body["invite_code_id"]);
    if (!wellFormed) return FakeAnswer::invalid(FakeText::exactly(QStringLiteral("{\"invite_code_id\": id}")));
    Account& held = account(email);
    const qint64 codeId = body["invite_code_id"].get<qint64>();
    if (!ownsCode(held.codes, codeId)) return FakeAnswer::invalid(kUnknownCode);
    const FakeAccounts::Account* owner = m_accounts.account(email);
    FakeJson builds = FakeJson::array();
    std::string codeText;
    // The code's text may be null, and reading null as a string would throw.
    for (const FakeJson& entry : held.codes)
        if (entry["id"] == codeId && entry["code"].is_string()) codeText = entry["code"].get<std::string>();
    for (FakeJson& build : held.builds) {
        if (build["invite_code_id"] != codeId) continue;
        // Each look moves a queued build on: pending, building, completed.
        const std::string status = build["status"].get<std::string>();
        if (build.contains("seen")) {
            if (status == "pending") {
                build["status"] = "building";
            } else if (status == "building") {
                build["status"] = "completed";
                build["completed_at"] = now();
                build["download_url"] = "https://dl.veskvpn.example/invite/" + codeText + "/" + installerName(build);
            }
        }
        // Set after the step above; set before it, the first look would already show "building"
        // and "pending" would not be seen.
        if (build["status"] == "pending") build["seen"] = true;
        // "seen" and "invite_code_id" are for this class's own use, so they are taken out of a
        // copy and stay in the stored build.
        FakeJson shown = build;
        shown.erase("seen");
        shown.erase("invite_code_id");
        builds.push_back(std::move(shown));
    }
    // Tells the account's tied code even when another code was asked for: as seeded, asking about
    // 502 gives an empty "builds" and 501 here.
    const std::optional<qint64> used = usedCode(held);
    return FakeAnswer::ok({{"global_enabled", buildsEnabled},
                           {"can_build", owner && owner->inviteBuildEnabled},
                           {"buildable_versions", buildableVersions()},
                           {"builds", std::move(builds)},
                           {"used_code_id", used ? FakeJson(*used) : FakeJson()}});
}

// Queues one build per platform, or none at all: the first loop checks each platform and only the
// second one stores anything, so a bad platform at the end of the list leaves nothing behind. One
// "app_version" covers the whole request, so Android, being a minor version ahead, cannot be asked
// for together with the others.
FakeAnswer FakeInvites::triggerBuild(const QString& email, const FakeJson& body) {
    const bool wellFormed = body.is_object() && body.size() == 3 && body.contains("invite_code_id") &&
                            isWholeNumber(body["invite_code_id"]) && body.contains("platforms") &&
                            body["platforms"].is_array() && !body["platforms"].empty() &&
                            body.contains("app_version") && body["app_version"].is_string();
    if (!wellFormed)
        return FakeAnswer::invalid(FakeText::exactly(
            QStringLiteral("{\"invite_code_id\": id, \"platforms\": [ids…], \"app_version\": text}")));
    Account& held = account(email);
    const qint64 codeId = body["invite_code_id"].get<qint64>();
    if (!ownsCode(held.codes, codeId)) return FakeAnswer::invalid(kUnknownCode);
    const FakeAccounts::Account* owner = m_accounts.account(email);
    if (!buildsEnabled || !owner || !owner->inviteBuildEnabled)
        return FakeAnswer::error(403, QStringLiteral("APP_INVITE_BUILD_DISABLED"),
                                 FakeText("你的账户不能定制安装包", "你的帳戶不能定製安裝檔",
                                          "Custom installers are not available for your account",
                                          "このアカウントではカスタムインストーラーを利用できません",
                                          "이 계정은 맞춤 설치 파일을 사용할 수 없습니다"));
    // An account without builds may pick any of its codes; the first build then settles the
    // choice.
    if (const std::optional<qint64> used = usedCode(held); used && *used != codeId)
        return FakeAnswer::invalid(FakeText(
            "安装包已为另一个邀请码构建", "安裝檔已為另一個邀請碼建置", "installers are built for another invite code",
            "インストーラーは別の招待コード用に作られています", "설치 파일은 다른 초대 코드용으로 만들어졌습니다"));
    const FakeJson versions = buildableVersions();
    const FakeJson& version = body["app_version"];
    FakeJson queued = FakeJson::array();
    for (const FakeJson& platform : body["platforms"]) {
        // Has to come before the lookup below, because operator[] on a constant JSON object
        // requires the key to exist.
        if (!platform.is_string() || !versions.contains(platform.get<std::string>()))
            return FakeAnswer::invalid(FakeText("未知平台", "未知平台", "unknown platform",
                                                "不明なプラットフォームです", "알 수 없는 플랫폼입니다"));
        // Compared as text, so "5.2" does not match "5.2.0".
        if (versions[platform.get<std::string>()] != version)
            return FakeAnswer::invalid(FakeText("现在无法构建此版本", "現在無法建置此版本",
                                                "this version cannot be built now", "このバージョンは今は作れません",
                                                "지금은 이 버전을 만들 수 없습니다"));
        // Only a build of the same code, platform and version that has not failed stands in the
        // way; a completed older version does not.
        for (const FakeJson& build : held.builds)
            if (build["invite_code_id"] == codeId && build["platform"] == platform && build["version"] == version &&
                build["status"] != "failed")
                return FakeAnswer::invalid(FakeText("已构建或正在构建", "已建置或正在建置", "already built or building",
                                                    "作成済みか作成中です", "이미 만들었거나 만드는 중입니다"));
    }
    for (const FakeJson& platform : body["platforms"]) {
        FakeJson build = {{"id", held.nextBuildId++},
                          {"invite_code_id", codeId},
                          {"platform", platform},
                          {"version", version},
                          {"status", "pending"}};
        if (platform == "linux") {
            build["arch"] = "x64";
            build["format"] = "deb";
        }
        // Stored before the code's id is erased: buildStatus() and usedCode() need it in the
        // stored build, while the reply leaves it out.
        held.builds.push_back(build);
        build.erase("invite_code_id");
        queued.push_back(std::move(build));
    }
    return FakeAnswer::ok({{"builds", std::move(queued)}});
}

// Holds just the accounts that were used, as the others can still be seeded. The counters go along
// so that ids are not given out twice, and the builds keep their "seen" mark, so a queued build
// goes on where it was.
FakeJson FakeInvites::memory() const {
    FakeJson accounts = FakeJson::object();
    for (auto held = m_byAccount.constBegin(); held != m_byAccount.constEnd(); ++held)
        accounts[held.key().toStdString()] = {{"codes", held->codes},
                                              {"details", held->details},
                                              {"next_code_id", held->nextCodeId},
                                              {"builds", held->builds},
                                              {"next_build_id", held->nextBuildId}};
    return {{"accounts", std::move(accounts)}};
}

bool FakeInvites::remember(const FakeJson& memory) {
    try {
        QHash<QString, Account> accounts;
        for (const auto& [email, entry] : memory.at("accounts").items()) {
            Account held;
            held.codes = entry.at("codes");
            held.details = entry.at("details");
            held.nextCodeId = entry.at("next_code_id").get<qint64>();
            held.builds = entry.at("builds");
            held.nextBuildId = entry.at("next_build_id").get<qint64>();
            // Assigning JSON to JSON accepts any type without throwing, so the lists have to be
            // tested by hand. The early return is harmless to the held state, which is replaced
            // only after the loop.
            if (!held.codes.is_array() || !held.details.is_array() || !held.builds.is_array()) return false;
            accounts.insert(QString::fromStdString(email), std::move(held));
        }
        m_byAccount = std::move(accounts);
        return true;
    } catch (const FakeJson::exception&) {
        return false;
    }
}
