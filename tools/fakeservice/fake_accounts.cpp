/*
 * Answers the account requests of a fake service from state held in memory. answer() routes a
 * request by its path: signing in makes a token that m_sessions ties to an e-mail and a device,
 * and later requests find their account through that token. Ending a session only marks the token
 * in m_ended, which refusal() consults before a signed-in path is answered. Tokens without a
 * session fall back to the first account, so m_accounts must never be empty and its front must
 * stay the demo account. Plan ends are stored as seconds after the service's start, and memory()
 * and remember() carry the state over a restart.
 */
#include "fake_accounts.h"

#include "fake_crypto.h"
#include "fake_fund_logs.h"
#include "fake_json_fields.h"
#include "fake_shop.h"
#include "fake_totp.h"
#include "fake_units.h"

#include <QDateTime>

namespace {
using FakeJsonFields::str;
using FakeJsonFields::textOf;
using FakeUnits::kDay;
using FakeUnits::kGiB;

// Paths are compared whole. A new path for a signed-in account must also join the list in answer()
// or the one in changeAccount(), or it is passed over with nullopt before its branch is reached.
const QString kSendEmailCodePath = QStringLiteral("/api/v1/app/auth/sendEmailVerify");
const QString kForgetPath = QStringLiteral("/api/v1/app/auth/forget");
const QString kAnonymousPath = QStringLiteral("/api/v1/app/auth/anonymous");
const QString kRegisterPath = QStringLiteral("/api/v1/app/auth/register");
const QString kLoginPath = QStringLiteral("/api/v1/app/auth/login");
const QString kUserInfoPath = QStringLiteral("/api/v1/app/user/info");
const QString kSubscribePath = QStringLiteral("/api/v1/app/user/subscribe");
const QString kStatPath = QStringLiteral("/api/v1/app/user/stat");
const QString kSubscribeUrlPath = QStringLiteral("/api/v1/app/user/subscribeUrl");
const QString kDeviceLogoutPath = QStringLiteral("/api/v1/app/device/logout");
const QString kDeviceKickPath = QStringLiteral("/api/v1/app/device/kick");
const QString kDeviceListPath = QStringLiteral("/api/v1/app/device/list");
const QString kTvReportPath = QStringLiteral("/api/v1/app/device/tv-report");
const QString kChangePasswordPath = QStringLiteral("/api/v1/app/user/changePassword");
const QString kUpdatePath = QStringLiteral("/api/v1/app/user/update");
const QString kResetSubscribeTokenPath = QStringLiteral("/api/v1/app/user/resetSubscribeToken");
const QString kDeleteAccountPath = QStringLiteral("/api/v1/app/user/deleteAccount");
const QString kTotpSetupPath = QStringLiteral("/api/v1/app/user/totp/setup");
const QString kTotpConfirmPath = QStringLiteral("/api/v1/app/user/totp/confirm");
const QString kTotpDisablePath = QStringLiteral("/api/v1/app/user/totp/disable");
// The prefix, with its space, tells a management token from a session token in kickDevice();
// session tokens come in the Authorization header without it.
const QString kBearer = QStringLiteral("Bearer ");

// Gives two characters for each byte: randomHex(16) is 32 characters long.
QString randomHex(int bytes) {
    return QString::fromLatin1(FakeCrypto::randomBytes(bytes).toHex());
}

// Turns one random byte into one digit. The cast matters where char is signed: the byte 0xFF would
// be -1 and give a character below '0', while as 255 it gives 255 % 10 = 5.
QString randomDigits(int count) {
    const QByteArray bytes = FakeCrypto::randomBytes(count);
    QString digits;
    for (const char byte : bytes) digits += QChar(u'0' + static_cast<unsigned char>(byte) % 10);
    return digits;
}

// Status 400 with a code that tells the reasons apart; a missing or ended session token gets 401
// from refusal() instead.
FakeAnswer refused(const QString& code, FakeText message) {
    return FakeAnswer::error(400, code, std::move(message));
}

const FakeText kEmailUnknown("该邮箱未注册", "此電子郵件尚未註冊", "no account uses this e-mail",
                             "このメールアドレスのアカウントはありません", "이 이메일을 사용하는 계정이 없습니다");
const FakeText kEmailTaken("该邮箱已被注册", "此電子郵件已被註冊", "this e-mail is already registered",
                           "このメールアドレスはすでに登録されています", "이미 등록된 이메일입니다");
const FakeText kEmailCodeWrong("邮箱验证码错误", "電子郵件驗證碼錯誤", "the e-mail code is wrong",
                               "メールの認証コードが正しくありません", "이메일 인증 코드가 올바르지 않습니다");
const FakeText kTotpWrong("两步验证码错误", "兩步驟驗證碼錯誤", "the two-factor code is wrong",
                          "2 段階認証のコードが正しくありません", "2단계 인증 코드가 올바르지 않습니다");
const FakeText kPasswordWrong("密码错误", "密碼錯誤", "the password is wrong", "パスワードが正しくありません",
                              "비밀번호가 올바르지 않습니다");

// A plan record of the service: on sale, or retired but still held.
std::optional<FakeJson> findPlanRecord(qint64 id) {
    // Plans on sale are searched first, so they win if an id is in both lists. The braced list
    // holds copies that end with the loop, which is why the record is returned by value and not by
    // reference.
    for (const FakeJson& list : {FakeShop::defaultPlans(), FakeShop::retiredPlans()})
        for (const FakeJson& plan : list)
            if (plan.contains("id") && plan["id"] == id) return plan;
    return std::nullopt;
}

// Lenient reader for catalogue records, where a whole number may come as a number or as text: 30
// and "30" both give 30, while "30 GB", null and an absent key give nullopt. A fraction loses its
// decimals. wholeOrNull() further down is the strict counterpart for memories.
std::optional<qint64> wholeOrNone(const FakeJson& record, const char* key) {
    if (!record.contains(key)) return std::nullopt;
    // operator[] on a const record needs the key to exist, hence the contains() check before it.
    const FakeJson& value = record[key];
    if (value.is_number()) return value.get<qint64>();
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(value.get<std::string>()).toLongLong(&ok);
        if (ok) return parsed;
    }
    return std::nullopt;
}

// An empty value becomes JSON null, so the key stays in the answer instead of vanishing from it.
FakeJson orNull(const std::optional<qint64>& value) {
    return value ? FakeJson(*value) : FakeJson();
}

// The id found with the request itself wins over the header. Requests with neither share one fixed
// id, so they count as a single device of an account.
QString deviceIdOf(const FakeRequest& request) {
    if (!request.deviceId.isEmpty()) return request.deviceId;
    const QByteArray header = request.header("X-Device-Id");
    return header.isEmpty() ? QStringLiteral("device-unsigned") : QString::fromUtf8(header);
}
}  // namespace

FakeAccounts::FakeAccounts() {
    // The demo account answers tokens the service never issued; its password
    // is made here, so nothing fixed signs in to it.
    Account& demo = addAccount(QString::fromLatin1(kDemoEmail), randomHex(8));
    // Fixed values replace the generated ones, so the demo account looks the same at each start;
    // the user id counter has still moved on by one. As the first account added, it is the one
    // accountOfToken() falls back to.
    demo.userId = 42;
    demo.uuid = QStringLiteral("5c7e2a2e-4f1d-4a53-9a0e-2f0d3f1b8c11");
    // The demo account's exported link expires; the others' do not.
    demo.subscribeUrlTtlMinutes = 30;
    demo.balance = 1250;
    demo.commission = 300;
    demo.inviteBuildEnabled = true;
    // Marks the plan as set. memory() writes a plan only with this mark, and the functions that
    // add demo accounts leave a marked account as it is.
    demo.planKnown = true;
    demo.createdAt = 1706745600;
    // Other devices signed in to the demo account; the client's own joins
    // them when it signs in.
    const qint64 seen = now();
    demo.devices = {
        FakeJson{{"device_id", "ios-7f3a9c21d4e8"},
                 {"device_name", "Nora's iPhone"},
                 {"platform", "ios"},
                 {"app_version", "1.4.0"},
                 {"os_version", "iOS 17.4"},
                 {"country", "DE"},
                 {"last_seen_at", seen - 3 * 3600},
                 {"last_ip", "198.51.100.40"},
                 {"created_at", seen - 40 * kDay}},
        FakeJson{{"device_id", "win-0b5d2e77a190"},
                 {"platform", "windows"},
                 {"app_version", "1.3.9"},
                 {"os_version", "Windows 11 23H2"},
                 {"country", "NL"},
                 {"last_seen_at", seen - 9 * kDay},
                 {"last_ip", "203.0.113.9"},
                 {"created_at", seen - 90 * kDay}},
        FakeJson{{"device_id", "a9c4e1f07b"}, {"last_seen_at", seen - 20 * 60}},
    };
}

// The one source of time here, in epoch seconds, so a clock given to setClock() rules log entries,
// plan ends and two-factor codes alike.
qint64 FakeAccounts::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

