// What a person did at `make run` is still there after the fake service
// restarts: the state file keeps all of an account's state.
#include "fake_state_file.h"
#include "fake_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
constexpr qint64 kNow = 1'781'000'000;

// Sends one POST straight into the service, with no network between, and returns the parsed
// answer. The session header is the same for every call, so all requests of this test speak for
// one account.
FakeJson ask(FakeService& service, const char* path, const FakeJson& body) {
    FakeRequest request;
    request.method = QStringLiteral("POST");
    request.endpoint = QStringLiteral("https://127.0.0.2:41234");
    request.path = QString::fromLatin1(path);
    request.headers.append({QByteArray("Authorization"), QByteArray("sess_forged")});
    const std::string text = body.dump();
    request.body = QByteArray(text.data(), qsizetype(text.size()));
    const QByteArray answer = service.answerFor(request).body();
    service.record(request);
    // Exceptions are switched off: an answer that is not JSON comes back as a discarded value
    // instead of throwing here.
    return FakeJson::parse(answer.begin(), answer.end(), nullptr, false);
}

const FakeJson kFirstPage{{"current", 1}, {"page_size", 10}};

// Everything of the demo account a screen shows, as the service answers it.
FakeJson whatTheScreensShow(FakeService& service) {
    // Starts as an empty object with each answer stored under its path, so two snapshots can be
    // compared screen by screen.
    FakeJson shown = FakeJson::object();
    for (const char* path : {"/api/v1/app/user/info", "/api/v1/app/user/subscribe", "/api/v1/app/coupon/mine",
                             "/api/v1/app/activity/fetch", "/api/v1/app/notice/fetch", "/api/v1/app/device/list"}) {
        // Two routes need a body of their own. The rest get an empty object, since a default
        // FakeJson would be sent as null.
        const FakeJson body = QByteArray(path).endsWith("activity/fetch") ? FakeJson{{"channel", "direct"}}
                              : QByteArray(path).endsWith("notice/fetch") ? FakeJson{{"current", 1}, {"page_size", 20}}
                                                                          : FakeJson::object();
        shown[path] = ask(service, path, body);
    }
    for (const char* path :
         {"/api/v1/app/order/fetch", "/api/v1/app/balanceLog/fetch", "/api/v1/app/commissionLog/fetch",
          "/api/v1/app/ticket/fetch", "/api/v1/app/invite/details", "/api/v1/app/activity/grants"})
        shown[path] = ask(service, path, kFirstPage);
    shown["/api/v1/app/invite/fetch"] = ask(service, "/api/v1/app/invite/fetch", FakeJson::object());
    return shown;
}
}  // namespace

TEST(FakeStateFileTest, WhatAPersonDidIsThereAfterARestart) {
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    const QString path = QDir(run.path()).filePath("fakeservice-state.json");
    FakeJson before;
    FakeJson tradeNo;
    {
        // The inner scope plays the first run. The state file object is declared after the service
        // it refers to, so it is destroyed first, and both are gone before the file is read below.
        FakeService service;
        service.shop().timedCoupons = true;
        FakeStateFile state(service, path);
        // There is no file yet on this first run, and load() must still report success.
        ASSERT_TRUE(state.load());
        // Bought with the balance and a coupon, paid, and provisioned.
        tradeNo = ask(service, "/api/v1/app/order/save",
                      {{"plan_id", 1}, {"period", "year_price"}, {"coupon_code", "WELCOME20"}})["data"];
        ASSERT_TRUE(tradeNo.is_string());
        ASSERT_TRUE(service.shop().orders().markPaid(QString::fromStdString(tradeNo.get<std::string>())));
        // Moves the shop's clock ahead by the provisioning time, so the order check answers 3 at
        // once instead of after a real wait.
        service.shop().setClock([] { return QDateTime::currentSecsSinceEpoch() + FakeOrders::kProvisioningSeconds; });
        ASSERT_EQ(ask(service, "/api/v1/app/order/check", {{"trade_no", tradeNo}})["data"], 3);
        // An empty function takes the shifted clock away, so the steps below do not run ahead of
        // time.
        service.shop().setClock({});
        // A ticket, an inviter, a withdrawal, a transfer, a check-in and a reward.
        ask(service, "/api/v1/app/ticket/close", {{"id", FakeTicketDesk::kOpenTicketId}});
        ASSERT_EQ(ask(service, "/api/v1/app/ticket/save",
                      {{"subject", "Where is my plan?"}, {"message", "Hi"}, {"level", 1}})["data"],
                  true);
        ASSERT_EQ(ask(service, "/api/v1/app/invite/bind", {{"invite_code", "FRIEND2024"}})["data"]["bound"], true);
        ASSERT_EQ(ask(service, "/api/v1/app/user/transfer", {{"transfer_amount", 100}})["data"], true);
        ASSERT_EQ(
            ask(service, "/api/v1/app/ticket/withdraw",
                {{"withdraw_method", "alipay"}, {"withdraw_account", "nora@example.com"}, {"amount", 150}})["data"],
            true);
        ASSERT_TRUE(ask(service, "/api/v1/app/checkin", FakeJson::object())["data"].is_object());
        // Given directly through the service object, not by a request as the steps around it are.
        service.activities().reward(service.accounts().demoAccount().email, 900);
        ASSERT_EQ(ask(service, "/api/v1/app/user/redeemgiftcard", {{"giftcard", "GIFTDATA50"}})["data"], true);
        // Taken after the last step. Anything done to the account after this snapshot would be
        // missing from it and could make the comparison below fail.
        before = whatTheScreensShow(service);
    }
    // Written whole, for the user alone.
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // A file cut short would parse to a discarded value, which is not an object.
    EXPECT_TRUE(FakeJson::parse(written.readAll().toStdString(), nullptr, false).is_object());
    // The mask keeps just the read bits of group and others, so the result is empty exactly when
    // neither may read the file.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    {
        // A new service that shares nothing with the first but the file. It gets the same coupon
        // setting, so that differing answers can only come from the state.
        FakeService restarted;
        restarted.shop().timedCoupons = true;
        FakeStateFile state(restarted, path);
        ASSERT_TRUE(state.load());
        const FakeJson after = whatTheScreensShow(restarted);
        // Both snapshots come from the same function and so hold the same keys, which the lookup
        // in the const object relies on.
        for (const auto& [answerPath, answer] : before.items()) EXPECT_EQ(after[answerPath], answer) << answerPath;
        const FakeJson orders = after["/api/v1/app/order/fetch"]["data"];
        ASSERT_FALSE(orders.empty());
        EXPECT_EQ(orders[0]["trade_no"], tradeNo);
        EXPECT_EQ(after["/api/v1/app/user/subscribe"]["data"]["plan_id"], 1);
        // A different code than the one bound before is refused too, so it is the binding itself
        // that was kept.
        EXPECT_EQ(ask(restarted, "/api/v1/app/invite/bind", {{"invite_code", "WELCOME7"}})["error_code"],
                  "INVITE_ALREADY_BOUND");
        EXPECT_EQ(ask(restarted, "/api/v1/app/user/redeemgiftcard", {{"giftcard", "GIFTDATA50"}})["error_code"],
                  "APP_GIFTCARD_USED");
        EXPECT_EQ(ask(restarted, "/api/v1/app/checkin", FakeJson::object())["error_code"], "APP_CHECKIN_ALREADY_DONE");
    }
}
