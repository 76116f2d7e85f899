#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

class FakeAccounts;

// The late invite bind and the address match.
// "/api/v1/app/invite/bind" {"invite_code"} (signed in): a known code answers
// {"bound": true, "gift": false}, a gift code {"bound": true, "gift": true},
// an unknown code, or a second bind of the same account, is refused with a
// message of the service. "/api/v1/app/invite/match" (no body) answers
// {"code": …} for the device's address, after a delay when one is set.
class FakeInviteBinding {
public:
    static constexpr char kBindPath[] = "/api/v1/app/invite/bind";
    static constexpr char kMatchPath[] = "/api/v1/app/invite/match";
    static constexpr char kValidCode[] = "FRIEND2024";
    static constexpr char kGiftCode[] = "GIFT500";
    static constexpr char kUnknownCodeMessage[] = "This invite code does not exist";
    static constexpr char kAlreadyBoundMessage[] = "This account already has an inviter";

    explicit FakeInviteBinding(FakeAccounts& accounts);

    std::optional<FakeAnswer> answer(const FakeRequest& request);

    // The code the address match answers; none answers no code.
    void setMatchCode(std::optional<QString> code) { m_matchCode = std::move(code); }
    // The match answers only after this long (0: at once).
    void setMatchDelay(std::chrono::milliseconds delay) { m_matchDelay = delay; }
    // The code each account (its e-mail) was bound to.
    QHash<QString, QString> bound() const { return m_bound; }

    // The bindings made, as a restarted service remembers them.
    FakeJson memory() const;
    // Takes up a memory written by memory(); false, changing nothing, when it is not one.
    bool remember(const FakeJson& memory);

private:
    FakeAnswer bind(const QString& email, const FakeJson& body);

    FakeAccounts& m_accounts;
    QSet<QString> m_validCodes{QString::fromLatin1(kValidCode), QStringLiteral("WELCOME7")};
    QSet<QString> m_giftCodes{QString::fromLatin1(kGiftCode)};
    QHash<QString, QString> m_bound;
    std::optional<QString> m_matchCode = QStringLiteral("MATCH777");
    std::chrono::milliseconds m_matchDelay{0};
};
