#include "fake_accounts.h"

#include "fake_crypto.h"
#include "fake_totp.h"

#include <QDateTime>

namespace {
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
const QString kBearer = QStringLiteral("Bearer ");

constexpr qint64 kDay = 86'400;
constexpr qint64 kGiB = FakeAccounts::kGiB;

std::optional<QString> textOf(const FakeJson& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
    return QString::fromStdString(body[key].get<std::string>());
}

std::string str(const QString& text) {
    return text.toStdString();
}

QString randomHex(int bytes) {
    return QString::fromLatin1(FakeCrypto::randomBytes(bytes).toHex());
}

QString randomDigits(int count) {
    const QByteArray bytes = FakeCrypto::randomBytes(count);
    QString digits;
    for (const char byte : bytes) digits += QChar(u'0' + static_cast<unsigned char>(byte) % 10);
    return digits;
}

FakeAnswer invalid(const QString& message) {
    return FakeAnswer::error(422, "APP_VALIDATION_FAILED", message);
}

FakeAnswer refused(const QString& code, const QString& message) {
    return FakeAnswer::error(400, code, message);
}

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
    demo.userId = 42;
    demo.uuid = QStringLiteral("5c7e2a2e-4f1d-4a53-9a0e-2f0d3f1b8c11");
    // The demo account's exported link expires; the others' do not.
    demo.subscribeUrlTtlMinutes = 30;
    demo.balance = 1250;
    demo.commission = 300;
    demo.inviteBuildEnabled = true;
    // Other devices signed in to the demo account; the client's own joins
    // them when it signs in.
    const qint64 seen = now();
    demo.devices = {
        FakeJson{{"device_id", "ios-7f3a9c21d4e8"}, {"device_name", "Nora's iPhone"}, {"platform", "ios"},
                 {"app_version", "1.4.0"}, {"os_version", "iOS 17.4"}, {"country", "DE"},
                 {"last_seen_at", seen - 3 * 3600}, {"last_ip", "198.51.100.40"}, {"created_at", seen - 40 * kDay}},
        FakeJson{{"device_id", "win-0b5d2e77a190"}, {"platform", "windows"}, {"app_version", "1.3.9"},
                 {"os_version", "Windows 11 23H2"}, {"country", "NL"}, {"last_seen_at", seen - 9 * kDay},
                 {"last_ip", "203.0.113.9"}, {"created_at", seen - 90 * kDay}},
        FakeJson{{"device_id", "a9c4e1f07b"}, {"last_seen_at", seen - 20 * 60}},
    };
}

qint64 FakeAccounts::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

FakeAccounts::Account& FakeAccounts::addAccount(const QString& email, const QString& password) {
    if (Account* existing = account(email)) return *existing;
    Account created;
    created.email = email;
    created.password = password;
    created.userId = m_nextUserId++;
    created.uuid = randomHex(16);
    created.subscribeToken = randomHex(16);
    created.subscribed = true;
    m_accounts.push_back(std::move(created));
    return m_accounts.back();
}