void FakeAccounts::setClock(std::function<qint64()> epochSeconds) {
    m_clock = std::move(epochSeconds);
    // A start taken from the former clock would make the plan ends meaningless under the new one,
    // so it is dropped and taken again at the next use. A start brought back by remember() stays,
    // because the remembered ends are counted from it.
    if (!m_startRemembered) m_startedAt.reset();
}

// Fixed at the first call, not at construction, so a clock set before then also decides the start.
// Anything that asks for a plan end, and memory() too, fixes it.
qint64 FakeAccounts::startedAt() const {
    if (!m_startedAt) m_startedAt = now();
    return *m_startedAt;
}

// No value means either no subscription or a plan without end; callers that must tell them apart
// look at subscribed. With a start of 1000 and endsAfterStart of -1 the end is 999, already past
// when the service starts.
std::optional<qint64> FakeAccounts::expiredAt(const Account& account) const {
    if (!account.subscribed || account.plan.lifelong) return std::nullopt;
    return startedAt() + account.plan.endsAfterStart;
}

// Negative once the plan has ended. It does not look at subscribed or lifelong, so the caller must
// rule those out first, as startNewPeriod() does.
qint64 FakeAccounts::secondsLeft(const Account& account) const {
    return startedAt() + account.plan.endsAfterStart - now();
}

// The inverse of secondsLeft(). With a start of 1000, a present time of 1600 and 60 seconds
// wanted, it stores 1600 - 1000 + 60 = 660, and secondsLeft() then gives 1000 + 660 - 1600 = 60.
void FakeAccounts::endIn(Account& account, qint64 seconds) {
    account.plan.endsAfterStart = now() - startedAt() + seconds;
}

// Takes over what the catalogue knows of a plan. The end, the traffic used, the reset day and the
// lifelong mark belong to the account and stay as they are, so showcase() can set them afterwards.
void FakeAccounts::Account::Plan::adopt(const FakeJson& record) {
    id = wholeOrNone(record, "id").value_or(0);
    name = QString::fromStdString(record.value("name", std::string()));
    // The catalogue counts in GiB while the plan keeps the unit of upload and download;
    // subscription() divides by kGiB again for the nested plan record.
    allowance = wholeOrNone(record, "transfer_enable").value_or(0) * kGiB;
    renew = static_cast<int>(wholeOrNone(record, "renew").value_or(0));
    // Prices stay optional: one the record lacks is sent as null, not as 0.
    resetPrice = wholeOrNone(record, "reset_price");
    monthPrice = wholeOrNone(record, "month_price");
    quarterPrice = wholeOrNone(record, "quarter_price");
    yearPrice = wholeOrNone(record, "year_price");
}

// Seeded at first use from the balance of that moment, so it must be called before the balance
// changes; otherwise the seeded entries would already lead to the new amount and the next entry
// would not follow on from them.
FakeJson& FakeAccounts::balanceLog(Account& account) {
    if (!account.balanceLog) account.balanceLog = FakeFundLogs::seededBalanceLog(account.balance, now());
    return *account.balanceLog;
}

// Seeded at first use like the balance log, but without the commission amount as an input.
FakeJson& FakeAccounts::commissionLog(Account& account) {
    if (!account.commissionLog) account.commissionLog = FakeFundLogs::seededCommissionLog(now());
    return *account.commissionLog;
}

namespace {
// One above the highest id, whatever the order of the entries: ids 3, 7 and 5 give 8. An empty log
// gives 1, and an entry without an id counts as 0.
qint64 nextIdOf(const FakeJson& log) {
    qint64 id = 0;
    for (const FakeJson& entry : log) id = std::max(id, entry.value("id", qint64{0}));
    return id + 1;
}
}  // namespace

void FakeAccounts::moveBalance(Account& account, qint64 amount, const char* type, FakeJson refType, FakeJson refId,
                               FakeJson remark) {
    // Fetched before the balance is touched, because the first call seeds the log from the current
    // balance.
    FakeJson& log = balanceLog(account);
    FakeJson entry = FakeJson::object();
    entry["id"] = nextIdOf(log);
    entry["type"] = type;
    entry["amount"] = amount;
    // The amount is signed. A balance of 1250 moved by -200 is logged as 1250 before and 1050
    // after, and the account keeps 1050.
    entry["balance_before"] = account.balance;
    account.balance += amount;
    entry["balance_after"] = account.balance;
    entry["ref_type"] = std::move(refType);
    entry["ref_id"] = std::move(refId);
    entry["remark"] = std::move(remark);
    entry["created_at"] = now();
    // The newest entry goes to the front, so the log reads from new to old.
    log.insert(log.begin(), std::move(entry));
}

// Changes the commission and logs it under the next free id, newest first. Unlike moveBalance() it
// records only the change, not the amounts before and after.
void FakeAccounts::moveCommission(Account& account, qint64 change, const char* type, FakeJson refType, FakeJson refId) {
    FakeJson& log = commissionLog(account);
    account.commission += change;
    FakeJson entry = FakeJson::object();
    entry["id"] = nextIdOf(log);
    entry["type"] = type;
    entry["change"] = change;
    entry["ref_type"] = std::move(refType);
    entry["ref_id"] = std::move(refId);
    // These three keys hold the same values in each entry made here; what the move belongs to is
    // told by refType and refId.
    entry["trade_no"] = nullptr;
    entry["order_amount"] = 0;
    entry["get_amount"] = 0;
    entry["created_at"] = now();
    log.insert(log.begin(), std::move(entry));
}

// Returns an account that already has this e-mail unchanged and ignores the password given. This
// lets the demo accounts be added again after remember() without losing their state, but a caller
// who wants a new account must check for the e-mail first.
FakeAccounts::Account& FakeAccounts::addAccount(const QString& email, const QString& password) {
    if (Account* existing = account(email)) return *existing;
    Account created;
    created.email = email;
    created.password = password;
    created.userId = m_nextUserId++;
    created.uuid = randomHex(16);
    created.subscribeToken = randomHex(16);
    // New accounts start out subscribed; the two registration paths switch this off afterwards.
    created.subscribed = true;
    created.createdAt = now();
    // m_accounts is a deque, so adding at the end leaves references to the other accounts valid. A
    // vector could move them.
    m_accounts.push_back(std::move(created));
    return m_accounts.back();
}

// Gives an account a catalogue plan plus the figures of its own. With an unknown plan id the
// record's fields stay as they were, while the end, the traffic and the reset day are still set.
void FakeAccounts::showcase(Account& account, qint64 planId, qint64 endsAfterStart, qint64 upload, qint64 download,
                            std::optional<qint64> resetDay) {
    if (const std::optional<FakeJson> record = findPlanRecord(planId)) account.plan.adopt(*record);
    account.plan.endsAfterStart = endsAfterStart;
    account.plan.upload = upload;
    account.plan.download = download;
    account.plan.resetDay = resetDay;
    account.planKnown = true;
}

QList<FakeAccounts::CardStateAccount> FakeAccounts::addCardStateAccounts() {
    // Plans of the catalogue (1 "Starter 30 GB", 3 "Pro 100 GB", 8 "Lifetime
    // Unlimited") or retired (6 "Spring trial 7 days"); each end counted
    // from the service's start.
    struct Row {
        // The rows below fill these fields by position, so their order must not change. The last
        // two have defaults and are left out by most of the plans that are held and do end.
        const char* email;
        const char* state;
        qint64 planId;
        qint64 endsAfterStart;
        qint64 upload;
        qint64 download;
        std::optional<qint64> resetDay;
        bool subscribed = true;
        bool lifelong = false;
    };
    // The traffic figures follow from the plan sizes: 8 + 32 = 40 of 100 used leaves 60 %, and 3 +
    // 24.6 = 27.6 of 30 leaves 2.4, which is 8 %. In 6 * kGiB / 10 the product comes first; 6 / 10
    // alone would be 0 in whole numbers.
    const Row rows[] = {
        {"plan-60@veskvpn.example", "60 % of the traffic left", 3, 30 * kDay, 8 * kGiB, 32 * kGiB, 12},
        {"plan-low@veskvpn.example", "8 % of the traffic left", 1, 20 * kDay, 3 * kGiB, 24 * kGiB + 6 * kGiB / 10, 5},
        {"plan-depleted@veskvpn.example", "traffic used up, 2 days left", 1, 2 * kDay, 10 * kGiB, 20 * kGiB, 0},
        {"plan-2days@veskvpn.example", "2 days left", 3, 2 * kDay - 3600, 5 * kGiB, 25 * kGiB, 2},
        {"plan-hours@veskvpn.example", "under a day left", 3, 5 * 3600 + 25 * 60, 2 * kGiB, 18 * kGiB, 1},
        {"plan-expired@veskvpn.example", "ended, renewable", 3, -3 * kDay, 4 * kGiB, 20 * kGiB, 12},
        {"plan-final@veskvpn.example", "ended, not renewable", 6, -5 * kDay, 1 * kGiB, 3 * kGiB, std::nullopt},
        {"plan-unlimited@veskvpn.example", "unlimited traffic, no end", 8, 0, 30 * kGiB, 270 * kGiB, std::nullopt, true,
         true},
        {"plan-none@veskvpn.example", "no plan", 3, 0, 0, 0, std::nullopt, false},
    };
    QList<CardStateAccount> made;
    for (const Row& row : rows) {
        Account& account = addAccount(QString::fromLatin1(row.email), randomHex(8));
        // An account that came back through remember() with its plan keeps whatever has changed
        // since; only one without a plan is filled in.
        if (!account.planKnown) {
            showcase(account, row.planId, row.endsAfterStart, row.upload, row.download, row.resetDay);
            // Set after showcase(), which touches neither field. The account without a
            // subscription still holds a plan record, but the answers hide it because subscribed
            // is false.
            account.subscribed = row.subscribed;
            account.plan.lifelong = row.lifelong;
            // The used-up plan offers every way out of the traffic-depleted sheet.
            if (QLatin1String(row.email) == QLatin1String("plan-depleted@veskvpn.example")) {
                account.plan.renewOrderEventId = 1;
                account.plan.allowNewPeriod = 1;
            }
        }
        // The password is read from the account and not from the random one made above, since
        // addAccount() may have returned an existing account with another.
        made.append({account.email, account.password, QString::fromLatin1(row.state)});
    }
    return made;
}

