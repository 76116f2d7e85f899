#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QList>
#include <QSet>
#include <QString>

class FakeAccounts;
class FakeShop;

// The gift-card codes of the service and "/api/v1/app/user/redeemgiftcard",
// which wants exactly {"giftcard": code} and a live session. Each code works
// once: it credits the account (balance, days, traffic, a traffic reset, a
// plan for some days or for ever) and lands as a used gift card in the
// account's wallet. The reward stands at the answer's top level ("type",
// "value"); one code answers it only inside "data". Unknown and used codes
// are refused with a message.
class FakeGiftcards {
public:
    static constexpr char kRedeemPath[] = "/api/v1/app/user/redeemgiftcard";

    struct Code {
        QString code;
        // The wallet's gift-card type: 1 balance, 2 days, 3 traffic, 4 reset, 5 plan.
        int type = 0;
        // Hundredths, days or GB; for a plan the days, 0 for ever.
        qint64 value = 0;
        QString name;
        // The answer carries the reward only inside "data".
        bool onlyInData = false;
        // The name in Chinese (`name` is the English); empty: the English in both.
        QString chineseName{};
    };

    FakeGiftcards(FakeAccounts& accounts, FakeShop& shop);

    std::optional<FakeAnswer> answer(const FakeRequest& request);

    // The codes not redeemed yet (`make run` prints them).
    QList<Code> unusedCodes() const;
    // Adds a code (replacing one of the same text) and makes it unused again.
    void addCode(Code code);
    bool isRedeemed(const QString& code) const { return m_redeemed.contains(code); }

    static QList<Code> defaultCodes();

    // The codes and the redeemed ones, as a restarted service remembers them.
    FakeJson memory() const;
    // Takes up a memory written by memory(); false, changing nothing, when it is not one.
    bool remember(const FakeJson& memory);

private:
    FakeAnswer redeem(const QString& token, const QString& code, FakeLanguage language);

    FakeAccounts& m_accounts;
    FakeShop& m_shop;
    QList<Code> m_codes = defaultCodes();
    QSet<QString> m_redeemed;
};
