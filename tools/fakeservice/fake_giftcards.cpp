/*
 * Turns a gift-card code into a change to an account and keeps track of which codes are spent. A
 * request passes from answer(), which checks the path, the session and the body, to redeem(),
 * which looks the code up, marks it used, changes the account through FakeAccounts, puts a card
 * into the shop's wallet and builds the reply. The list of codes and the set of redeemed texts are
 * separate, so a spent code stays in the list and is known by its text alone. memory() and
 * remember() carry both over.
 */
#include "fake_giftcards.h"

#include "fake_accounts.h"
#include "fake_json_fields.h"
#include "fake_shop.h"
#include "fake_units.h"

#include <QStringList>

#include <algorithm>

namespace {
using FakeJsonFields::str;
using FakeUnits::kDay;

FakeJson nameOf(const FakeGiftcards::Code& code) {
    return fakeDemoText(code.chineseName.isEmpty() ? code.name : code.chineseName, code.name);
}
}  // namespace

FakeGiftcards::FakeGiftcards(FakeAccounts& accounts, FakeShop& shop) : m_accounts(accounts), m_shop(shop) {}

// The reset card holds 0 because redeem() applies no amount for type 4.
QList<FakeGiftcards::Code> FakeGiftcards::defaultCodes() {
    return {
        {QStringLiteral("GIFTBALANCE1234"), 1, 1234, QStringLiteral("Balance ¥12.34"), false,
         QStringLiteral("余额 ¥12.34")},
        {QStringLiteral("GIFTDAYS30"), 2, 30, QStringLiteral("30 extra days"), false, QStringLiteral("延长 30 天")},
        {QStringLiteral("GIFTDATA50"), 3, 50, QStringLiteral("50 GB data"), false, QStringLiteral("50 GB 流量")},
        {QStringLiteral("GIFTRESET"), 4, 0, QStringLiteral("Data reset"), false, QStringLiteral("流量重置")},
        {QStringLiteral("GIFTPLAN7"), 5, 7, QStringLiteral("Pro for 7 days"), false, QStringLiteral("Pro 7 天")},
        {QStringLiteral("GIFTPLANFOREVER"), 5, 0, QStringLiteral("Pro for ever"), false, QStringLiteral("Pro 永久")},
        {QStringLiteral("GIFTINDATA"), 2, 30, QStringLiteral("30 days, told inside data"), true,
         QStringLiteral("30 天（在 data 中告知）")},
    };
}

QList<FakeGiftcards::Code> FakeGiftcards::unusedCodes() const {
    QList<Code> unused;
    for (const Code& code : m_codes)
        if (!m_redeemed.contains(code.code)) unused.append(code);
    return unused;
}

// The redeemed mark goes by text alone, so a spent code works again once added, even with another
// type or value. The old entry has to go, since redeem() takes the first match in the list; the
// move comes last because the lines before it still read `code`.
void FakeGiftcards::addCode(Code code) {
    m_redeemed.remove(code.code);
    m_codes.removeIf([&code](const Code& held) { return held.code == code.code; });
    m_codes.append(std::move(code));
}

// The session is checked before the body, so a refused session is told so even when the body is
// malformed. redeem() relies on that check, as it fetches the account by token without asking
// again.
std::optional<FakeAnswer> FakeGiftcards::answer(const FakeRequest& request) {
    if (request.path != QLatin1StringView(kRedeemPath)) return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    const FakeJson body = request.sealed ? request.opened : request.json();
    // One member and no more: {"giftcard": "GIFTDAYS30", "x": 1} has size 2 and gets the 422. The
    // string test keeps get<std::string>() below from throwing.
    if (!body.is_object() || body.size() != 1 || !body.contains("giftcard") || !body["giftcard"].is_string())
        return FakeAnswer::error(422, "APP_VALIDATION_FAILED",
                                 FakeText::exactly(QStringLiteral("{\"giftcard\": code}")));
    return redeem(token, QString::fromStdString(body["giftcard"].get<std::string>()), request.language());
}

