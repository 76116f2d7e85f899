#include "fake_giftcards.h"

#include "fake_accounts.h"
#include "fake_shop.h"

#include <algorithm>

namespace {
constexpr qint64 kDay = 86'400;

std::string str(const QString& text) {
    return text.toStdString();
}
}  // namespace

FakeGiftcards::FakeGiftcards(FakeAccounts& accounts, FakeShop& shop) : m_accounts(accounts), m_shop(shop) {}

QList<FakeGiftcards::Code> FakeGiftcards::defaultCodes() {
    return {
        {QStringLiteral("GIFTBALANCE1234"), 1, 1234, QStringLiteral("Balance ¥12.34")},
        {QStringLiteral("GIFTDAYS30"), 2, 30, QStringLiteral("30 extra days")},
        {QStringLiteral("GIFTDATA50"), 3, 50, QStringLiteral("50 GB data")},
        {QStringLiteral("GIFTRESET"), 4, 0, QStringLiteral("Data reset")},
        {QStringLiteral("GIFTPLAN7"), 5, 7, QStringLiteral("Pro for 7 days")},
        {QStringLiteral("GIFTPLANFOREVER"), 5, 0, QStringLiteral("Pro for ever")},
        {QStringLiteral("GIFTINDATA"), 2, 30, QStringLiteral("30 days, told inside data"), true},
    };
}

QList<FakeGiftcards::Code> FakeGiftcards::unusedCodes() const {
    QList<Code> unused;
    for (const Code& code : m_codes)
        if (!m_redeemed.contains(code.code)) unused.append(code);
    return unused;
}

void FakeGiftcards::addCode(Code code) {
    m_redeemed.remove(code.code);
    m_codes.removeIf([&code](const Code& held) { return held.code == code.code; });
    m_codes.append(std::move(code));
}

std::optional<FakeAnswer> FakeGiftcards::answer(const FakeRequest& request) {
    if (request.path != QLatin1StringView(kRedeemPath)) return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    const FakeJson body = request.sealed ? request.opened : request.json();
    if (!body.is_object() || body.size() != 1 || !body.contains("giftcard") || !body["giftcard"].is_string())
        return FakeAnswer::error(422, "APP_VALIDATION_FAILED", "exactly {\"giftcard\": code} is required");
    return redeem(token, QString::fromStdString(body["giftcard"].get<std::string>()));
}

FakeAnswer FakeGiftcards::redeem(const QString& token, const QString& text) {
    const auto found =
        std::find_if(m_codes.begin(), m_codes.end(), [&text](const Code& code) { return code.code == text; });
    if (found == m_codes.end())
        return FakeAnswer::error(400, "APP_GIFTCARD_INVALID", "This gift card code does not exist");
    if (m_redeemed.contains(text))
        return FakeAnswer::error(400, "APP_GIFTCARD_USED", "This gift card has already been redeemed");
    m_redeemed.insert(text);
    const Code& code = *found;

    FakeAccounts::Account& account = m_accounts.accountOfToken(token);
    FakeAccounts::Account::Plan& plan = account.plan;
    switch (code.type) {
        case 1:
            account.balance += code.value;
            break;
        case 2:
            if (!account.subscribed) {
                account.subscribed = true;
                plan = FakeAccounts::Account::Plan{};
                plan.expiresIn = 0;
            }
            if (!plan.lifelong) plan.expiresIn = std::max<qint64>(plan.expiresIn, 0) + code.value * kDay;
            break;
        case 3:
            // An unlimited allowance (0) stays unlimited.
            if (plan.allowance > 0) plan.allowance += code.value * FakeAccounts::kGiB;
            break;
        case 4:
            plan.upload = 0;
            plan.download = 0;
            break;
        case 5:
            account.subscribed = true;
            plan = FakeAccounts::Account::Plan{};
            plan.upload = 0;
            plan.download = 0;
            plan.lifelong = code.value == 0;
            plan.expiresIn = code.value * kDay;
            break;
        default:
            break;
    }

    FakeJson card = FakeJson::object();
    card["code"] = str(code.code);
    card["name"] = str(code.name);
    card["type"] = code.type;
    card["value"] = code.type == 4 ? FakeJson() : FakeJson(code.value);
    card["plan_id"] = code.type == 5 ? FakeJson(3) : FakeJson();
    card["started_at"] = nullptr;
    card["ended_at"] = nullptr;
    card["state"] = "used";
    m_shop.wallet(account.email).giftcards.push_back(std::move(card));

    const FakeJson reward = {{"type", code.type}, {"value", code.value}};
    FakeJson answer = FakeJson::object();
    answer["message"] = "redeemed";
    if (code.onlyInData) {
        answer["data"] = reward;
    } else {
        answer["type"] = code.type;
        answer["value"] = code.value;
        answer["data"] = true;
    }
    const std::string bytes = answer.dump();
    return FakeAnswer::raw(200, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), "application/json");
}
