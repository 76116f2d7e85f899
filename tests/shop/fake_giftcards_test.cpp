// The fake service's gift cards: what each code does to the account and the
// wallet, and the answers of unknown, used and malformed requests.
#include "fake_giftcards.h"
#include "fake_accounts.h"
#include "fake_shop.h"

#include <gtest/gtest.h>

namespace {

// An empty token leaves the Authorization header out entirely, which is how the missing session is
// tested. A body without a value is sent as no bytes at all.
FakeRequest redeemRequest(std::optional<FakeJson> body, const char* token = "sess_forged") {
    FakeRequest request;
    request.method = QStringLiteral("POST");
    request.path = QString::fromLatin1(FakeGiftcards::kRedeemPath);
    if (*token) request.headers.append({QByteArray("Authorization"), QByteArray(token)});
    if (body) {
        const std::string text = body->dump();
        request.body = QByteArray(text.data(), qsizetype(text.size()));
    }
    return request;
}

// Goes through the serialised bytes, so tests see the fields where a client finds them, at the top
// level or inside "data". Invalid JSON throws and fails the test.
FakeJson bodyOf(const FakeAnswer& answer) {
    const QByteArray bytes = answer.body();
    return FakeJson::parse(bytes.begin(), bytes.end());
}

class FakeGiftcardsTest : public ::testing::Test {
protected:
    FakeAnswer redeem(const char* code) { return *giftcards.answer(redeemRequest(FakeJson{{"giftcard", code}})); }
    // A token the service never issued is the demo account's.
    FakeAccounts::Account& demo() { return accounts.accountOfToken(QStringLiteral("sess_forged")); }