FakeAnswer FakeGiftcards::redeem(const QString& token, const QString& text, FakeLanguage language) {
    // The match is exact, so "giftdays30" in small letters is an unknown code.
    const auto found =
        std::find_if(m_codes.begin(), m_codes.end(), [&text](const Code& code) { return code.code == text; });
    if (found == m_codes.end())
        return FakeAnswer::error(
            400, "APP_GIFTCARD_INVALID",
            FakeText("礼品卡码不存在", "禮品卡代碼不存在", "This gift card code does not exist",
                     "このギフトカードコードは存在しません", "존재하지 않는 기프트 카드 코드입니다"));
    if (m_redeemed.contains(text))
        return FakeAnswer::error(
            400, "APP_GIFTCARD_USED",
            FakeText("此礼品卡已被兑换", "此禮品卡已被兌換", "This gift card has already been redeemed",
                     "このギフトカードはすでに使用されています", "이미 사용한 기프트 카드입니다"));
    // Both refusals stand above this line, so a refused request neither spends a code nor touches
    // the account.
    m_redeemed.insert(text);
    const Code& code = *found;

    FakeAccounts::Account& account = m_accounts.accountOfToken(token);
    FakeAccounts::Account::Plan& plan = account.plan;
    // The plan a card gives: plan 3 of the catalogue, unused.
    const auto givePlan = [&] {
        account.subscribed = true;
        account.planKnown = true;
        // The plan is replaced, not extended: the days and traffic left on an old plan are
        // dropped.
        plan = FakeAccounts::Account::Plan{};
        for (const FakeJson& record : FakeShop::defaultPlans())
            if (record["id"] == 3) plan.adopt(record);
        plan.upload = 0;
        plan.download = 0;
        // Leaves the new plan with no time, so that a days card, which adds to the time left,
        // starts from 0.
        m_accounts.endIn(account, 0);
    };
    switch (code.type) {
        case 1:
            m_accounts.moveBalance(account, code.value, "giftcard", "giftcard", str(code.code), nameOf(code));
            break;
        case 2:
            // Days need a plan to extend, so an account without one first gets plan 3. With 10
            // days left a 30-day card gives 40; when the end has passed, the negative rest counts
            // as 0 and the card gives 30. A lifelong plan keeps its end, but the card is spent all
            // the same.
            if (!account.subscribed) givePlan();
            // The days are added to the end, or to now when it has passed.
            if (!plan.lifelong)
                m_accounts.endIn(account, std::max<qint64>(m_accounts.secondsLeft(account), 0) + code.value * kDay);
            break;
        // A value of 50 raises the allowance by 50 GiB and leaves the traffic already used as it
        // is.
        case 3:
            // An unlimited allowance (0) stays unlimited.
            if (plan.allowance > 0) plan.allowance += code.value * FakeAccounts::kGiB;
            break;
        case 4:
            plan.upload = 0;
            plan.download = 0;
            break;
        case 5:
            givePlan();
            // Has to follow givePlan(), which puts a fresh plan in place and would wipe the flag.
            plan.lifelong = code.value == 0;
            m_accounts.endIn(account, code.value * kDay);
            break;
        default:
            break;
    }

    FakeJson card = FakeJson::object();
    card["code"] = str(code.code);
    card["name"] = nameOf(code);
    card["type"] = code.type;
    card["value"] = code.type == 4 ? FakeJson() : FakeJson(code.value);
    // Null for a days card too, even when it has just given plan 3 to an account without a plan.
    card["plan_id"] = code.type == 5 ? FakeJson(3) : FakeJson();
    card["started_at"] = nullptr;
    card["ended_at"] = nullptr;
    card["state"] = "used";
    m_shop.wallet(account.email).giftcards.push_back(std::move(card));

    const FakeJson reward = {{"type", code.type}, {"value", code.value}};
    FakeJson answer = FakeJson::object();
    answer["message"] = str(FakeText("兑换成功", "兌換成功", "redeemed", "交換しました", "교환했습니다").in(language));
    // GIFTDAYS30 answers "type": 2, "value": 30 and "data": true; GIFTINDATA answers "data":
    // {"type": 2, "value": 30} with neither member outside it.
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

FakeJson FakeGiftcards::memory() const {
    FakeJson codes = FakeJson::array();
    for (const Code& code : m_codes)
        codes.push_back({{"code", str(code.code)},
                         {"type", code.type},
                         {"value", code.value},
                         {"name", str(code.name)},
                         {"chinese_name", str(code.chineseName)},
                         {"only_in_data", code.onlyInData}});
    FakeJson redeemed = FakeJson::array();
    // A QSet has no fixed order; sorting makes the same set come out the same way each time.
    QStringList sorted = m_redeemed.values();
    sorted.sort();
    for (const QString& code : sorted) redeemed.push_back(str(code));
    return {{"codes", std::move(codes)}, {"redeemed", std::move(redeemed)}};
}

bool FakeGiftcards::remember(const FakeJson& memory) {
    auto text = [](const FakeJson& value) { return QString::fromStdString(value.get<std::string>()); };
    try {
        // Both collections are built aside and moved in after the last read that can throw, so a
        // missing key or a wrong type half-way leaves the held codes alone. The braces fill Code
        // by position, which is why only_in_data comes before chinese_name.
        QList<Code> codes;
        for (const FakeJson& entry : memory.at("codes"))
            codes.append({text(entry.at("code")), entry.at("type").get<int>(), entry.at("value").get<qint64>(),
                          text(entry.at("name")), entry.at("only_in_data").get<bool>(),
                          text(entry.at("chinese_name"))});
        QSet<QString> redeemed;
        for (const FakeJson& code : memory.at("redeemed")) redeemed.insert(text(code));
        m_codes = std::move(codes);
        m_redeemed = std::move(redeemed);
        return true;
    } catch (const FakeJson::exception&) {
        return false;
    }
}