QList<FakeAccounts::CardStateAccount> FakeAccounts::addCardStateAccounts() {
    struct Row {
        const char* email;
        const char* state;
        Account::Plan plan;
        bool subscribed = true;
    };
    using Plan = Account::Plan;
    const Row rows[] = {
        {"plan-60@veskvpn.example", "60 % of the traffic left",
         Plan{QStringLiteral("Pro 100 GB"), 30 * kDay, 100 * kGiB, 8 * kGiB, 32 * kGiB, 1, 12}},
        {"plan-low@veskvpn.example", "8 % of the traffic left",
         Plan{QStringLiteral("Lite 50 GB"), 20 * kDay, 50 * kGiB, 6 * kGiB, 40 * kGiB, 1, 5}},
        {"plan-depleted@veskvpn.example", "traffic used up, 2 days left",
         Plan{QStringLiteral("Lite 50 GB"), 2 * kDay, 50 * kGiB, 10 * kGiB, 40 * kGiB, 1, 0}},
        {"plan-2days@veskvpn.example", "2 days left",
         Plan{QStringLiteral("Pro 100 GB"), 2 * kDay - 3600, 100 * kGiB, 5 * kGiB, 25 * kGiB, 1, 2}},
        {"plan-hours@veskvpn.example", "under a day left",
         Plan{QStringLiteral("Pro 100 GB"), 5 * 3600 + 25 * 60, 100 * kGiB, 2 * kGiB, 18 * kGiB, 1, 1}},
        {"plan-expired@veskvpn.example", "ended, renewable",
         Plan{QStringLiteral("Pro 100 GB"), -3 * kDay, 100 * kGiB, 4 * kGiB, 20 * kGiB, 1, 12}},
        {"plan-final@veskvpn.example", "ended, not renewable",
         Plan{QStringLiteral("Spring trial 7 days"), -5 * kDay, 20 * kGiB, 1 * kGiB, 3 * kGiB, 0, std::nullopt}},
        {"plan-unlimited@veskvpn.example", "unlimited traffic",
         Plan{QStringLiteral("Unlimited yearly"), 200 * kDay, 0, 30 * kGiB, 270 * kGiB, 1, std::nullopt}},
        {"plan-none@veskvpn.example", "no plan", Plan{}, false},
    };
    QList<CardStateAccount> made;
    for (const Row& row : rows) {
        Account& account = addAccount(QString::fromLatin1(row.email), randomHex(8));
        account.plan = row.plan;
        account.subscribed = row.subscribed;
        // The used-up plan offers every way out of the traffic-depleted sheet.
        if (QLatin1String(row.email) == QLatin1String("plan-depleted@veskvpn.example")) {
            account.plan.renewOrderEventId = 1;
            account.plan.allowNewPeriod = 1;
        }
        made.append({account.email, account.password, QString::fromLatin1(row.state)});
    }
    return made;
}

QList<FakeAccounts::CardStateAccount> FakeAccounts::addPlanDemoAccounts() {
    QList<CardStateAccount> made;
    Account& partner = addAccount(QStringLiteral("partner@veskvpn.example"), randomHex(8));
    partner.promoter = true;
    partner.promoterPlanId = 11;
    partner.planBenefitDiscount = 20;
    partner.planBenefitCommissionRate = 30;
    made.append({partner.email, partner.password, QStringLiteral("partner of plan 11, 20 % off, 30 % commission")});
    Account& discount = addAccount(QStringLiteral("discount@veskvpn.example"), randomHex(8));
    discount.discount = 10;
    made.append({discount.email, discount.password, QStringLiteral("personal discount 10 %")});
    Account& delisted = addAccount(QStringLiteral("delisted@veskvpn.example"), randomHex(8));
    delisted.plan.id = 2;
    delisted.plan.name = QStringLiteral("Classic 60 GB");
    delisted.plan.allowance = 60 * kGiB;
    made.append({delisted.email, delisted.password, QStringLiteral("plan 2, no longer on sale")});
    return made;
}

QList<FakeAccounts::CardStateAccount> FakeAccounts::addActivityDemoAccounts() {
    QList<CardStateAccount> made;
    Account& lifelong = addAccount(QStringLiteral("lifelong@veskvpn.example"), randomHex(8));
    lifelong.plan.lifelong = true;
    made.append({lifelong.email, lifelong.password, QStringLiteral("plan that never ends")});
    Account& ended = addAccount(QStringLiteral("just-ended@veskvpn.example"), randomHex(8));
    ended.plan.expiresIn = -1;
    made.append({ended.email, ended.password, QStringLiteral("subscription ended a second ago")});
    return made;
}

FakeAccounts::Account* FakeAccounts::account(const QString& email) {
    for (Account& candidate : m_accounts)
        if (candidate.email == email) return &candidate;
    return nullptr;
}

std::optional<QString> FakeAccounts::emailCode(const QString& email) const {
    const auto found = m_emailCodes.constFind(email);
    if (found == m_emailCodes.constEnd()) return std::nullopt;
    return *found;
}

void FakeAccounts::endSession(const QString& token, const QString& code, std::optional<bool> terminal) {
    m_ended.insert(token, Ended{code, terminal});
}

void FakeAccounts::endAllSessions(const QString& code, std::optional<bool> terminal) {
    for (const QString& token : m_issued) endSession(token, code, terminal);
}

bool FakeAccounts::isSessionActive(const QString& token) const {
    return m_sessions.contains(token) && !m_ended.contains(token);
}

