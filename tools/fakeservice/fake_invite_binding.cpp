/*
 * Binds an account to one invite code and answers the address match. answer() serves the match
 * before it looks at the session, so that path works signed out; a bind needs a live session and
 * goes on to bind() with the account's e-mail. m_bound, keyed by that e-mail, is what makes a
 * second bind fail and what memory() and remember() carry over.
 */
#include "fake_invite_binding.h"

#include "fake_accounts.h"

FakeInviteBinding::FakeInviteBinding(FakeAccounts& accounts) : m_accounts(accounts) {}

std::optional<FakeAnswer> FakeInviteBinding::answer(const FakeRequest& request) {
    if (request.path == QLatin1StringView(kMatchPath)) {
        FakeJson data = FakeJson::object();
        // Without a match code the reply is still a success, with an empty object as its data.
        if (m_matchCode) data["code"] = m_matchCode->toStdString();
        FakeAnswer answer = FakeAnswer::ok(std::move(data));
        answer.delay = m_matchDelay;
        return answer;
    }
    if (request.path != QLatin1StringView(kBindPath)) return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    return bind(m_accounts.accountOfToken(token).email, request.sealed ? request.opened : request.json());
}

FakeAnswer FakeInviteBinding::bind(const QString& email, const FakeJson& body) {
    if (!body.is_object() || body.size() != 1 || !body.contains("invite_code") || !body["invite_code"].is_string())
        return FakeAnswer::error(422, "APP_VALIDATION_FAILED",
                                 FakeText::required(QStringLiteral("invite_code"), "invite_code (a text) is required"));
    const QString code = QString::fromStdString(body["invite_code"].get<std::string>());
    // Gift codes are a set of their own: GIFT500 is accepted without being in m_validCodes.
    const bool gift = m_giftCodes.contains(code);
    if (!gift && !m_validCodes.contains(code))
        return FakeAnswer::error(422, "INVITE_CODE_INVALID",
                                 FakeText("邀请码不存在", "邀請碼不存在", kUnknownCodeMessage,
                                          "この招待コードは存在しません", "존재하지 않는 초대 코드입니다"));
    // Tested after the code, so a bound account that sends an unknown code hears that the code is
    // unknown. insert() below would replace an entry, so this test is what keeps the first
    // binding.
    if (m_bound.contains(email))
        return FakeAnswer::error(
            422, "INVITE_ALREADY_BOUND",
            FakeText("此账户已有邀请人", "此帳戶已有邀請人", kAlreadyBoundMessage,
                     "このアカウントにはすでに招待者がいます", "이 계정에는 이미 초대한 사람이 있습니다"));
    m_bound.insert(email, code);
    return FakeAnswer::ok(FakeJson{{"bound", true}, {"gift", gift}});
}

FakeJson FakeInviteBinding::memory() const {
    FakeJson bound = FakeJson::object();
    for (auto entry = m_bound.constBegin(); entry != m_bound.constEnd(); ++entry)
        bound[entry.key().toStdString()] = entry->toStdString();
    return {{"bound", std::move(bound)}};
}

bool FakeInviteBinding::remember(const FakeJson& memory) {
    try {
        // Filled aside and moved in at the end: a code that is not a string throws, and the
        // bindings held so far stay.
        QHash<QString, QString> bound;
        for (const auto& [email, code] : memory.at("bound").items())
            bound.insert(QString::fromStdString(email), QString::fromStdString(code.get<std::string>()));
        m_bound = std::move(bound);
        return true;
    } catch (const FakeJson::exception&) {
        return false;
    }
}