QList<FakeAccounts::CardStateAccount> FakeAccounts::addPlanDemoAccounts() {
    QList<CardStateAccount> made;
    Account& partner = addAccount(QStringLiteral("partner@veskvpn.example"), randomHex(8));
    if (!partner.planKnown) {
        // No showcase() call here, so the mark is set by hand. Without it the next call would
        // write the partner fields again over a remembered account.
        partner.planKnown = true;
        partner.promoter = true;
        partner.promoterPlanId = 11;
        partner.planBenefitDiscount = 20;
        partner.planBenefitCommissionRate = 30;
    }
    made.append({partner.email, partner.password, QStringLiteral("partner of plan 11, 20 % off, 30 % commission")});
    Account& discount = addAccount(QStringLiteral("discount@veskvpn.example"), randomHex(8));
    if (!discount.planKnown) {
        discount.planKnown = true;
        discount.discount = 10;
    }
    made.append({discount.email, discount.password, QStringLiteral("personal discount 10 %")});
    Account& delisted = addAccount(QStringLiteral("delisted@veskvpn.example"), randomHex(8));
    // findPlanRecord() also searches the retired plans, so a plan that is no longer on sale can
    // still be held.
    if (!delisted.planKnown) showcase(delisted, 2, 30 * kDay, 3 * kGiB, 9 * kGiB, 12);
    made.append({delisted.email, delisted.password, QStringLiteral("plan 2, no longer on sale")});
    return made;
}

QList<FakeAccounts::CardStateAccount> FakeAccounts::addActivityDemoAccounts() {
    QList<CardStateAccount> made;
    Account& lifelong = addAccount(QStringLiteral("lifelong@veskvpn.example"), randomHex(8));
    if (!lifelong.planKnown) {
        // The end of 0 has no effect once lifelong is set, because expiredAt() then gives no end
        // at all.
        showcase(lifelong, 7, 0, 2 * kGiB, 9 * kGiB, 12);
        lifelong.plan.lifelong = true;
    }
    made.append({lifelong.email, lifelong.password, QStringLiteral("plan that never ends")});
    Account& ended = addAccount(QStringLiteral("just-ended@veskvpn.example"), randomHex(8));
    // An end of -1 lies one second before the service's start, so the plan is over from the first
    // answer on.
    if (!ended.planKnown) showcase(ended, 3, -1, 3 * kGiB, 41 * kGiB, 12);
    made.append({ended.email, ended.password, QStringLiteral("subscription ended a second ago")});
    return made;
}

QList<FakeAccounts::CardStateAccount> FakeAccounts::addDeviceDemoAccounts() {
    QList<CardStateAccount> made;
    Account& full = addAccount(QStringLiteral("devices-full@veskvpn.example"), randomHex(8));
    if (!full.planKnown) {
        full.planKnown = true;
        // Three devices fill the limit of 3: login() refuses a fourth device id, while any of
        // these three can sign in again.
        full.deviceLimit = 3;
        // Counted from the service's start and not from now, so adding the account later gives the
        // same ages relative to the plan ends. The call also fixes the start if nothing has done
        // so yet.
        const qint64 start = startedAt();
        full.devices = {
            FakeJson{{"device_id", "ios-3c81d0a95e27"},
                     {"device_name", "Mira's iPhone"},
                     {"platform", "ios"},
                     {"app_version", "5.1.0"},
                     {"os_version", "iOS 18.1"},
                     {"country", "JP"},
                     {"last_seen_at", start - 2 * 3600},
                     {"last_ip", "198.51.100.61"},
                     {"created_at", start - 60 * kDay}},
            FakeJson{{"device_id", "and-9f02b7c4d1e3"},
                     {"device_name", "Pixel 8"},
                     {"platform", "android"},
                     {"app_version", "5.2.0"},
                     {"os_version", "Android 15"},
                     {"country", "JP"},
                     {"last_seen_at", start - 26 * 3600},
                     {"last_ip", "198.51.100.62"},
                     {"created_at", start - 30 * kDay}},
            FakeJson{{"device_id", "win-47aa10c3e8b5"},
                     {"device_name", "OFFICE-PC"},
                     {"platform", "windows"},
                     {"app_version", "5.0.3"},
                     {"os_version", "Windows 11 24H2"},
                     {"country", "SG"},
                     {"last_seen_at", start - 12 * kDay},
                     {"last_ip", "203.0.113.77"},
                     {"created_at", start - 120 * kDay}},
        };
    }
    made.append({full.email, full.password, QStringLiteral("at its limit of 3 devices")});
    return made;
}

// Compares the e-mail exactly, upper and lower case included. The pointer does not outlive a
// deletion or a remember(), so fetch it anew for each request.
FakeAccounts::Account* FakeAccounts::account(const QString& email) {
    for (Account& candidate : m_accounts)
        if (candidate.email == email) return &candidate;
    return nullptr;
}

// The code waiting for this e-mail, if there is one. It stays until a reset or a registration uses
// it, or a newer one replaces it.
std::optional<QString> FakeAccounts::emailCode(const QString& email) const {
    const auto found = m_emailCodes.constFind(email);
    if (found == m_emailCodes.constEnd()) return std::nullopt;
    return *found;
}

// The token stays in m_sessions and is only marked here; the mark is what makes refusal() turn it
// away. A second call replaces the code of the first. Tokens without a session can be ended too,
// since nothing here looks them up.
void FakeAccounts::endSession(const QString& token, const QString& code, std::optional<bool> terminal) {
    m_ended.insert(token, Ended{code, terminal});
}

// Covers the tokens signIn() has given out, those already ended included, whose code is then
// replaced. A token that never came from signIn() is not in m_issued and goes on being answered.
void FakeAccounts::endAllSessions(const QString& code, std::optional<bool> terminal) {
    for (const QString& token : m_issued) endSession(token, code, terminal);
}

// Stricter than refusal(): a token without a session is not active here, although refusal() lets
// it pass.
bool FakeAccounts::isSessionActive(const QString& token) const {
    return m_sessions.contains(token) && !m_ended.contains(token);
}