std::optional<FakeAnswer> FakeAccounts::answer(const FakeRequest& request) {
    const QString& path = request.path;
    const FakeJson body = request.sealed ? request.opened : request.json();
    const QString token = QString::fromUtf8(request.header("Authorization"));
    if (path == kSendEmailCodePath) return sendEmailCode(body);
    if (path == kForgetPath) return resetPassword(body);
    if (path == kAnonymousPath) return registerAnonymously(body, deviceIdOf(request));
    if (path == kRegisterPath) return registerAccount(body, deviceIdOf(request));
    if (path == kLoginPath) return login(body, deviceIdOf(request));
    if (path == kDeviceKickPath) return kickDevice(body, token);
    if (std::optional<FakeAnswer> changed = changeAccount(path, token, body)) return changed;
    if (path != kUserInfoPath && path != kSubscribePath && path != kStatPath && path != kDeviceLogoutPath &&
        path != kSubscribeUrlPath && path != QLatin1StringView(kNewPeriodPath) && path != kDeviceListPath &&
        path != kTvReportPath)
        return std::nullopt;

    if (std::optional<FakeAnswer> refusing = refusal(token)) return refusing;
    // A paired TV: "tv_id" and "channel" are needed, the rest is optional.
    if (path == kTvReportPath)
        return textOf(body, "tv_id") && textOf(body, "channel") ? FakeAnswer::ok(true)
                                                                : invalid("tv_id and channel are required");
    if (path == kDeviceLogoutPath) return logoutDevice(token);
    if (path == QLatin1StringView(kNewPeriodPath)) return startNewPeriod(accountOfToken(token), body);
    const Account& owner = accountOfToken(token);
    if (path == kDeviceListPath) {
        FakeJson devices = FakeJson::array();
        for (const FakeJson& device : owner.devices) devices.push_back(device);
        return FakeAnswer::ok(devices);
    }
    if (path == kUserInfoPath) return FakeAnswer::ok(userInfo(owner));
    if (path == kSubscribePath) return FakeAnswer::ok(subscription(owner));
    if (path == kSubscribeUrlPath) return FakeAnswer::ok(subscribeUrl(owner));
    // Traffic statistics of the last days: today's upload and download in
    // MiB and the days with traffic.
    return FakeAnswer::ok(owner.subscribed ? FakeJson{184, 2210, 6} : FakeJson{0, 0, 0});
}

std::optional<FakeAnswer> FakeAccounts::refusal(const QString& token) const {
    if (token.isEmpty()) return FakeAnswer::error(401, "APP_AUTH_MISSING_TOKEN", "missing token");
    const auto ended = m_ended.constFind(token);
    if (ended == m_ended.constEnd()) return std::nullopt;
    FakeAnswer answer = FakeAnswer::error(401, ended->code, "session ended: " + ended->code);
    answer.terminal = ended->terminal;
    return answer;
}

FakeAccounts::Account& FakeAccounts::accountOfToken(const QString& token) {
    const auto session = m_sessions.constFind(token);
    if (session != m_sessions.constEnd())
        if (Account* owner = account(session->email)) return *owner;
    return m_accounts.front();
}

FakeAnswer FakeAccounts::signIn(Account& account, const QString& deviceId, bool withCredentials) {
    const QString token = "sess_" + randomHex(16);
    m_sessions.insert(token, Session{account.email, deviceId});
    m_issued.append(token);
    bool known = false;
    for (const FakeJson& device : account.devices) known = known || device["device_id"] == str(deviceId);
    if (!known) account.devices.append(deviceRecord(deviceId));

    FakeJson data = FakeJson::object();
    if (withCredentials) {
        data["email"] = str(account.email);
        data["password"] = str(account.password);
    }
    data["token"] = str("sub_" + randomHex(12));
    data["auth_data"] = str(token);
    data["is_admin"] = 0;
    data["user_id"] = account.userId;
    return FakeAnswer::ok(data);
}

FakeAnswer FakeAccounts::sendEmailCode(const FakeJson& body) {
    const std::optional<QString> email = textOf(body, "email");
    if (!email || email->isEmpty() || !body.contains("isforget") || !body["isforget"].is_boolean())
        return invalid("email and isforget are required");
    const bool forget = body["isforget"].get<bool>();
    if (forget && !account(*email)) return refused("APP_EMAIL_NOT_FOUND", "no account uses this e-mail");
    if (!forget && account(*email)) return refused("APP_EMAIL_TAKEN", "this e-mail is already registered");
    const QString code = randomDigits(6);
    m_emailCodes.insert(*email, code);
    if (m_codeListener) m_codeListener(*email, code);
    return FakeAnswer::ok(true);
}

