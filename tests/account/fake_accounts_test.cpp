// The fake service's account records as `make run` serves them: one account
// has one expiry in every answer, end times that stay where they are, and
// plans that are the catalogue's.
#include "fake_accounts.h"
#include "fake_shop.h"

#include <gtest/gtest.h>

namespace {
constexpr qint64 kStart = 1'781'000'000;
constexpr qint64 kDay = 86'400;

FakeRequest post(const QString& path, const FakeJson& body, const QString& token = {}) {
    FakeRequest request;
    request.method = QStringLiteral("POST");
    request.path = path;
    if (!token.isEmpty()) request.headers.append({QByteArray("Authorization"), token.toUtf8()});
    const std::string text = body.dump();
    request.body = QByteArray(text.data(), qsizetype(text.size()));
    return request;
}

// Every account `make run` prints, on a clock the test moves.
class FakeAccountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        accounts.setClock([this] { return now; });
        demos.append({accounts.demoAccount().email, accounts.demoAccount().password, QStringLiteral("demo")});
        demos += accounts.addCardStateAccounts();
        demos += accounts.addPlanDemoAccounts();
        demos += accounts.addActivityDemoAccounts();
    }
    QString signIn(const FakeAccounts::CardStateAccount& demo) {
        const FakeAnswer answer =
            *accounts.answer(post(QStringLiteral("/api/v1/app/auth/login"),
                                  {{"email", demo.email.toStdString()}, {"password", demo.password.toStdString()}}));
        EXPECT_EQ(answer.status, 200) << demo.email.toStdString();
        return answer.data ? QString::fromStdString((*answer.data)["auth_data"].get<std::string>()) : QString();
    }
    FakeJson fetch(const char* path, const QString& token) {
        const FakeAnswer answer = *accounts.answer(post(QString::fromLatin1(path), FakeJson::object(), token));
        EXPECT_EQ(answer.status, 200) << path;
        return answer.data.value_or(FakeJson());
    }

    qint64 now = kStart;
    FakeAccounts accounts;
    QList<FakeAccounts::CardStateAccount> demos;
};

const FakeJson* planRecord(qint64 id) {
    static const FakeJson onSale = FakeShop::defaultPlans();
    static const FakeJson retired = FakeShop::retiredPlans();
    for (const FakeJson* list : {&onSale, &retired})
        for (const FakeJson& plan : *list)
            if (plan["id"] == id) return &plan;
    return nullptr;
}
}  // namespace

// The profile reads the user info, the home card the subscription: one end.
TEST_F(FakeAccountsTest, EveryAccountHasOneExpiryInTheUserInfoAndTheSubscription) {
    for (const FakeAccounts::CardStateAccount& demo : demos) {
        SCOPED_TRACE(demo.email.toStdString() + " (" + demo.state.toStdString() + ")");
        const QString token = signIn(demo);
        const FakeJson info = fetch("/api/v1/app/user/info", token);
        const FakeJson subscription = fetch("/api/v1/app/user/subscribe", token);
        EXPECT_EQ(info["expired_at"], subscription["expired_at"]);
        EXPECT_EQ(info["plan_id"], subscription["plan_id"]);
    }
}

// A subscription's end is fixed when the account is made: asked again a
// minute later (or after a day), the end is where it was.
TEST_F(FakeAccountsTest, EndTimesStayPutWhileTheClockMoves) {
    for (const FakeAccounts::CardStateAccount& demo : demos) {
        SCOPED_TRACE(demo.email.toStdString());
        const QString token = signIn(demo);
        const FakeJson first = fetch("/api/v1/app/user/subscribe", token);
        now += 60;
        const FakeJson second = fetch("/api/v1/app/user/subscribe", token);
        now += kDay;
        const FakeJson info = fetch("/api/v1/app/user/info", token);
        EXPECT_EQ(first["expired_at"], second["expired_at"]);
        EXPECT_EQ(first["expired_at"], info["expired_at"]);
        EXPECT_EQ(fetch("/api/v1/app/user/info", token)["created_at"], info["created_at"]);
    }
    // And each end is where the state it shows puts it, counted from the start.
    const QString twoDays = signIn(demos[4]);
    ASSERT_EQ(demos[4].email, QStringLiteral("plan-2days@veskvpn.example"));
    EXPECT_EQ(fetch("/api/v1/app/user/subscribe", twoDays)["expired_at"], kStart + 2 * kDay - 3600);
}