// Returns nullopt for a path that is not an account path, so the caller can try elsewhere. The
// paths needing no session come first, then kickDevice() with its own check of the token, then the
// account changes, and last the paths that share the check below.
std::optional<FakeAnswer> FakeAccounts::answer(const FakeRequest& request) {
    const QString& path = request.path;
    // A sealed request carries its body already opened; a plain one is parsed here. The handlers
    // below do not see the difference.
    const FakeJson body = request.sealed ? request.opened : request.json();
    const QString token = QString::fromUtf8(request.header("Authorization"));
    if (path == kSendEmailCodePath) return sendEmailCode(body);
    if (path == kForgetPath) return resetPassword(body);
    if (path == kAnonymousPath) return registerAnonymously(body, deviceIdOf(request));
    if (path == kRegisterPath) return registerAccount(body, deviceIdOf(request));
    if (path == kLoginPath) return login(body, deviceIdOf(request));
    if (path == kDeviceKickPath) return kickDevice(body, token);
    if (std::optional<FakeAnswer> changed = changeAccount(path, token, body)) return changed;
    // Must come before the token check: a foreign path has to give nullopt, not a 401 that would
    // claim the request. Each path handled below must be listed here.
    if (path != kUserInfoPath && path != kSubscribePath && path != kStatPath && path != kDeviceLogoutPath &&
        path != kSubscribeUrlPath && path != QLatin1StringView(kNewPeriodPath) && path != kDeviceListPath &&
        path != kTvReportPath)
        return std::nullopt;

    // One check for the paths that follow, so their branches can rely on a token that is present
    // and not ended.
    if (std::optional<FakeAnswer> refusing = refusal(token)) return refusing;
    // A paired TV: "tv_id" and "channel" are needed, the rest is optional.
    if (path == kTvReportPath)
        return textOf(body, "tv_id") && textOf(body, "channel")
                   ? FakeAnswer::ok(true)
                   : FakeAnswer::invalid(
                         FakeText::required(QStringLiteral("tv_id, channel"), "tv_id and channel are required"));
    // Works on the token itself, so it comes before the owner is looked up; the session needs no
    // existing account to be ended.
    if (path == kDeviceLogoutPath) return logoutDevice(token);
    if (path == QLatin1StringView(kNewPeriodPath)) return startNewPeriod(accountOfToken(token), body);
    const Account& owner = accountOfToken(token);
    if (path == kDeviceListPath) return FakeAnswer::ok(devicesOf(owner));
    if (path == kUserInfoPath) return FakeAnswer::ok(userInfo(owner));
    if (path == kSubscribePath) return FakeAnswer::ok(subscription(owner));
    if (path == kSubscribeUrlPath) return FakeAnswer::ok(subscribeUrl(owner));
    // Traffic statistics of the last days: today's upload and download in
    // MiB and the days with traffic.
    return FakeAnswer::ok(owner.subscribed ? FakeJson{184, 2210, 6} : FakeJson{0, 0, 0});
}

// No value means the request may go on. That includes tokens the service never issued, which
// accountOfToken() then gives to the first account; only an absent token or one marked in m_ended
// is refused.
std::optional<FakeAnswer> FakeAccounts::refusal(const QString& token) const {
    if (token.isEmpty())
        return FakeAnswer::error(401, "APP_AUTH_MISSING_TOKEN",
                                 FakeText("缺少登录凭证", "缺少登入憑證", "missing token", "ログイン情報がありません",
                                          "로그인 정보가 없습니다"));
    const auto ended = m_ended.constFind(token);
    if (ended == m_ended.constEnd()) return std::nullopt;
    FakeAnswer answer = FakeAnswer::error(401, ended->code,
                                          FakeText("登录已失效：%1", "登入已失效：%1", "session ended: %1",
                                                   "セッションが終了しました：%1", "세션이 종료되었습니다: %1")
                                              .arg(ended->code));
    // Passed on as endSession() got it, unset included, so a test can tell a missing flag from a
    // false one.
    answer.terminal = ended->terminal;
    return answer;
}

// Falls back to the first account when the token has no session or the session's account is gone.
// front() needs a list that is not empty: the constructor adds the demo account, deleteAccount()
// refuses to remove the first one and remember() rejects a memory without accounts.
FakeAccounts::Account& FakeAccounts::accountOfToken(const QString& token) {
    const auto session = m_sessions.constFind(token);
    if (session != m_sessions.constEnd())
        if (Account* owner = account(session->email)) return *owner;
    return m_accounts.front();
}

// Last step of login and of both registrations. It makes the checks of nobody: passwords, codes
// and the device limit must be settled before the call.
FakeAnswer FakeAccounts::signIn(Account& account, const QString& deviceId, bool withCredentials) {
    const QString token = "sess_" + randomHex(16);
    m_sessions.insert(token, Session{account.email, deviceId});
    // Kept besides m_sessions so that endAllSessions() can go through the tokens in the order they
    // were given.
    m_issued.append(token);
    account.lastLoginAt = now();
    // A device id is added once per account. Signing in again from the same device keeps its
    // record and leaves the number that login() compares with the limit unchanged.
    bool known = false;
    for (const FakeJson& device : account.devices) known = known || device["device_id"] == str(deviceId);
    if (!known) account.devices.append(deviceRecord(deviceId));

    FakeJson data = FakeJson::object();
    // Only an anonymous registration asks for these: its e-mail and password are made by the
    // service, and the client has no other way to learn them.
    if (withCredentials) {
        data["email"] = str(account.email);
        data["password"] = str(account.password);
    }
    // The session token is the one in auth_data, which m_sessions knows; the value in token is
    // made for this answer and not stored.
    data["token"] = str("sub_" + randomHex(12));
    data["auth_data"] = str(token);
    data["is_admin"] = 0;
    data["user_id"] = account.userId;
    return FakeAnswer::ok(data);
}

FakeAnswer FakeAccounts::sendEmailCode(const FakeJson& body) {
    const std::optional<QString> email = textOf(body, "email");
    if (!email || email->isEmpty() || !body.contains("isforget") || !body["isforget"].is_boolean())
        return FakeAnswer::invalid(
            FakeText::required(QStringLiteral("email, isforget"), "email and isforget are required"));
    // The flag turns the condition round: a code for a forgotten password needs an existing
    // account, one for a registration needs a free e-mail.
    const bool forget = body["isforget"].get<bool>();
    if (forget && !account(*email)) return refused("APP_EMAIL_NOT_FOUND", kEmailUnknown);
    if (!forget && account(*email)) return refused("APP_EMAIL_TAKEN", kEmailTaken);
    const QString code = randomDigits(6);
    // A new code replaces the one before, so only the latest counts.
    m_emailCodes.insert(*email, code);
    // Told after the code is stored, so a listener that asks emailCode() already gets this one.
    if (m_codeListener) m_codeListener(*email, code);
    return FakeAnswer::ok(true);
}

FakeAnswer FakeAccounts::resetPassword(const FakeJson& body) {
    const std::optional<QString> email = textOf(body, "email");
    const std::optional<QString> password = textOf(body, "password");
    const std::optional<QString> code = textOf(body, "email_code");
    if (!email || !password || !code || password->size() < 8)
        return FakeAnswer::invalid(
            FakeText::required(QStringLiteral("email, password (8+), email_code"),
                               "email, password (8 or more characters) and email_code are required"));
    Account* owner = account(*email);
    if (!owner) return refused("APP_EMAIL_NOT_FOUND", kEmailUnknown);
    // Both sides are optionals. If no code was ever sent the left side is empty, which differs
    // from the code given, so the reset is refused.
    if (emailCode(*email) != code) return refused("APP_EMAIL_CODE_INVALID", kEmailCodeWrong);
    owner->password = *password;
    // Spent only on success; after a wrong try the same code can still be used.
    m_emailCodes.remove(*email);
    return FakeAnswer::ok(true);
}

FakeAnswer FakeAccounts::registerAnonymously(const FakeJson& body, const QString& deviceId) {
    if (!body.is_object()) return FakeAnswer::invalid(FakeText::objectRequired());
    // The counter keeps the names apart, and memory() saves it so that a restart does not repeat
    // one. The seventh guest might be guest7.a1b2c3, where the part after the dot is three random
    // bytes.
    const QString email = QStringLiteral("guest%1.%2@veskvpn.example").arg(m_nextAnonymous++).arg(randomHex(3));
    Account& created = addAccount(email, randomHex(6));
    created.anonymous = true;
    // Undoes the subscription addAccount() gives by default.
    created.subscribed = false;
    return signIn(created, deviceId, true);
}

FakeAnswer FakeAccounts::registerAccount(const FakeJson& body, const QString& deviceId) {
    const std::optional<QString> email = textOf(body, "email");
    const std::optional<QString> password = textOf(body, "password");
    if (!email || email->isEmpty() || !email->contains(u'@') || !password || password->size() < 8)
        return FakeAnswer::invalid(FakeText("请填写有效的邮箱和至少 8 位的密码",
                                            "請填寫有效的電子郵件和至少 8 個字元的密碼",
                                            "a valid email and a password of 8 or more characters are required",
                                            "有効なメールアドレスと 8 文字以上のパスワードが必要です",
                                            "올바른 이메일과 8자 이상의 비밀번호가 필요합니다"));
    // Must come before addAccount(), which would hand back the existing account for a taken
    // e-mail, and the caller would be signed in to it.
    if (account(*email)) return refused("APP_EMAIL_TAKEN", kEmailTaken);
    if (m_emailVerifyRequired && emailCode(*email) != textOf(body, "email_code"))
        return refused("APP_EMAIL_CODE_INVALID", kEmailCodeWrong);
    m_emailCodes.remove(*email);
    Account& created = addAccount(*email, *password);
    created.subscribed = false;
    return signIn(created, deviceId);
}