FakeAnswer FakeAccounts::resetPassword(const FakeJson& body) {
    const std::optional<QString> email = textOf(body, "email");
    const std::optional<QString> password = textOf(body, "password");
    const std::optional<QString> code = textOf(body, "email_code");
    if (!email || !password || !code || password->size() < 8)
        return invalid("email, password (8 or more characters) and email_code are required");
    Account* owner = account(*email);
    if (!owner) return refused("APP_EMAIL_NOT_FOUND", "no account uses this e-mail");
    if (emailCode(*email) != code) return refused("APP_EMAIL_CODE_INVALID", "the e-mail code is wrong");
    owner->password = *password;
    m_emailCodes.remove(*email);
    return FakeAnswer::ok(true);
}

FakeAnswer FakeAccounts::registerAnonymously(const FakeJson& body, const QString& deviceId) {
    if (!body.is_object()) return invalid("a JSON object is required");
    const QString email = QStringLiteral("guest%1.%2@veskvpn.example").arg(m_nextAnonymous++).arg(randomHex(3));
    Account& created = addAccount(email, randomHex(6));
    created.anonymous = true;
    created.subscribed = false;
    return signIn(created, deviceId, true);
}

FakeAnswer FakeAccounts::registerAccount(const FakeJson& body, const QString& deviceId) {
    const std::optional<QString> email = textOf(body, "email");
    const std::optional<QString> password = textOf(body, "password");
    if (!email || email->isEmpty() || !email->contains(u'@') || !password || password->size() < 8)
        return invalid("a valid email and a password of 8 or more characters are required");
    if (account(*email)) return refused("APP_EMAIL_TAKEN", "this e-mail is already registered");
    if (m_emailVerifyRequired && emailCode(*email) != textOf(body, "email_code"))
        return refused("APP_EMAIL_CODE_INVALID", "the e-mail code is wrong");
    m_emailCodes.remove(*email);
    Account& created = addAccount(*email, *password);
    created.subscribed = false;
    return signIn(created, deviceId);
}

FakeAnswer FakeAccounts::login(const FakeJson& body, const QString& deviceId) {
    const std::optional<QString> email = textOf(body, "email");
    const std::optional<QString> password = textOf(body, "password");
    if (!email || !password) return invalid("email and password are required");
    Account* owner = account(*email);
    if (!owner || owner->password != *password)
        return refused("APP_AUTH_FAILED", "the e-mail or the password is wrong");
    const bool consent = body.contains("confirm_migrate") && body["confirm_migrate"] == true;
    if (owner->migrateRequired && !consent)
        return refused("APP_MIGRATE_REQUIRED", "this account moves to the new service; confirm to continue");
    // The consent moves the account, whatever the rest of this login meets.
    if (consent) owner->migrateRequired = false;
    if (twoFactorOn(*owner)) {
        const std::optional<QString> code = textOf(body, "totp_code");
        if (!code) return refused("APP_TOTP_REQUIRED", "enter the code of your authenticator");
        if (!twoFactorCodeMatches(*owner, *code)) return refused("APP_TOTP_INVALID", "the two-factor code is wrong");
    }
    bool known = false;
    for (const FakeJson& device : owner->devices) known = known || device["device_id"] == str(deviceId);
    if (owner->deviceLimit > 0 && !known && owner->devices.size() >= owner->deviceLimit) {
        FakeAnswer limit = refused("APP_DEVICE_LIMIT_REACHED", "this account is signed in on too many devices");
        FakeJson devices = FakeJson::array();
        for (const FakeJson& device : owner->devices) devices.push_back(device);
        const QString managementToken = "mgmt_" + randomHex(16);
        m_managementTokens.insert(managementToken, owner->email);
        limit.data = FakeJson{{"limit", owner->deviceLimit},
                              {"management_token", str(managementToken)},
                              {"expires_in", 300},
                              {"devices", devices}};
        return limit;
    }
    return signIn(*owner, deviceId);
}