// Plan name, id, allowance, reset price and renewal of every demo account
// are those of a plan the service has (on sale, or retired for the account
// whose plan is no longer sold), so the plans tab, the renew and reset-pack
// sheets name the plan the home card names.
TEST_F(FakeAccountsTest, EveryDemoAccountsPlanIsOneTheServiceHas) {
    for (const FakeAccounts::CardStateAccount& demo : demos) {
        SCOPED_TRACE(demo.email.toStdString());
        const FakeJson subscription = fetch("/api/v1/app/user/subscribe", signIn(demo));
        if (subscription["plan_id"].is_null()) {
            EXPECT_TRUE(subscription["plan"].is_null());
            continue;
        }
        const FakeJson* record = planRecord(subscription["plan_id"].get<qint64>());
        ASSERT_NE(record, nullptr) << subscription["plan_id"];
        const FakeJson& plan = subscription["plan"];
        EXPECT_EQ(plan["id"], (*record)["id"]);
        EXPECT_EQ(plan["name"], (*record)["name"]);
        EXPECT_EQ(plan["renew"], (*record)["renew"]);
        EXPECT_EQ(plan["reset_price"], (*record)["reset_price"]);
        const qint64 gigabytes =
            (*record)["transfer_enable"].is_number() ? (*record)["transfer_enable"].get<qint64>() : 0;
        EXPECT_EQ(subscription["transfer_enable"], gigabytes * FakeAccounts::kGiB);
        for (const char* price : {"month_price", "quarter_price", "year_price"})
            EXPECT_EQ(plan[price], (*record)[price]) << price;
    }
    const auto depleted = std::find_if(demos.begin(), demos.end(), [](const auto& demo) {
        return demo.email == QStringLiteral("plan-depleted@veskvpn.example");
    });
    ASSERT_NE(depleted, demos.end());
    const FakeJson used = fetch("/api/v1/app/user/subscribe", signIn(*depleted));
    EXPECT_GE(used["u"].get<qint64>() + used["d"].get<qint64>(), used["transfer_enable"].get<qint64>());
    EXPECT_GT(used["plan"]["reset_price"].get<qint64>(), 0) << "the reset pack is offered";
}

// The account at its device limit: a sign-in from another device meets the
// limit with the three devices it may remove; after one removal it signs in.
TEST_F(FakeAccountsTest, TheAccountAtItsDeviceLimitOffersItsDevicesForRemoval) {
    const QList<FakeAccounts::CardStateAccount> full = accounts.addDeviceDemoAccounts();
    ASSERT_EQ(full.size(), 1);
    FakeRequest login = post(QStringLiteral("/api/v1/app/auth/login"),
                             {{"email", full[0].email.toStdString()}, {"password", full[0].password.toStdString()}});
    login.headers.append({QByteArray("X-Device-Id"), QByteArray("dev-this-client")});
    const FakeAnswer limited = *accounts.answer(login);
    EXPECT_EQ(limited.status, 400);
    EXPECT_EQ(limited.errorCode, QStringLiteral("APP_DEVICE_LIMIT_REACHED"));
    ASSERT_TRUE(limited.data);
    EXPECT_EQ((*limited.data)["limit"], 3);
    ASSERT_EQ((*limited.data)["devices"].size(), 3u);
    const std::string removed = (*limited.data)["devices"][0]["device_id"].get<std::string>();
    const QString management = QString::fromStdString((*limited.data)["management_token"].get<std::string>());
    const FakeAnswer kicked = *accounts.answer(post(QStringLiteral("/api/v1/app/device/kick"), {{"device_id", removed}},
                                                    QStringLiteral("Bearer ") + management));
    EXPECT_EQ(kicked.status, 200);
    const FakeAnswer signedIn = *accounts.answer(login);
    ASSERT_EQ(signedIn.status, 200) << "a place is free now";
    const QString token = QString::fromStdString((*signedIn.data)["auth_data"].get<std::string>());
    EXPECT_EQ(fetch("/api/v1/app/user/info", token)["device_limit"], 3);
    EXPECT_EQ(fetch("/api/v1/app/device/list", token).size(), 3u);
}