// The checks run in a fixed order: password, move to the new service, two-factor code, device
// limit. Each has its own code, so the client learns the next thing to supply; a session is made
// only after the last.
FakeAnswer FakeAccounts::login(const FakeJson& body, const QString& deviceId) {
    const std::optional<QString> email = textOf(body, "email");
    const std::optional<QString> password = textOf(body, "password");
    if (!email || !password)
        return FakeAnswer::invalid(
            FakeText::required(QStringLiteral("email, password"), "email and password are required"));
    Account* owner = account(*email);
    // An unknown e-mail and a wrong password get the same answer, so the two cannot be told apart
    // from outside.
    if (!owner || owner->password != *password)
        return refused(
            "APP_AUTH_FAILED",
            FakeText("邮箱或密码错误", "電子郵件或密碼錯誤", "the e-mail or the password is wrong",
                     "メールアドレスまたはパスワードが正しくありません", "이메일 또는 비밀번호가 올바르지 않습니다"));
    // Only the JSON value true is consent; 1 or "true" is not, because JSON values of different
    // kinds do not compare equal.
    const bool consent = body.contains("confirm_migrate") && body["confirm_migrate"] == true;
    if (owner->migrateRequired && !consent)
        return refused("APP_MIGRATE_REQUIRED",
                       FakeText("此账户需迁移到新服务，请确认后继续", "此帳戶需遷移到新服務，請確認後繼續",
                                "this account moves to the new service; confirm to continue",
                                "このアカウントは新しいサービスに移行します。確認して続行してください",
                                "이 계정은 새 서비스로 이전됩니다. 확인 후 계속하세요"));
    // The consent moves the account, whatever the rest of this login meets.
    if (consent) owner->migrateRequired = false;
    if (twoFactorOn(*owner)) {
        const std::optional<QString> code = textOf(body, "totp_code");
        if (!code)
            return refused(
                "APP_TOTP_REQUIRED",
                FakeText("请输入身份验证器中的验证码", "請輸入驗證器中的驗證碼", "enter the code of your authenticator",
                         "認証アプリのコードを入力してください", "인증 앱의 코드를 입력하세요"));
        if (!twoFactorCodeMatches(*owner, *code)) return refused("APP_TOTP_INVALID", kTotpWrong);
    }
    // A device already on the account adds nothing to the count, so it may sign in even when the
    // limit is reached.
    bool known = false;
    for (const FakeJson& device : owner->devices) known = known || device["device_id"] == str(deviceId);
    // A limit of 0 means none. With a limit of 3, a new device passes while there are two on the
    // account and is refused once there are three.
    if (owner->deviceLimit > 0 && !known && owner->devices.size() >= owner->deviceLimit) {
        FakeAnswer limit =
            refused("APP_DEVICE_LIMIT_REACHED", FakeText("此账户登录的设备已达上限", "此帳戶登入的裝置已達上限",
                                                         "this account is signed in on too many devices",
                                                         "このアカウントはログインできる端末数の上限に達しています",
                                                         "이 계정은 로그인할 수 있는 기기 수를 초과했습니다"));
        const FakeJson devices = devicesOf(*owner);
        const QString managementToken = "mgmt_" + randomHex(16);
        // No session exists yet, so this token is what lets the client remove one of the listed
        // devices through kickDevice() and then try the login again.
        m_managementTokens.insert(managementToken, owner->email);
        limit.data = FakeJson{{"limit", owner->deviceLimit},
                              {"management_token", str(managementToken)},
                              {"expires_in", 300},
                              {"devices", devices}};
        return limit;
    }
    return signIn(*owner, deviceId);
}

// Serves two callers: a client refused at the device limit, with a management token, and a
// signed-in client, with its session token. Both end in an owner, and the removal itself is the
// same.
FakeAnswer FakeAccounts::kickDevice(const FakeJson& body, const QString& authorization) {
    Account* owner = nullptr;
    if (authorization.startsWith(kBearer)) {
        // A management token of a refused login: good for one removal.
        const QString email = m_managementTokens.take(authorization.mid(kBearer.size()));
        owner = email.isEmpty() ? nullptr : account(email);
        if (!owner)
            return FakeAnswer::error(401, "APP_AUTH_INVALID_TOKEN",
                                     FakeText("管理凭证无效", "管理憑證無效", "unknown management token",
                                              "管理トークンが無効です", "관리 토큰이 올바르지 않습니다"));
    } else {
        // A session token gets the same check as on the other signed-in paths, and one without a
        // session stands for the first account.
        if (std::optional<FakeAnswer> refusing = refusal(authorization)) return *refusing;
        owner = &accountOfToken(authorization);
    }
    const std::optional<QString> deviceId = textOf(body, "device_id");
    if (!deviceId || deviceId->isEmpty())
        return FakeAnswer::invalid(FakeText::required(QStringLiteral("device_id"), "device_id is required"));
    const std::string wanted = str(*deviceId);
    // The number removed tells whether the device existed; with 0 nothing has changed and no
    // session is ended.
    const qsizetype removed =
        owner->devices.removeIf([&wanted](const FakeJson& device) { return device["device_id"] == wanted; });
    if (removed == 0)
        return refused("APP_DEVICE_NOT_FOUND",
                       FakeText("此账户下没有该设备", "此帳戶下沒有該裝置", "no such device on this account",
                                "このアカウントにその端末はありません", "이 계정에 해당 기기가 없습니다"));
    // The removed device's sessions end with it.
    for (auto session = m_sessions.constBegin(); session != m_sessions.constEnd(); ++session)
        if (session->email == owner->email && session->deviceId == *deviceId)
            endSession(session.key(), QStringLiteral("APP_DEV_STATUS_KICKED"));
    // Keeps the order of removals; an id removed twice is listed twice.
    m_kicked.append(*deviceId);
    return FakeAnswer::ok(true);
}

// Removes the session's device from its account and ends this one token; other sessions of the
// same device go on. A token without a session removes no device but is ended all the same, so its
// next use is refused.
FakeAnswer FakeAccounts::logoutDevice(const QString& token) {
    const auto session = m_sessions.constFind(token);
    if (session != m_sessions.constEnd()) {
        if (Account* owner = account(session->email)) {
            const std::string deviceId = str(session->deviceId);
            owner->devices.removeIf([&deviceId](const FakeJson& device) { return device["device_id"] == deviceId; });
        }
    }
    endSession(token, QStringLiteral("APP_AUTH_INVALID_TOKEN"));
    return FakeAnswer::ok(true);
}

FakeJson FakeAccounts::deviceRecord(const QString& deviceId) const {
    // A device the service did not register is listed by its id alone.
    FakeJson record = FakeJson{{"device_id", str(deviceId)}, {"last_seen_at", now()}, {"created_at", now()}};
    // What is known of a registered device goes over the basic fields, replacing those with the
    // same name. Without a source of facts the basic record stands.
    if (m_deviceFacts)
        if (const std::optional<FakeJson> facts = m_deviceFacts(deviceId))
            for (const auto& [key, value] : facts->items()) record[key] = value;
    return record;
}

FakeJson FakeAccounts::devicesOf(const Account& account) const {
    FakeJson devices = FakeJson::array();
    for (const FakeJson& device : account.devices) {
        // A copy, so the facts added below do not settle in the account. They are looked up at
        // each listing, which keeps the times and versions current, while memory() saves the
        // record as it was stored.
        FakeJson row = device;
        // A device the service registered shows what it registered and its last request.
        if (m_deviceFacts && device.contains("device_id") && device["device_id"].is_string())
            if (const std::optional<FakeJson> facts =
                    m_deviceFacts(QString::fromStdString(device["device_id"].get<std::string>())))
                for (const auto& [key, value] : facts->items()) row[key] = value;
        devices.push_back(std::move(row));
    }
    return devices;
}

FakeJson FakeAccounts::userInfo(const Account& account) const {
    FakeJson info = FakeJson::object();
    info["email"] = str(account.email);
    info["uuid"] = str(account.uuid);
    info["balance"] = account.balance;
    info["commission_balance"] = account.commission;
    // An account without a creation time of its own shows the service's start instead, so the
    // client gets a time in any case.
    info["created_at"] = account.createdAt.value_or(startedAt());
    info["last_login_at"] = orNull(account.lastLoginAt);
    // Null both without a subscription and for a plan without end; plan_id tells the two apart,
    // being null only in the first case.
    info["expired_at"] = orNull(expiredAt(account));
    info["plan_id"] = account.subscribed ? FakeJson(account.plan.id) : FakeJson();
    info["remind_expire"] = account.remindExpire;
    info["remind_traffic"] = account.remindTraffic;
    info["auto_renewal"] = account.autoRenewal;
    info["device_limit"] = account.deviceLimit;
    info["is_promoter"] = account.promoter ? 1 : 0;
    info["promoter_plan_id"] = account.promoterPlanId ? FakeJson(*account.promoterPlanId) : FakeJson();
    info["discount"] = account.discount;
    info["plan_benefit_discount"] = account.planBenefitDiscount;
    info["plan_benefit_commission_rate"] = account.planBenefitCommissionRate;
    // The service sends the flag as a number.
    info["is_anonymous"] = account.anonymous ? 1 : 0;
    info["invite_build_enabled"] = account.inviteBuildEnabled;
    info["totp_enabled"] = twoFactorOn(account);
    info["avatar_url"] = "https://www.gravatar.com/avatar/placeholder";
    return info;
}