FakeAnswer FakeAccounts::kickDevice(const FakeJson& body, const QString& authorization) {
    Account* owner = nullptr;
    if (authorization.startsWith(kBearer)) {
        // A management token of a refused login: good for one removal.
        const QString email = m_managementTokens.take(authorization.mid(kBearer.size()));
        owner = email.isEmpty() ? nullptr : account(email);
        if (!owner) return FakeAnswer::error(401, "APP_AUTH_INVALID_TOKEN", "unknown management token");
    } else {
        if (std::optional<FakeAnswer> refusing = refusal(authorization)) return *refusing;
        owner = &accountOfToken(authorization);
    }
    const std::optional<QString> deviceId = textOf(body, "device_id");
    if (!deviceId || deviceId->isEmpty()) return invalid("device_id is required");
    const std::string wanted = str(*deviceId);
    const qsizetype removed =
        owner->devices.removeIf([&wanted](const FakeJson& device) { return device["device_id"] == wanted; });
    if (removed == 0) return refused("APP_DEVICE_NOT_FOUND", "no such device on this account");
    // The removed device's sessions end with it.
    for (auto session = m_sessions.constBegin(); session != m_sessions.constEnd(); ++session)
        if (session->email == owner->email && session->deviceId == *deviceId)
            endSession(session.key(), QStringLiteral("APP_DEV_STATUS_KICKED"));
    m_kicked.append(*deviceId);
    return FakeAnswer::ok(true);
}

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
    return FakeJson{{"device_id", str(deviceId)}, {"device_name", "studio-desk"}, {"platform", "macos"},
                    {"app_version", "1.4.2"},     {"os_version", "macOS 14.4.1"}, {"country", "DE"},
                    {"last_seen_at", now()},      {"last_ip", "198.51.100.23"},   {"created_at", now() - 12 * kDay}};
}

