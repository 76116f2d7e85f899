#include "fake_invite_binding.h"

#include "fake_accounts.h"

FakeInviteBinding::FakeInviteBinding(FakeAccounts& accounts) : m_accounts(accounts) {}

std::optional<FakeAnswer> FakeInviteBinding::answer(const FakeRequest& request) {
    if (request.path == QLatin1StringView(kMatchPath)) {
        FakeJson data = FakeJson::object();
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
        return FakeAnswer::error(422, "APP_VALIDATION_FAILED", "invite_code (a text) is required");
    const QString code = QString::fromStdString(body["invite_code"].get<std::string>());
    const bool gift = m_giftCodes.contains(code);
    if (!gift && !m_validCodes.contains(code))
        return FakeAnswer::error(422, "INVITE_CODE_INVALID", QString::fromLatin1(kUnknownCodeMessage));
    if (m_bound.contains(email))
        return FakeAnswer::error(422, "INVITE_ALREADY_BOUND", QStringLiteral("This account already has an inviter"));
    m_bound.insert(email, code);
    return FakeAnswer::ok(FakeJson{{"bound", true}, {"gift", gift}});
}