// Describes the plan as the client sees it. Both branches fill the same keys, with null and 0 when
// there is no subscription, so the client need not test whether a key exists.
FakeJson FakeAccounts::subscription(const Account& account) const {
    FakeJson data = FakeJson::object();
    const std::string uuid = str(account.uuid);
    if (account.subscribed) {
        const Account::Plan& plan = account.plan;
        data["plan_id"] = plan.id;
        data["expired_at"] = orNull(expiredAt(account));
        data["u"] = plan.upload;
        data["d"] = plan.download;
        // In the unit of u and d, so that they can be compared directly; the nested plan record
        // below has the same allowance in GiB, as in the catalogue.
        data["transfer_enable"] = plan.allowance;
        data["plan"] = FakeJson{{"id", plan.id},
                                {"name", str(plan.name)},
                                {"transfer_enable", plan.allowance / kGiB},
                                {"month_price", orNull(plan.monthPrice)},
                                {"quarter_price", orNull(plan.quarterPrice)},
                                {"year_price", orNull(plan.yearPrice)},
                                {"reset_price", orNull(plan.resetPrice)},
                                {"renew", plan.renew}};
        data["reset_day"] = plan.resetDay ? FakeJson(*plan.resetDay) : FakeJson();
        data["reset_period"] = plan.resetPeriod ? FakeJson(*plan.resetPeriod) : FakeJson();
    } else {
        data["plan_id"] = nullptr;
        data["expired_at"] = nullptr;
        data["u"] = 0;
        data["d"] = 0;
        data["transfer_enable"] = 0;
        data["plan"] = nullptr;
        data["reset_day"] = nullptr;
        data["reset_period"] = nullptr;
    }
    // The plan can hold these values even when the account is not subscribed, so subscribed
    // decides here as well.
    data["allow_new_period"] = account.subscribed ? account.plan.allowNewPeriod : 0;
    data["renew_order_event_id"] = account.subscribed ? account.plan.renewOrderEventId : 0;
    data["nodes_version"] = "nv-20250307-1";
    data["token"] = str(account.subscribeToken);
    data["email"] = str(account.email);
    data["uuid"] = uuid;
    data["subscribe_url"] = "https://sub.veskvpn.example/s/" + uuid;
    return data;
}

// Begins a new traffic period early and pays for it with time: one period is taken off the plan's
// end and the traffic goes back to 0. The switches in newPeriod come before the checks of the
// plan, so a test can force an outcome on any account.
FakeAnswer FakeAccounts::startNewPeriod(Account& account, const FakeJson& body) {
    // The sealed form of no body is the empty object.
    if (!body.is_null() && body != FakeJson::object())
        return FakeAnswer::error(422, "APP_VALIDATION_FAILED", FakeText::noBody());
    // Counts down with each failure: with 2, the next two calls fail and the third goes on to the
    // checks.
    if (newPeriod.failNext > 0) {
        --newPeriod.failNext;
        return FakeAnswer::error(
            newPeriod.errorStatus, "APP_INTERNAL",
            FakeText("新周期未能开始，请重试", "新週期未能開始，請重試", "The new period could not start, try again",
                     "新しい期間を開始できませんでした。もう一度お試しください",
                     "새 기간을 시작하지 못했습니다. 다시 시도하세요"));
    }
    // A successful answer that carries false, with the plan unchanged.
    if (newPeriod.answerFalse) return FakeAnswer::ok(false);
    Account::Plan& plan = account.plan;
    // The reset period is read on the way below, so a plan without one must be turned away here. A
    // lifelong plan has no end to take time from.
    if (!account.subscribed || plan.allowNewPeriod != 1 || plan.lifelong || !plan.resetPeriod)
        return FakeAnswer::error(
            400, "APP_NEW_PERIOD_UNAVAILABLE",
            FakeText("此套餐不能开始新周期", "此方案不能開始新週期", "A new period is not available for this plan",
                     "このプランでは新しい期間を開始できません", "이 요금제는 새 기간을 시작할 수 없습니다"));
    // The length in days: 1 stands for 30, 12 for 365, and any other number is taken as the days
    // themselves, so 7 gives 7.
    const qint64 period = *plan.resetPeriod == 1 ? 30 : *plan.resetPeriod == 12 ? 365 : *plan.resetPeriod;
    // The division drops the started day, so for a period of 30 at least 32 whole days must be
    // left: 31 days and 23 hours count as 31, which is not above 30 + 1. An ended plan has a
    // negative rest and is refused too.
    if (secondsLeft(account) / kDay <= period + 1)
        return FakeAnswer::error(
            400, "APP_NEW_PERIOD_TOO_LATE",
            FakeText("剩余时间不足以开始新周期", "剩餘時間不足以開始新週期", "Not enough time left for a new period",
                     "新しい期間を開始するには残り時間が足りません", "새 기간을 시작하기에 남은 시간이 부족합니다"));
    // With 40 days left and a period of 30, the plan now ends in 10 days. The check above keeps
    // the new end in the future.
    plan.endsAfterStart -= period * kDay;
    plan.upload = 0;
    plan.download = 0;
    return FakeAnswer::ok(true);
}

// With a secret, the code must fit the time of the service's clock; the fixed code is looked at
// only if there is no secret. An account with neither matches nothing.
bool FakeAccounts::twoFactorCodeMatches(const Account& account, const QString& code) const {
    if (account.totpSecret) return FakeTotp::verify(*account.totpSecret, code, now());
    return account.totpCode && *account.totpCode == code;
}

std::optional<FakeAnswer> FakeAccounts::changeAccount(const QString& path, const QString& token, const FakeJson& body) {
    // Comes before the token check, so that answer() can go on with the other paths. The last path
    // in this list has no test of its own below: what is left at the end of the method is the
    // two-factor disable.
    if (path != kChangePasswordPath && path != kUpdatePath && path != kResetSubscribeTokenPath &&
        path != kDeleteAccountPath && path != kTotpSetupPath && path != kTotpConfirmPath && path != kTotpDisablePath)
        return std::nullopt;
    if (std::optional<FakeAnswer> refusing = refusal(token)) return refusing;
    // Handed over before the owner is looked up, because the deletion ends with that account gone
    // and a reference held here would dangle.
    if (path == kDeleteAccountPath) return deleteAccount(token, body);
    Account& owner = accountOfToken(token);
    if (path == kChangePasswordPath) {
        const std::optional<QString> oldPassword = textOf(body, "old_password");
        const std::optional<QString> newPassword = textOf(body, "new_password");
        if (!oldPassword || !newPassword || newPassword->size() < 8 || newPassword->size() > 128)
            return FakeAnswer::invalid(
                FakeText::required(QStringLiteral("old_password, new_password (8-128)"),
                                   "old_password and new_password (8 to 128 characters) are required"));
        if (*oldPassword != owner.password)
            return refused("APP_PASSWORD_WRONG",
                           FakeText("当前密码错误", "目前密碼錯誤", "the current password is wrong",
                                    "現在のパスワードが正しくありません", "현재 비밀번호가 올바르지 않습니다"));
        owner.password = *newPassword;
        return FakeAnswer::ok(true);
    }
    if (path == kUpdatePath) {
        if (!body.is_object() || body.empty())
            return FakeAnswer::invalid(FakeText("请至少填写一项设置", "請至少填寫一項設定",
                                                "at least one option is required", "設定を 1 つ以上指定してください",
                                                "설정을 하나 이상 지정하세요"));
        // Pairs each JSON key with the account field it sets; a further whole-number option needs
        // just one more row.
        const std::pair<const char*, qint64 Account::*> options[] = {{"auto_renewal", &Account::autoRenewal},
                                                                     {"remind_expire", &Account::remindExpire},
                                                                     {"remind_traffic", &Account::remindTraffic}};
        // Checks all the options before the second loop writes any, so a request is applied whole
        // or not at all: auto_renewal 1 together with a textual remind_expire changes nothing.
        // true and false are not integers in JSON and are refused too. Keys outside the table are
        // ignored.
        for (const auto& [key, member] : options)
            if (body.contains(key) && !body[key].is_number_integer())
                return FakeAnswer::invalid(FakeText("%1 必须是整数", "%1 必須是整數", "%1 must be an integer",
                                                    "%1 は整数である必要があります", "%1 은(는) 정수여야 합니다")
                                               .arg(QLatin1String(key)));
        for (const auto& [key, member] : options)
            if (body.contains(key)) owner.*member = body[key].get<qint64>();
        return FakeAnswer::ok(true);
    }
    if (path == kResetSubscribeTokenPath) {
        // The former token is gone at once: subscription() and subscribeUrl() give the new one
        // from here on. Sessions do not depend on it and stay.
        owner.subscribeToken = randomHex(16);
        return FakeAnswer::ok(str("https://sub.veskvpn.example/api/v1/client/subscribe?token=" + owner.subscribeToken));
    }
    if (path == kTotpSetupPath) {
        if (twoFactorOn(owner))
            return refused("APP_TOTP_ALREADY_ENABLED",
                           FakeText("两步验证已开启", "兩步驟驗證已開啟", "two-factor authentication is already on",
                                    "2 段階認証はすでに有効です", "2단계 인증이 이미 켜져 있습니다"));
        // Only pending: logins ask for no code of this secret until the confirmation shows that
        // the client can make one. Calling the setup again replaces the secret, so codes from the
        // earlier one no longer confirm.
        owner.pendingTotpSecret = FakeTotp::newSecret();
        return FakeAnswer::ok(FakeJson{{"secret", str(*owner.pendingTotpSecret)},
                                       {"otpauth_url", str(FakeTotp::otpauthUrl(QStringLiteral("VeskVPN"), owner.email,
                                                                                *owner.pendingTotpSecret))}});
    }
    if (path == kTotpConfirmPath) {
        const std::optional<QString> code = textOf(body, "totp_code");
        if (!code) return FakeAnswer::invalid(FakeText::required(QStringLiteral("totp_code"), "totp_code is required"));
        if (!owner.pendingTotpSecret)
            return refused(
                "APP_TOTP_NOT_SET_UP",
                FakeText("请先开始两步验证设置", "請先開始兩步驟驗證設定", "start the two-factor setup first",
                         "先に 2 段階認証の設定を始めてください", "먼저 2단계 인증 설정을 시작하세요"));
        // A wrong code leaves the pending secret in place, so the client can try again without a
        // new setup.
        if (!FakeTotp::verify(*owner.pendingTotpSecret, *code, now())) return refused("APP_TOTP_INVALID", kTotpWrong);
        // The pending secret becomes the one in force. The fixed code goes, so that an account has
        // one kind of second factor at a time.
        owner.totpSecret = owner.pendingTotpSecret;
        owner.pendingTotpSecret.reset();
        owner.totpCode.reset();
        return FakeAnswer::ok(true);
    }
    // The two-factor disable: a current code or the account password.
    if (!twoFactorOn(owner))
        return refused("APP_TOTP_NOT_ENABLED",
                       FakeText("两步验证未开启", "兩步驟驗證未開啟", "two-factor authentication is off",
                                "2 段階認証は有効になっていません", "2단계 인증이 꺼져 있습니다"));
    const std::optional<QString> code = textOf(body, "totp_code");
    const std::optional<QString> password = textOf(body, "password");
    if (!code && !password)
        return FakeAnswer::invalid(
            FakeText("需要两步验证码或密码", "需要兩步驟驗證碼或密碼", "totp_code or password is required",
                     "2 段階認証コードまたはパスワードが必要です", "2단계 인증 코드 또는 비밀번호가 필요합니다"));
    // A code, when given, decides alone: a wrong one is refused even if the right password comes
    // with it.
    if (code && !twoFactorCodeMatches(owner, *code)) return refused("APP_TOTP_INVALID", kTotpWrong);
    // Reached without a code only when there is a password, because the check above refused a
    // request with neither.
    if (!code && *password != owner.password) return refused("APP_PASSWORD_WRONG", kPasswordWrong);
    // Both kinds are cleared, as twoFactorCodeMatches() accepts either.
    owner.totpSecret.reset();
    owner.totpCode.reset();
    return FakeAnswer::ok(true);
}