    // Built in this order because the shop needs the accounts, and the gift cards need both.
    FakeAccounts accounts;
    FakeShop shop{accounts};
    FakeGiftcards giftcards{accounts, shop};
};

TEST_F(FakeGiftcardsTest, EachCodeCreditsTheAccountOnceAndLandsInTheWalletAsUsed) {
    // With time standing still, the 7 days of GIFTPLAN7 can be compared to the second.
    accounts.setClock([] { return qint64{1'750'000'000}; });
    FakeAccounts::Account& account = demo();
    // The state before any code is redeemed. The table's checks compare against these values, so
    // they must be copies, not references into the account.
    const qint64 balance = account.balance;
    const qint64 endsAfterStart = account.plan.endsAfterStart;
    const qint64 allowance = account.plan.allowance;
    const qsizetype cards = shop.wallet(account.email).giftcards.size();

    struct Case {
        const char* code;
        int type;
        qint64 value;
        std::function<bool()> credited;
    };
    // The checks capture by reference and run after their own code was redeemed. The row order
    // matters: GIFTDAYS30 expects the saved end plus 30 × 86'400 = 2'592'000 s, so it has to come
    // before the plan codes, which set the end anew.
    const Case cases[] = {
        {"GIFTBALANCE1234", 1, 1234, [&] { return account.balance == balance + 1234; }},
        {"GIFTDAYS30", 2, 30, [&] { return account.plan.endsAfterStart == endsAfterStart + 30 * 86'400; }},
        {"GIFTDATA50", 3, 50, [&] { return account.plan.allowance == allowance + 50 * FakeAccounts::kGiB; }},
        {"GIFTRESET", 4, 0, [&] { return account.plan.upload == 0 && account.plan.download == 0; }},
        {"GIFTPLAN7", 5, 7, [&] { return accounts.secondsLeft(account) == 7 * 86'400 && !account.plan.lifelong; }},
        {"GIFTPLANFOREVER", 5, 0, [&] { return account.subscribed && account.plan.lifelong; }},
    };
    int added = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const FakeAnswer answer = redeem(c.code);
        ASSERT_EQ(answer.status, 200);
        const FakeJson body = bodyOf(answer);
        EXPECT_EQ(body["type"], c.type);
        EXPECT_EQ(body["value"], c.value);
        EXPECT_TRUE(c.credited());
        const FakeJson& wallet = shop.wallet(account.email).giftcards;
        // One card more per redeemed code. The refused repeat further down must add none, or the
        // count of the following row would be off.
        ASSERT_EQ(wallet.size(), cards + ++added);
        EXPECT_EQ(wallet.back()["code"], c.code);
        EXPECT_EQ(wallet.back()["state"], "used");
        EXPECT_TRUE(giftcards.isRedeemed(QString::fromLatin1(c.code)));

        // Redeeming again is refused with its own error code, so a client can tell a used card
        // from an unknown one.
        const FakeAnswer again = redeem(c.code);
        EXPECT_EQ(again.status, 400);
        EXPECT_EQ(again.errorCode, QStringLiteral("APP_GIFTCARD_USED"));
        EXPECT_FALSE(again.message->isEmpty());
    }
}

// The other codes answer type and value at the top level; this one has them under "data" alone, so
// a client has to be able to read both places.
TEST_F(FakeGiftcardsTest, OneCodeAnswersOnlyInsideData) {
    const FakeJson body = bodyOf(redeem("GIFTINDATA"));
    EXPECT_FALSE(body.contains("type"));
    EXPECT_FALSE(body.contains("value"));
    EXPECT_EQ(body["data"], (FakeJson{{"type", 2}, {"value", 30}}));
}

TEST_F(FakeGiftcardsTest, UnknownCodesMalformedBodiesAndMissingSessionsAreRefused) {
    const FakeAnswer unknown = redeem("NOSUCHCODE");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.errorCode, QStringLiteral("APP_GIFTCARD_INVALID"));
    EXPECT_EQ(unknown.message, QStringLiteral("This gift card code does not exist"));

    // No body, no code, a number as code, a wrong key and an extra member are refused as malformed
    // with 422, whereas a well-formed but unknown code gets 400.
    const std::optional<FakeJson> malformed[] = {std::nullopt, FakeJson::object(), FakeJson{{"giftcard", 42}},
                                                 FakeJson{{"code", "GIFTDAYS30"}},
                                                 FakeJson{{"giftcard", "GIFTDAYS30"}, {"plan_id", 3}}};
    for (const std::optional<FakeJson>& body : malformed) {
        const FakeAnswer answer = *giftcards.answer(redeemRequest(body));
        EXPECT_EQ(answer.status, 422) << (body ? body->dump() : "no body");
    }
    // A valid code without a session gets 401.
    EXPECT_EQ(giftcards.answer(redeemRequest(FakeJson{{"giftcard", "GIFTDAYS30"}}, ""))->status, 401);
    // GIFTDAYS30 is a real code that was sent in three refused requests, so this shows that a
    // refusal does not use it up; the count below checks the same for the whole set.
    EXPECT_FALSE(giftcards.isRedeemed(QStringLiteral("GIFTDAYS30"))) << "nothing refused was spent";
    EXPECT_EQ(giftcards.unusedCodes().size(), FakeGiftcards::defaultCodes().size());
}

TEST_F(FakeGiftcardsTest, ThePlanDemoAccountsCarryTheirDiscounts) {
    // The accounts looked up below are added by this call, so it has to come first.
    const QList<FakeAccounts::CardStateAccount> made = accounts.addPlanDemoAccounts();
    ASSERT_EQ(made.size(), 3);
    const FakeAccounts::Account* partner = accounts.account(QStringLiteral("partner@veskvpn.example"));
    // Stops the test here if the account is missing, before the pointer is dereferenced.
    ASSERT_NE(partner, nullptr);
    EXPECT_TRUE(partner->promoter);
    EXPECT_EQ(partner->promoterPlanId, 11);
    EXPECT_EQ(partner->planBenefitDiscount, 20);
    EXPECT_EQ(partner->planBenefitCommissionRate, 30);
    EXPECT_EQ(accounts.account(QStringLiteral("discount@veskvpn.example"))->discount, 10);
    EXPECT_EQ(accounts.account(QStringLiteral("delisted@veskvpn.example"))->plan.id, 2);
}

}  // namespace