FakeJson FakeAccounts::userInfo(const Account& account) const {
    const bool demo = account.email == QLatin1String(kDemoEmail);
    FakeJson info = FakeJson::object();
    info["email"] = str(account.email);
    info["uuid"] = str(account.uuid);
    info["balance"] = account.balance;
    info["commission_balance"] = account.commission;
    info["created_at"] = demo ? 1706745600 : now();
    info["last_login_at"] = demo ? 1741350309 : now();
    const bool ends = account.subscribed && !account.plan.lifelong;
    info["expired_at"] = ends ? FakeJson(demo ? 1767225600 : now() + account.plan.expiresIn) : FakeJson();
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

FakeJson FakeAccounts::subscription(const Account& account) const {
    FakeJson data = FakeJson::object();
    const std::string uuid = str(account.uuid);
    if (account.subscribed) {
        const Account::Plan& plan = account.plan;
        data["plan_id"] = plan.id;
        data["expired_at"] = plan.lifelong ? FakeJson() : FakeJson(now() + plan.expiresIn);
        data["u"] = plan.upload;
        data["d"] = plan.download;
        data["transfer_enable"] = plan.allowance;
        data["plan"] = FakeJson{{"id", plan.id},
                                {"name", str(plan.name)},
                                {"transfer_enable", plan.allowance / kGiB},
                                {"month_price", 1800},
                                {"quarter_price", 4800},
                                {"year_price", 16800},
                                {"reset_price", plan.resetPrice ? FakeJson(*plan.resetPrice) : FakeJson()},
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
    data["allow_new_period"] = account.subscribed ? account.plan.allowNewPeriod : 0;
    data["renew_order_event_id"] = account.subscribed ? account.plan.renewOrderEventId : 0;
    data["nodes_version"] = "nv-20250307-1";
    data["token"] = str(account.subscribeToken);
    data["email"] = str(account.email);
    data["uuid"] = uuid;
    data["subscribe_url"] = "https://sub.veskvpn.example/s/" + uuid;
    return data;
}

FakeAnswer FakeAccounts::startNewPeriod(Account& account, const FakeJson& body) {
    // The sealed form of no body is the empty object.
    if (!body.is_null() && body != FakeJson::object())
        return FakeAnswer::error(422, "APP_VALIDATION_FAILED", "newPeriod takes no body");
    if (newPeriod.failNext > 0) {
        --newPeriod.failNext;
        return FakeAnswer::error(newPeriod.errorStatus, "APP_INTERNAL", "The new period could not start, try again");
    }
    if (newPeriod.answerFalse) return FakeAnswer::ok(false);
    Account::Plan& plan = account.plan;
    if (!account.subscribed || plan.allowNewPeriod != 1 || plan.lifelong || !plan.resetPeriod)
        return FakeAnswer::error(400, "APP_NEW_PERIOD_UNAVAILABLE", "A new period is not available for this plan");
    const qint64 period = *plan.resetPeriod == 1 ? 30 : *plan.resetPeriod == 12 ? 365 : *plan.resetPeriod;
    if (plan.expiresIn / kDay <= period + 1)
        return FakeAnswer::error(400, "APP_NEW_PERIOD_TOO_LATE", "Not enough time left for a new period");
    plan.expiresIn -= period * kDay;
    plan.upload = 0;
    plan.download = 0;
    return FakeAnswer::ok(true);
}

bool FakeAccounts::twoFactorCodeMatches(const Account& account, const QString& code) const {
    if (account.totpSecret) return FakeTotp::verify(*account.totpSecret, code, now());
    return account.totpCode && *account.totpCode == code;
}

std::optional<FakeAnswer> FakeAccounts::changeAccount(const QString& path, const QString& token, const FakeJson& body) {
    if (path != kChangePasswordPath && path != kUpdatePath && path != kResetSubscribeTokenPath &&
        path != kDeleteAccountPath && path != kTotpSetupPath && path != kTotpConfirmPath && path != kTotpDisablePath)
        return std::nullopt;
    if (std::optional<FakeAnswer> refusing = refusal(token)) return refusing;
    if (path == kDeleteAccountPath) return deleteAccount(token, body);
    Account& owner = accountOfToken(token);
    if (path == kChangePasswordPath) {
        const std::optional<QString> oldPassword = textOf(body, "old_password");
        const std::optional<QString> newPassword = textOf(body, "new_password");
        if (!oldPassword || !newPassword || newPassword->size() < 8 || newPassword->size() > 128)
            return invalid("old_password and new_password (8 to 128 characters) are required");
        if (*oldPassword != owner.password) return refused("APP_PASSWORD_WRONG", "the current password is wrong");
        owner.password = *newPassword;
        return FakeAnswer::ok(true);
    }
    if (path == kUpdatePath) {
        if (!body.is_object() || body.empty()) return invalid("at least one option is required");
        const std::pair<const char*, qint64 Account::*> options[] = {{"auto_renewal", &Account::autoRenewal},
                                                                     {"remind_expire", &Account::remindExpire},
                                                                     {"remind_traffic", &Account::remindTraffic}};
        for (const auto& [key, member] : options)
            if (body.contains(key) && !body[key].is_number_integer()) return invalid(QStringLiteral("%1 must be an integer").arg(QLatin1String(key)));
        for (const auto& [key, member] : options)
            if (body.contains(key)) owner.*member = body[key].get<qint64>();
        return FakeAnswer::ok(true);
    }
    if (path == kResetSubscribeTokenPath) {
        owner.subscribeToken = randomHex(16);
        return FakeAnswer::ok(str("https://sub.veskvpn.example/api/v1/client/subscribe?token=" + owner.subscribeToken));
    }
    if (path == kTotpSetupPath) {
        if (twoFactorOn(owner)) return refused("APP_TOTP_ALREADY_ENABLED", "two-factor authentication is already on");
        owner.pendingTotpSecret = FakeTotp::newSecret();
        return FakeAnswer::ok(
            FakeJson{{"secret", str(*owner.pendingTotpSecret)},
                     {"otpauth_url", str(FakeTotp::otpauthUrl(QStringLiteral("VeskVPN"), owner.email,
                                                              *owner.pendingTotpSecret))}});
    }
    if (path == kTotpConfirmPath) {
        const std::optional<QString> code = textOf(body, "totp_code");
        if (!code) return invalid("totp_code is required");
        if (!owner.pendingTotpSecret) return refused("APP_TOTP_NOT_SET_UP", "start the two-factor setup first");
        if (!FakeTotp::verify(*owner.pendingTotpSecret, *code, now()))
            return refused("APP_TOTP_INVALID", "the two-factor code is wrong");
        owner.totpSecret = owner.pendingTotpSecret;
        owner.pendingTotpSecret.reset();
        owner.totpCode.reset();
        return FakeAnswer::ok(true);
    }
    // The two-factor disable: a current code or the account password.
    if (!twoFactorOn(owner)) return refused("APP_TOTP_NOT_ENABLED", "two-factor authentication is off");
    const std::optional<QString> code = textOf(body, "totp_code");
    const std::optional<QString> password = textOf(body, "password");
    if (!code && !password) return invalid("totp_code or password is required");
    if (code && !twoFactorCodeMatches(owner, *code)) return refused("APP_TOTP_INVALID", "the two-factor code is wrong");
    if (!code && *password != owner.password) return refused("APP_PASSWORD_WRONG", "the password is wrong");
    owner.totpSecret.reset();
    owner.totpCode.reset();
    return FakeAnswer::ok(true);
}

FakeAnswer FakeAccounts::deleteAccount(const QString& token, const FakeJson& body) {
    const std::optional<QString> password = textOf(body, "password");
    if (!password) return invalid("password is required");
    Account& owner = accountOfToken(token);
    if (*password != owner.password) return refused("APP_PASSWORD_WRONG", "the password is wrong");
    // The first account answers tokens the service never issued; it stays.
    if (&owner == &m_accounts.front()) return refused("APP_ACCOUNT_LOCKED", "this account cannot be deleted");
    const QString email = owner.email;
    for (auto session = m_sessions.constBegin(); session != m_sessions.constEnd(); ++session)
        if (session->email == email) endSession(session.key(), QStringLiteral("APP_AUTH_INVALID_TOKEN"));
    for (auto at = m_accounts.begin(); at != m_accounts.end(); ++at) {
        if (at->email == email) {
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
    data["ttl_minutes"] = account.subscribeUrlTtlMinutes;
    return data;
}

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
                          {"remind_traffic", account.remindTraffic}};
        if (account.totpCode) entry["totp_code"] = str(*account.totpCode);
        if (account.totpSecret) entry["totp_secret"] = str(*account.totpSecret);
        accounts.push_back(std::move(entry));
    }
    FakeJson sessions = FakeJson::object();
    for (auto session = m_sessions.constBegin(); session != m_sessions.constEnd(); ++session)
        sessions[str(session.key())] = {{"email", str(session->email)}, {"device_id", str(session->deviceId)}};
    FakeJson ended = FakeJson::object();
    for (auto entry = m_ended.constBegin(); entry != m_ended.constEnd(); ++entry) {
        FakeJson value = {{"code", str(entry->code)}};
        if (entry->terminal) value["terminal"] = *entry->terminal;
        ended[str(entry.key())] = std::move(value);
    }
    FakeJson issued = FakeJson::array();
    for (const QString& token : m_issued) issued.push_back(str(token));
    return {{"accounts", std::move(accounts)}, {"sessions", std::move(sessions)}, {"ended", std::move(ended)},
            {"issued", std::move(issued)},     {"next_user_id", m_nextUserId},    {"next_anonymous", m_nextAnonymous}};
}

bool FakeAccounts::remember(const FakeJson& memory) {
    auto text = [](const FakeJson& value) { return QString::fromStdString(value.get<std::string>()); };
    try {
        std::deque<Account> accounts;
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
            // Memories written before balances were kept have none.
            if (entry.contains("balance")) account.balance = entry.at("balance").get<qint64>();
            if (entry.contains("commission")) account.commission = entry.at("commission").get<qint64>();
            if (entry.contains("totp_code")) account.totpCode = text(entry.at("totp_code"));
            if (entry.contains("totp_secret")) account.totpSecret = text(entry.at("totp_secret"));
            // Memories written before the options were kept have none.
            if (entry.contains("auto_renewal")) account.autoRenewal = entry.at("auto_renewal").get<qint64>();
            if (entry.contains("remind_expire")) account.remindExpire = entry.at("remind_expire").get<qint64>();
            if (entry.contains("remind_traffic")) account.remindTraffic = entry.at("remind_traffic").get<qint64>();
            if (entry.contains("subscribe_url_ttl_minutes"))
                account.subscribeUrlTtlMinutes = entry.at("subscribe_url_ttl_minutes").get<qint64>();
            accounts.push_back(std::move(account));
        }
        // The first account answers the tokens the service never issued.
        if (accounts.empty()) return false;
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
        const qint64 nextUserId = memory.at("next_user_id").get<qint64>();
        const int nextAnonymous = memory.at("next_anonymous").get<int>();

        m_accounts = std::move(accounts);
        m_sessions = std::move(sessions);
        m_ended = std::move(ended);
        m_issued = std::move(issued);
        m_nextUserId = nextUserId;
        m_nextAnonymous = nextAnonymous;
        return true;
    } catch (const FakeJson::exception&) {
        return false;
    }
}