// Removes the account for good after checking its password. The order matters: the sessions are
// ended first, then the account goes.
FakeAnswer FakeAccounts::deleteAccount(const QString& token, const FakeJson& body) {
    const std::optional<QString> password = textOf(body, "password");
    if (!password) return FakeAnswer::invalid(FakeText::required(QStringLiteral("password"), "password is required"));
    Account& owner = accountOfToken(token);
    if (*password != owner.password) return refused("APP_PASSWORD_WRONG", kPasswordWrong);
    // The first account answers tokens the service never issued; it stays.
    if (&owner == &m_accounts.front())
        return refused("APP_ACCOUNT_LOCKED",
                       FakeText("此账户无法注销", "此帳戶無法刪除", "this account cannot be deleted",
                                "このアカウントは削除できません", "이 계정은 삭제할 수 없습니다"));
    // A copy, since owner refers to an element that is erased below.
    const QString email = owner.email;
    // Without this the tokens would still pass refusal(), and accountOfToken() would give them the
    // first account once theirs is gone. endSession() writes to m_ended only, so the loop over
    // m_sessions is not disturbed.
    for (auto session = m_sessions.constBegin(); session != m_sessions.constEnd(); ++session)
        if (session->email == email) endSession(session.key(), QStringLiteral("APP_AUTH_INVALID_TOKEN"));
    for (auto at = m_accounts.begin(); at != m_accounts.end(); ++at) {
        if (at->email == email) {
            // erase() makes the iterator invalid, so the loop must be left right after it. One
            // pass is enough, because addAccount() keeps each e-mail to one account.
            m_accounts.erase(at);
            break;
        }
    }
    return FakeAnswer::ok(true);
}

FakeJson FakeAccounts::subscribeUrl(const Account& account) const {
    FakeJson data = FakeJson::object();
    data["subscribe_url"] = "https://sub.veskvpn.example/api/v1/client/subscribe?token=" + str(account.subscribeToken);
    // The service sends its flags as text as often as as numbers.
    data["ttl_enable"] = account.subscribeUrlTtlMinutes > 0 ? "1" : "0";
    // 0 means that the link does not expire, in step with the flag above, which is "0" then.
    data["ttl_minutes"] = account.subscribeUrlTtlMinutes;
    return data;
}

namespace {
FakeJson orNullText(const std::optional<QString>& value) {
    return value ? FakeJson(str(*value)) : FakeJson();
}

// Strict reader for memories: an absent key and null give nullopt, but text where a number belongs
// throws, and remember() then rejects the memory instead of guessing.
std::optional<qint64> wholeOrNull(const FakeJson& entry, const char* key) {
    if (!entry.contains(key) || entry.at(key).is_null()) return std::nullopt;
    return entry.at(key).get<qint64>();
}

// The same rule for text: absent or null is no value, another kind of value throws.
std::optional<QString> textOrNull(const FakeJson& entry, const char* key) {
    if (!entry.contains(key) || entry.at(key).is_null()) return std::nullopt;
    return QString::fromStdString(entry.at(key).get<std::string>());
}

// The saved form of a plan; planOf() reads it back, so the two must name the same keys. The
// allowance is saved in the plan's own unit, not in the catalogue's GiB.
FakeJson planMemory(const FakeAccounts::Account::Plan& plan) {
    return {{"id", plan.id},
            {"name", str(plan.name)},
            {"ends_after_start", plan.endsAfterStart},
            {"allowance", plan.allowance},
            {"upload", plan.upload},
            {"download", plan.download},
            {"renew", plan.renew},
            {"reset_day", orNull(plan.resetDay)},
            {"lifelong", plan.lifelong},
            {"allow_new_period", plan.allowNewPeriod},
            {"renew_order_event_id", plan.renewOrderEventId},
            {"reset_period", orNull(plan.resetPeriod)},
            {"reset_price", orNull(plan.resetPrice)},
            {"month_price", orNull(plan.monthPrice)},
            {"quarter_price", orNull(plan.quarterPrice)},
            {"year_price", orNull(plan.yearPrice)}};
}

// Keys read with at() must exist, and one that is missing makes remember() refuse the whole
// memory. A field added later should therefore be read like the optional ones, or existing
// memories no longer load.
FakeAccounts::Account::Plan planOf(const FakeJson& entry) {
    FakeAccounts::Account::Plan plan;
    plan.id = entry.at("id").get<qint64>();
    plan.name = QString::fromStdString(entry.at("name").get<std::string>());
    plan.endsAfterStart = entry.at("ends_after_start").get<qint64>();
    plan.allowance = entry.at("allowance").get<qint64>();
    plan.upload = entry.at("upload").get<qint64>();
    plan.download = entry.at("download").get<qint64>();
    plan.renew = entry.at("renew").get<int>();
    plan.resetDay = wholeOrNull(entry, "reset_day");
    plan.lifelong = entry.at("lifelong").get<bool>();
    plan.allowNewPeriod = entry.at("allow_new_period").get<int>();
    plan.renewOrderEventId = entry.at("renew_order_event_id").get<int>();
    plan.resetPeriod = wholeOrNull(entry, "reset_period");
    plan.resetPrice = wholeOrNull(entry, "reset_price");
    plan.monthPrice = wholeOrNull(entry, "month_price");
    plan.quarterPrice = wholeOrNull(entry, "quarter_price");
    plan.yearPrice = wholeOrNull(entry, "year_price");
    return plan;
}
}  // namespace

// Writes the state as JSON that remember() can read back. E-mail codes, management tokens, the
// list of removed devices, the newPeriod switches and the clock are not part of it, so a restart
// begins without them. The result holds passwords and tokens in plain text.
FakeJson FakeAccounts::memory() const {
    FakeJson accounts = FakeJson::array();
    for (const Account& account : m_accounts) {
        FakeJson devices = FakeJson::array();
        for (const FakeJson& device : account.devices) devices.push_back(device);
        FakeJson entry = {{"email", str(account.email)},
                          {"password", str(account.password)},
                          {"user_id", account.userId},
                          {"uuid", str(account.uuid)},
                          {"subscribe_token", str(account.subscribeToken)},
                          {"anonymous", account.anonymous},
                          {"migrate_required", account.migrateRequired},
                          {"device_limit", account.deviceLimit},
                          {"devices", std::move(devices)},
                          {"subscribed", account.subscribed},
                          {"subscribe_url_ttl_minutes", account.subscribeUrlTtlMinutes},
                          {"balance", account.balance},
                          {"commission", account.commission},
                          {"auto_renewal", account.autoRenewal},
                          {"remind_expire", account.remindExpire},
                          {"remind_traffic", account.remindTraffic},
                          {"created_at", orNull(account.createdAt)},
                          {"last_login_at", orNull(account.lastLoginAt)},
                          {"pending_totp_secret", orNullText(account.pendingTotpSecret)},
                          {"promoter", account.promoter},
                          {"promoter_plan_id", orNull(account.promoterPlanId)},
                          {"discount", account.discount},
                          {"plan_benefit_discount", account.planBenefitDiscount},
                          {"plan_benefit_commission_rate", account.planBenefitCommissionRate},
                          {"invite_build_enabled", account.inviteBuildEnabled},
                          {"balance_log", account.balanceLog.value_or(FakeJson())},
                          {"commission_log", account.commissionLog.value_or(FakeJson())}};
        // Left out when the plan was never set, so that after a restart the account still counts
        // as unfilled and the demo functions give it its plan.
        if (account.planKnown) entry["plan"] = planMemory(account.plan);
        if (account.totpCode) entry["totp_code"] = str(*account.totpCode);
        if (account.totpSecret) entry["totp_secret"] = str(*account.totpSecret);
        accounts.push_back(std::move(entry));
    }
    FakeJson sessions = FakeJson::object();
    // Ended sessions are saved here as well; what marks them as ended travels in the object after
    // this one.
    for (auto session = m_sessions.constBegin(); session != m_sessions.constEnd(); ++session)
        sessions[str(session.key())] = {{"email", str(session->email)}, {"device_id", str(session->deviceId)}};
    FakeJson ended = FakeJson::object();
    for (auto entry = m_ended.constBegin(); entry != m_ended.constEnd(); ++entry) {
        FakeJson value = {{"code", str(entry->code)}};
        // Written only if set, so that unset comes back as unset and not as false.
        if (entry->terminal) value["terminal"] = *entry->terminal;
        ended[str(entry.key())] = std::move(value);
    }
    FakeJson issued = FakeJson::array();
    for (const QString& token : m_issued) issued.push_back(str(token));
    // The plan ends are counted from started_at, so it has to travel with them. A plan of 30 days
    // saved on day 10 has 20 left after a restart; without the start it would have 30 again.
    return {{"accounts", std::move(accounts)}, {"sessions", std::move(sessions)}, {"ended", std::move(ended)},
            {"issued", std::move(issued)},     {"next_user_id", m_nextUserId},    {"next_anonymous", m_nextAnonymous},
            {"started_at", startedAt()}};
}

// Replaces the state with a saved one, or returns false and leaves everything as it was. It reads
// into local containers first and touches the members only when the whole memory has been
// understood. After a success, pointers and references to accounts from before are invalid.
bool FakeAccounts::remember(const FakeJson& memory) {
    auto text = [](const FakeJson& value) { return QString::fromStdString(value.get<std::string>()); };
    try {
        std::deque<Account> accounts;
        // at() throws for a missing key, which the catch below turns into false; so the keys read
        // without contains() are the ones a memory must have.
        for (const FakeJson& entry : memory.at("accounts")) {
            Account account;
            account.email = text(entry.at("email"));
            account.password = text(entry.at("password"));
            account.userId = entry.at("user_id").get<qint64>();
            account.uuid = text(entry.at("uuid"));
            account.subscribeToken = text(entry.at("subscribe_token"));
            account.anonymous = entry.at("anonymous").get<bool>();
            account.migrateRequired = entry.at("migrate_required").get<bool>();
            account.deviceLimit = entry.at("device_limit").get<int>();
            for (const FakeJson& device : entry.at("devices")) account.devices.append(device);
            account.subscribed = entry.at("subscribed").get<bool>();
            // Memories written before balances, options, plans or logs were
            // kept have none of them; a demo account without its plan gets
            // its showcase plan again.
            if (entry.contains("balance")) account.balance = entry.at("balance").get<qint64>();
            if (entry.contains("commission")) account.commission = entry.at("commission").get<qint64>();
            if (entry.contains("totp_code")) account.totpCode = text(entry.at("totp_code"));
            if (entry.contains("totp_secret")) account.totpSecret = text(entry.at("totp_secret"));
            if (entry.contains("auto_renewal")) account.autoRenewal = entry.at("auto_renewal").get<qint64>();
            if (entry.contains("remind_expire")) account.remindExpire = entry.at("remind_expire").get<qint64>();
            if (entry.contains("remind_traffic")) account.remindTraffic = entry.at("remind_traffic").get<qint64>();
            if (entry.contains("subscribe_url_ttl_minutes"))
                account.subscribeUrlTtlMinutes = entry.at("subscribe_url_ttl_minutes").get<qint64>();
            account.createdAt = wholeOrNull(entry, "created_at");
            // Null for an account that never signed in, and read back as no value.
            account.lastLoginAt = wholeOrNull(entry, "last_login_at");
            account.pendingTotpSecret = textOrNull(entry, "pending_totp_secret");
            if (entry.contains("promoter")) account.promoter = entry.at("promoter").get<bool>();
            account.promoterPlanId = wholeOrNull(entry, "promoter_plan_id");
            if (entry.contains("discount")) account.discount = entry.at("discount").get<qint64>();
            if (entry.contains("plan_benefit_discount"))
                account.planBenefitDiscount = entry.at("plan_benefit_discount").get<qint64>();
            if (entry.contains("plan_benefit_commission_rate"))
                account.planBenefitCommissionRate = entry.at("plan_benefit_commission_rate").get<qint64>();
            if (entry.contains("invite_build_enabled"))
                account.inviteBuildEnabled = entry.at("invite_build_enabled").get<bool>();
            // memory() writes null for a log that was never opened. Leaving it unset here lets
            // balanceLog() seed it at first use, from the balance just read.
            if (entry.contains("balance_log") && entry.at("balance_log").is_array())
                account.balanceLog = entry.at("balance_log");
            if (entry.contains("commission_log") && entry.at("commission_log").is_array())
                account.commissionLog = entry.at("commission_log");
            if (entry.contains("plan")) {
                account.plan = planOf(entry.at("plan"));
                // Keeps the functions that add demo accounts from overwriting the plan that was
                // just read.
                account.planKnown = true;
            }
            accounts.push_back(std::move(account));
        }
        // The first account answers the tokens the service never issued.
        if (accounts.empty()) return false;
        // Sessions come back with their tokens, so clients stay signed in over a restart, except
        // for those that the next block marks as ended.
        QHash<QString, Session> sessions;
        for (const auto& [token, session] : memory.at("sessions").items())
            sessions.insert(QString::fromStdString(token),
                            Session{text(session.at("email")), text(session.at("device_id"))});
        QHash<QString, Ended> ended;
        for (const auto& [token, entry] : memory.at("ended").items()) {
            Ended value{text(entry.at("code")), std::nullopt};
            if (entry.contains("terminal")) value.terminal = entry.at("terminal").get<bool>();
            ended.insert(QString::fromStdString(token), value);
        }
        QStringList issued;
        for (const FakeJson& token : memory.at("issued")) issued.append(text(token));
        // The counters are needed as well: starting them anew would give a later account the user
        // id of one already in the memory.
        const qint64 nextUserId = memory.at("next_user_id").get<qint64>();
        const int nextAnonymous = memory.at("next_anonymous").get<int>();
        const std::optional<qint64> started = wholeOrNull(memory, "started_at");

        // The reading that can throw is done; from here on the members are only assigned, so they
        // cannot end up half replaced.
        m_accounts = std::move(accounts);
        m_sessions = std::move(sessions);
        m_ended = std::move(ended);
        m_issued = std::move(issued);
        m_nextUserId = nextUserId;
        m_nextAnonymous = nextAnonymous;
        // A memory without its start (written before starts were kept)
        // starts the ends from now.
        if (started) {
            // With the mark set, a later setClock() keeps this start and the remembered ends stay
            // where they were.
            m_startedAt = started;
            m_startRemembered = true;
        }
        return true;
    } catch (const FakeJson::exception&) {
        // Reached for a missing key or a value of the wrong kind. The members still hold the
        // former state, so the service can go on with it.
        return false;
    }
}
