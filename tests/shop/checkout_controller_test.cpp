/*
 * Drives a checkout controller through loading, polling, paying and saving results against a fake
 * order service, and checks what it sends, what it keeps and when it stops. The fixture signs in,
 * opens a controller registered under one order's trade number and moves the fake clock by hand to
 * bring a poll due. Answers arrive through the event loop, so tests wait for a condition before
 * they compare counts or state. Scripted answers, storage, telemetry and toasts belong to the
 * stack and outlive a controller, so tests that open several controllers reset what they touched
 * between cases.
 */
#include "fake_vpn_connection.h"
#include "shop_stack.h"

#include "core/app_translations.h"
#include "core/route_scope.h"
#include "shop/checkout_controller.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Storage key of the saved payment results. Its value maps a trade number to a map from method id,
// written as text, to a type and data: {"T1": {"2": {"type": 0, "data": "x"}}} is one result of
// order T1 for method 2.
constexpr char kCacheKey[] = "order_checkout_cache";

// One order's checkout controller over the shop stack, signed in, on the
// stack's fake time; the service's answers come over real sockets.
class CheckoutControllerTest : public ::testing::Test {
protected:
    // The tests rely on the order at index 0 being still pending. Its trade number is kept as a
    // copy, so it stays usable after the service changes the order.
    void SetUp() override {
        stack.signIn();
        pendingTradeNo = tradeNoAt(0);
    }
    // The controller has to leave the process-wide registry here, or the next test would find it
    // there still polling against a stack that is gone.
    void TearDown() override {
        close();
        stack.serviceOrders().check = {};
    }

    // The index must lie within the history; nothing here checks it.
    QString tradeNoAt(int index) {
        return QString::fromStdString(stack.orderHistory()[std::size_t(index)]["trade_no"].get<std::string>());
    }
    // Gives write access to the service's own record, so a test can change an order, for example
    // set its total to 0, before the controller loads it. The service must know the trade number,
    // since the result is dereferenced at once.
    FakeJson& serviceOrder(const QString& tradeNo) { return *stack.serviceOrders().order(tradeNo); }

    // Registers the order's controller as its route does (its start hook
    // loads) and waits for the load.
    CheckoutController& open(const QString& tradeNo, LocalStorage* storage = nullptr) {
        // Without a storage of its own the controller shares the account's, which is the one
        // cached(), cache() and storeCache() look at.
        controller = std::make_shared<CheckoutController>(stack.shopRepository,
                                                          storage ? *storage : *stack.account.storage, tradeNo);
        ServiceRegistry::instance().put<CheckoutController>(controller, tradeNo);
        // A load that fails also ends the busy state, so open() returns either way and a test must
        // check order() itself when it matters.
        EXPECT_TRUE(stack.waitFor([this] { return !controller->busy(); }));
        return *controller;
    }
    // Does nothing when no controller is open, so TearDown can call it after a test that has
    // closed its own. The trade number is read from the controller, so the registry entry goes
    // before the pointer is reset.
    void close() {
        if (!controller) return;
        ServiceRegistry::instance().remove<CheckoutController>(controller->tradeNo());
        controller.reset();
    }

    // Counts run over the whole test and do not restart with a new controller; compare them with a
    // number taken earlier.
    int requests(const char* path) const { return stack.requestsTo(path); }
    int checks() const { return requests(FakeOrders::kCheckPath); }
    // Gives an empty value when nothing was sent, so a comparison with an expected body fails
    // instead of reading the last element of an empty list.
    FakeJson lastBody(const char* path) const {
        const QList<FakeRequest> sent = stack.envelope.requestsTo(path);
        return sent.isEmpty() ? FakeJson() : sent.last().opened;
    }

    // Moves fake time to the next poll and waits until that poll is over:
    // the next one armed, polling closed, or `done`.
    void poll(const std::function<bool()>& done = {}) {
        // Taken before the clock moves, so a request sent during advance() already counts as new.
        const int before = checks();
        stack.envelope.time->advance(CheckoutController::kPollInterval);
        // A fatal assertion in a helper leaves only the helper; the calling test goes on with its
        // next line.
        ASSERT_TRUE(stack.waitFor([&] { return checks() > before; })) << "no poll went out";
        // The default condition suits a poll that arms the next one or closes the controller. A
        // final status does neither, so for it the caller must pass `done`, or this wait would run
        // out.
        ASSERT_TRUE(stack.waitFor([&] { return done ? done() : controller->isPolling() || controller->isClosed(); }))
            << "the poll did not end";
    }
    // Two seconds pass without a poll going out.
    void expectNoPoll() {
        const int before = checks();
        // Three whole intervals bring any poll due that is still armed, and settle() lets its
        // request reach the service before the counts are compared.
        stack.envelope.time->advance(CheckoutController::kPollInterval * 3);
        stack.settle();
        EXPECT_EQ(checks(), before);
    }

    // Runs a payment to its end without advancing the clock. Tests whose payment waits for the
    // tunnel hold the probe themselves, because they have to act halfway and then move time.
    std::optional<PaymentResult> pay() {
        TaskProbe<std::optional<PaymentResult>> probe(controller->pay());
        EXPECT_TRUE(stack.waitFor([&] { return probe.isDone(); }));
        return probe.result();
    }

    // Looks for the whole key, not for this order's entry: it stays true while results of some
    // other order are stored.
    bool cached() { return stack.account.storage->contains(QString::fromLatin1(kCacheKey)); }
    WireJson cache() {
        return stack.account.storage->read(QString::fromLatin1(kCacheKey), LocalStorage::ValueType::map);
    }
    // Replaces the whole stored value. Call it before open() when the controller is to restore the
    // results; a later call only plants something whose removal can be observed.
    void storeCache(WireJson value) {
        stack.drive(stack.account.storage->write(QString::fromLatin1(kCacheKey), value));
    }

    const QList<std::pair<QString, QVariantMap>>& events() const { return stack.account.telemetry.events; }

    // Declared first and therefore destroyed last, after the controller that was built on its
    // repository and storage.
    ShopStack stack;
    std::shared_ptr<CheckoutController> controller;
    QString pendingTradeNo;
};
}  // namespace

TEST_F(CheckoutControllerTest, ALoadTakesDetailMethodsAndTheFirstMethodThenPollsTwoSecondsLater) {
    open(pendingTradeNo);
    ASSERT_TRUE(controller->order().has_value());
    EXPECT_EQ(jsonMember(*controller->order(), "trade_no"), WireJson(pendingTradeNo.toStdString()));
    EXPECT_EQ(lastBody(FakeOrders::kDetailPath), (FakeJson{{"trade_no", pendingTradeNo.toStdString()}}));
    EXPECT_EQ(lastBody(FakeOrders::kPaymentMethodsPath), (FakeJson{{"amount", 16800}}));
    QList<qint64> ids;
    for (const PaymentMethod& method : controller->methods()) ids << method.id;
    EXPECT_EQ(ids, (QList<qint64>{1, 2, 3, 4})) << "the StripeCredit channel is left out";
    // Nothing is saved for this order, so the first method of the list is chosen; a saved result
    // would put its own method first.
    EXPECT_EQ(controller->selectedMethodId(), 1);
    EXPECT_FALSE(controller->hasSavedResult());
    EXPECT_EQ(controller->status(), 0);
    // Ties the controller to the session it was loaded in. Once the session is another one, the
    // next poll closes the controller instead of asking.
    EXPECT_EQ(controller->sessionKey(), stack.account.session->sessionToken());

    EXPECT_EQ(checks(), 0);
    // Stopping one millisecond short pins the delay from both sides: no request at 1999 ms, one at
    // 2000 ms.
    stack.envelope.time->advance(1999ms);
    stack.settle();
    EXPECT_EQ(checks(), 0) << "not before 2 s";
    stack.envelope.time->advance(1ms);
    ASSERT_TRUE(stack.waitFor([&] { return checks() == 1; }));
    EXPECT_EQ(lastBody(FakeOrders::kCheckPath), (FakeJson{{"trade_no", pendingTradeNo.toStdString()}}));
    ASSERT_TRUE(stack.waitFor([&] { return controller->isPolling(); })) << "each poll arms the next";
}

// Statuses 2 and 4 both end polling, and the third case sends the 2 as text, which must be read as
// the same number.
TEST_F(CheckoutControllerTest, AFinalStatusStopsPollingAndRemovesTheWholeCache) {
    struct Case {
        int order;
        qint64 status;
        bool asText;
    };
    // Each case on a pending order of its own: the service keeps the status it moved an order to.
    for (const Case c : {Case{0, 2, false}, Case{1, 4, false}, Case{2, 2, true}}) {
        SCOPED_TRACE(c.status);
        // The planted entry belongs to a different order, so its disappearance shows that the
        // whole key is removed and not just this order's part.
        storeCache(WireJson{{"other-order", {{"1", {{"type", 0}, {"data", "weixin://x"}}}}}});
        open(tradeNoAt(c.order));
        stack.serviceOrders().check.forcedStatus = c.status;
        stack.serviceOrders().check.statusAsText = c.asText;
        // Polling stops here without closing, so the wait names its own outcome. It includes the
        // cache because the removal may end later than the status change.
        poll([&] { return controller->status() == c.status && !cached(); });
        EXPECT_FALSE(controller->isPolling());
        EXPECT_FALSE(controller->isClosed()) << "a final status stops without closing";
        expectNoPoll();
        close();
        // The forced status lives in the service, not in the controller, and would otherwise
        // answer the first poll of the next case.
        stack.serviceOrders().check = {};
    }
}

TEST_F(CheckoutControllerTest, APaidOrderIsFollowedToCompletionAndCountedOnce) {
    open(pendingTradeNo);
    // The load has already fetched the detail, so only what is added to this count comes from
    // polling.
    const int details = requests(FakeOrders::kDetailPath);
    QList<qint64> seen;
    // Context object of the connection. It is declared after `seen` and so destroyed first, which
    // cuts the connection before the list goes; the controller itself lives on until TearDown.
    QObject listening;
    QObject::connect(controller.get(), &CheckoutController::statusChanged, &listening,
                     [&](qint64 status) { seen << status; });
    // This poll still finds the order pending: it changes no status and logs no purchase.
    poll();
    EXPECT_TRUE(events().isEmpty());

    ASSERT_TRUE(stack.serviceOrders().markPaid(pendingTradeNo));
    poll();
    EXPECT_EQ(controller->status(), 1);
    EXPECT_EQ(requests(FakeOrders::kDetailPath), details + 1) << "a new status refreshes the detail";
    EXPECT_EQ(jsonMember(*controller->order(), "status"), WireJson(1));
    ASSERT_EQ(events().size(), 1);
    EXPECT_EQ(events()[0].first, QStringLiteral("subscribe_purchase"));
    EXPECT_EQ(events()[0].second, (QVariantMap{{"trade_no", pendingTradeNo}, {"plan_id", qint64(3)}}));

    // The service provisions for a few seconds, then completes the order.
    poll([&] { return controller->status() == 3 && !controller->isPolling(); });
    // Only changes are signalled. The first poll repeated 0 and left no trace, then came 0 to 1
    // and 1 to 3.
    EXPECT_EQ(seen, (QList<qint64>{1, 3}));
    EXPECT_EQ(events().size(), 1) << "completing a purchase already counted does not count it again";
    expectNoPoll();
}

// Both 1 and 3 count as a purchase when they follow pending directly. An order that completes
// between two polls is never seen as 1, yet its purchase must still be logged.
TEST_F(CheckoutControllerTest, APaidStatusStraightFromPendingLogsThePlanOfTheOrder) {
    for (const qint64 status : {1, 3}) {
        SCOPED_TRACE(status);
        // The events are collected by the stack, so those of the first pass would hide whether the
        // second one logged anything.
        stack.account.telemetry.events.clear();
        open(pendingTradeNo);
        stack.serviceOrders().check.forcedStatus = status;
        // Waits for the event because the two statuses leave polling in different states: it goes
        // on after 1 and stops after 3.
        poll([&] { return !events().isEmpty(); });
        EXPECT_EQ(controller->status(), status);
        ASSERT_EQ(events().size(), 1);
        EXPECT_EQ(events()[0].second.value("plan_id"), QVariant(qint64(3)));
        close();
        stack.serviceOrders().check = {};
    }
}

TEST_F(CheckoutControllerTest, HttpErrorsCountInARowAndTheThirdStopsForGood) {
    open(pendingTradeNo);
    storeCache(WireJson{{pendingTradeNo.toStdString(), {{"1", {{"type", 0}, {"data", "weixin://x"}}}}}});
    // Two failures followed by a success: the count goes 1, 2 and back to 0.
    stack.serviceOrders().check.failNext = 2;
    poll();
    EXPECT_EQ(controller->pollErrors(), 1);
    poll();
    EXPECT_EQ(controller->pollErrors(), 2);
    poll();
    EXPECT_EQ(controller->pollErrors(), 0) << "a success resets the count";
    EXPECT_TRUE(controller->isPolling());

    // Only because the success reset the count does it take three more failures. Had the earlier
    // two still counted, the first of these would already close the controller.
    stack.serviceOrders().check.failNext = 3;
    poll();
    poll();
    EXPECT_TRUE(controller->isPolling());
    EXPECT_TRUE(cached());
    poll();
    EXPECT_TRUE(controller->isClosed());
    EXPECT_FALSE(controller->isPolling());
    EXPECT_FALSE(cached()) << "the saved results go with it";
    expectNoPoll();
}

// Starts from two counted errors, so a single time-out or refused connection counted by mistake
// would be the third and close the controller at once.
TEST_F(CheckoutControllerTest, TimeOutsAndLostConnectionsAreNeverCounted) {
    open(pendingTradeNo);
    stack.serviceOrders().check.failNext = 2;
    poll();
    poll();
    ASSERT_EQ(controller->pollErrors(), 2);
    // The answers of the next polls come too late: the client's own time limit ends them.
    FakeAnswer late = FakeAnswer::ok(0);
    // The delay has to be longer than the client's time limit, so that the limit ends the request
    // before the answer comes.
    late.delay = 30s;
    stack.envelope.service.setAnswer(QString::fromLatin1(FakeOrders::kCheckPath), late);
    // poll() does not fit here, since each round moves the clock twice: once to send the request
    // and once past the client's limit.
    for (int i = 0; i < 3; ++i) {
        const int before = checks();
        stack.envelope.time->advance(CheckoutController::kPollInterval);
        ASSERT_TRUE(stack.waitFor([&] { return checks() > before; }));
        stack.envelope.time->advance(ApiClient::kDefaultTimeout + 1s);
        ASSERT_TRUE(stack.waitFor([&] { return controller->isPolling() || controller->isClosed(); }));
        EXPECT_FALSE(controller->isClosed()) << "time-out " << i;
        EXPECT_EQ(controller->pollErrors(), 2);
    }
    // No connection at all: the service's address refuses.
    stack.envelope.service.clearAnswers();
    FakeEndpoint* closed = stack.envelope.service.addEndpoint(FakeEndpoint::Kind::closed, QHostAddress::LocalHost);
    ASSERT_TRUE(closed);
    const QString base = stack.envelope.api->baseUrl();
    // Only the client's address changes. The controller keeps its error count, and the old address
    // is put back below for the poll that succeeds.
    stack.envelope.api->setBaseUrl(closed->url());
    for (int i = 0; i < 3; ++i) {
        stack.envelope.time->advance(CheckoutController::kPollInterval);
        // A refused connection never reaches the service, so there is no request count to wait
        // for; settling lets the attempt run before the state is read.
        stack.settle();
        ASSERT_TRUE(stack.waitFor([&] { return controller->isPolling() || controller->isClosed(); }));
    }
    EXPECT_FALSE(controller->isClosed());
    EXPECT_EQ(controller->pollErrors(), 2);
    stack.envelope.api->setBaseUrl(base);
    poll();
    EXPECT_EQ(controller->pollErrors(), 0);
}

// Signing in as someone else and signing out must have the same effect: the controller closes and
// drops its saved results, in memory and on disk.
TEST_F(CheckoutControllerTest, ANewSessionOrASignOutStopsAtTheNextPoll) {
    for (const bool signOut : {false, true}) {
        SCOPED_TRACE(signOut ? "signed out" : "another session");
        stack.signIn(QStringLiteral("nora-") + (signOut ? "a" : "b") + "@veskvpn.example");
        open(tradeNoAt(0));
        // Leaves a result of method 1, which is also written to disk, so the checks below have
        // something to see removed.
        pay();
        ASSERT_TRUE(controller->hasSavedResult());
        if (signOut) {
            stack.drive(stack.account.session->clearSession());
            ASSERT_FALSE(stack.account.session->loggedIn());
        } else {
            stack.signIn(QStringLiteral("mira-next@veskvpn.example"));
        }
        const int before = checks();
        // Advances the clock directly, because poll() insists on a request going out and here none
        // may.
        stack.envelope.time->advance(CheckoutController::kPollInterval);
        ASSERT_TRUE(stack.waitFor([&] { return controller->isClosed(); }));
        EXPECT_EQ(checks(), before) << "the poll asks nothing once the session changed";
        EXPECT_FALSE(controller->hasSavedResult());
        EXPECT_TRUE(controller->savedResults().isEmpty());
        EXPECT_FALSE(cached());
        expectNoPoll();
        close();
    }
}

TEST_F(CheckoutControllerTest, AnOrderTheBalanceCoversPaysWithMethodZero) {
    // Has to happen before open(), as the controller takes the total from the detail it loads.
    serviceOrder(pendingTradeNo)["total_amount"] = 0;
    stack.serviceOrders().setMethods(FakeJson::array());
    open(pendingTradeNo);
    EXPECT_TRUE(controller->methods().isEmpty());
    EXPECT_EQ(controller->selectedMethodId(), std::nullopt);
    EXPECT_TRUE(controller->nothingToPay());
    // Results of another order are planted to show that a payment from the balance, like a final
    // status, removes the whole key.
    storeCache(WireJson{{"other-order", {{"1", {{"type", 0}, {"data", "weixin://x"}}}}}});
    const int details = requests(FakeOrders::kDetailPath);

    const std::optional<PaymentResult> result = pay();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind, CheckoutKind::balancePaid);
    EXPECT_EQ(lastBody(FakeOrders::kCheckoutPath),
              (FakeJson{{"trade_no", pendingTradeNo.toStdString()}, {"method", 0}}));
    // The clock has not been advanced since the load, so the paid status follows from the checkout
    // itself and not from a poll.
    EXPECT_EQ(controller->status(), 1);
    EXPECT_FALSE(controller->isPolling());
    EXPECT_FALSE(cached());
    EXPECT_EQ(requests(FakeOrders::kDetailPath), details + 1);
    EXPECT_FALSE(controller->paying());
    // Ends the override with the empty list, so the service offers its usual methods again.
    stack.serviceOrders().setMethods(std::nullopt);
}

// The counterpart of the balance case: the list is just as empty, but an amount is still due, so
// method 0 must not be sent and pay() gives no result.
TEST_F(CheckoutControllerTest, WithoutAMethodAndSomethingToPayNothingIsSent) {
    stack.serviceOrders().setMethods(FakeJson::array());
    open(pendingTradeNo);
    EXPECT_FALSE(controller->nothingToPay());
    EXPECT_EQ(pay(), std::nullopt);
    EXPECT_EQ(requests(FakeOrders::kCheckoutPath), 0);
    stack.serviceOrders().setMethods(std::nullopt);
}

// A reusable result is answered again from memory for each of the four methods. Only those of
// methods 1 and 2 are also written to disk and survive a restart; the links of methods 3 and 4
// have to be asked for anew.
TEST_F(CheckoutControllerTest, AResultIsAnsweredAgainAndKeptOnDiskOnlyWhenItsMethodAllowsIt) {
    struct Case {
        qint64 method;
        CheckoutKind kind;
        bool kept;
    };
    for (const Case c : {Case{1, CheckoutKind::qrImage, true}, Case{2, CheckoutKind::qrImage, true},
                         Case{3, CheckoutKind::redirectUrl, false}, Case{4, CheckoutKind::externalRedirect, false}}) {
        SCOPED_TRACE(c.method);
        // A result left by the previous case would be restored by open() and answered without a
        // request, which would spoil the counts.
        stack.drive(stack.account.storage->remove(QString::fromLatin1(kCacheKey)));
        open(pendingTradeNo);
        controller->selectMethod(c.method);
        const int before = requests(FakeOrders::kCheckoutPath);
        const std::optional<PaymentResult> first = pay();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->kind, c.kind);
        ASSERT_TRUE(first->isReusable());
        EXPECT_TRUE(controller->hasSavedResult());
        EXPECT_EQ(pay(), first) << "answered again without a request";
        EXPECT_EQ(requests(FakeOrders::kCheckoutPath), before + 1);
        EXPECT_EQ(cached(), c.kept);
        if (c.kept) {
            // Method ids become object keys, so they are stored as text: a result of method 2 sits
            // under "2".
            WireJson entry = WireJson::object();
            entry[std::to_string(c.method)] = {{"type", PaymentResult::typeCode(c.kind)}, {"data", first->data}};
            EXPECT_EQ(cache(), (WireJson{{pendingTradeNo.toStdString(), entry}}));
        }
        close();

        // A restart: the store read again from its file, a new controller.
        stack.settle();
        // Reads the files again into a second store, so a result found there must have come from
        // disk. settle() above lets pending work finish before the files are read.
        std::shared_ptr<LocalStorage> reopened = LocalStorage::load(stack.account.storage->directory());
        open(pendingTradeNo, reopened.get());
        EXPECT_EQ(controller->hasSavedResult(), c.kept);
        // Method 2 comes back selected because its result was kept. Method 3 had none on disk, so
        // the choice falls back to the first method, 1.
        EXPECT_EQ(controller->selectedMethodId(), c.kept ? c.method : 1) << "a saved method is chosen first";
        if (c.kept) {
            EXPECT_EQ(pay(), first);
            EXPECT_EQ(requests(FakeOrders::kCheckoutPath), before + 1) << "no request after the restart";
        }
        // Closes the controller before `reopened`, which it was built on, ends with this pass of
        // the loop.
        close();
    }
}

TEST_F(CheckoutControllerTest, AResultThatCannotBeShownAgainIsAnsweredButNotSaved) {
    // One answer for each reason not to save: an unknown type, data that is a map, a type that is
    // no number, and empty data.
    const char* answers[] = {R"({"type": 7, "data": "https://pay.example"})",
                             R"({"type": 0, "data": {"qr": "weixin://x"}})", R"({"type": "abc", "data": "x"})",
                             R"({"type": 0, "data": ""})"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        open(pendingTradeNo);
        const QString path = QString::fromLatin1(FakeOrders::kCheckoutPath);
        const std::string text(answer);
        // Sent as raw bytes so the body stays exactly as written above, and set for two requests
        // because the second pay() must ask again.
        stack.envelope.service.setAnswer(
            path, FakeAnswer::raw(200, QByteArray(text.data(), qsizetype(text.size())), "application/json"), 2);
        const int before = requests(FakeOrders::kCheckoutPath);
        const std::optional<PaymentResult> result = pay();
        ASSERT_TRUE(result.has_value());
        // The expected value is parsed from the same text, so the test holds for whatever
        // fromJson() makes of an odd answer.
        EXPECT_EQ(*result, PaymentResult::fromJson(parseWire(answer)));
        EXPECT_TRUE(controller->savedResults().isEmpty());
        EXPECT_FALSE(controller->hasSavedResult());
        EXPECT_FALSE(cached());
        pay();
        EXPECT_EQ(requests(FakeOrders::kCheckoutPath), before + 2) << "asked again";
        close();
        stack.envelope.service.clearAnswers();
    }
}

// Whether a result is saved depends on the selected method. Selecting 3 neither asks the service
// nor drops the results of 1 and 2, and going back to 1 finds its result again.
TEST_F(CheckoutControllerTest, AnotherMethodHasNoSavedResultUntilItHasItsOwn) {
    open(pendingTradeNo);
    pay();
    ASSERT_TRUE(controller->hasSavedResult());
    controller->selectMethod(2);
    EXPECT_FALSE(controller->hasSavedResult());
    pay();
    EXPECT_TRUE(controller->hasSavedResult());
    controller->selectMethod(3);
    EXPECT_FALSE(controller->hasSavedResult());
    controller->selectMethod(1);
    EXPECT_TRUE(controller->hasSavedResult());
    QList<qint64> saved;
    for (const auto& [id, result] : controller->savedResults()) saved << id;
    EXPECT_EQ(saved, (QList<qint64>{1, 2}));
}

// With the tunnel up and the plan ended, paying first waits for the tunnel
// to go down. A second tap meanwhile (the status then reads disconnecting,
// which the check lets through at once) must not pay the order as well.
TEST_F(CheckoutControllerTest, ASecondPayWhileTheTunnelGoesDownStartsNothing) {
    struct Case {
        const char* name;
        bool balanceCovers;
        CheckoutKind kind;
    };
    for (const Case c :
         {Case{"a QR method", false, CheckoutKind::qrImage}, Case{"the balance", true, CheckoutKind::balancePaid}}) {
        SCOPED_TRACE(c.name);
        // Otherwise a saved result could be answered without a request, and the number of
        // checkouts would say nothing about the second tap.
        stack.drive(stack.account.storage->remove(QString::fromLatin1(kCacheKey)));
        if (c.balanceCovers) {
            serviceOrder(pendingTradeNo)["total_amount"] = 0;
            stack.serviceOrders().setMethods(FakeJson::array());
        }
        UserSubscription ended;
        // Sixty seconds in the past on the stack's clock, which makes the subscription an ended
        // one and sends pay() through the disconnect first.
        ended.expiredAt = stack.envelope.time->epochSeconds() - 60;
        stack.account.user->publishSubscription(ended);
        auto connection = std::make_shared<SlowDisconnect>();
        ServiceRegistry::instance().put<VpnConnectionInterface>(connection);
        open(pendingTradeNo);
        const int checkouts = requests(FakeOrders::kCheckoutPath);

        // The probe keeps the payment suspended in the disconnect, which cannot finish before the
        // clock is moved.
        TaskProbe<std::optional<PaymentResult>> first(controller->pay());
        EXPECT_TRUE(controller->paying()) << "the pay bar is disabled while the tunnel goes down";
        TaskProbe<std::optional<PaymentResult>> second(controller->pay());
        // The second payment ends while the clock stands still, so it returned at once and did not
        // wait for the tunnel.
        ASSERT_TRUE(stack.waitFor([&] { return second.isDone(); }));
        EXPECT_EQ(second.result(), std::nullopt);
        stack.settle();
        EXPECT_EQ(requests(FakeOrders::kCheckoutPath), checkouts);

        stack.envelope.time->advance(SlowDisconnect::kTakes);
        ASSERT_TRUE(stack.waitFor([&] { return first.isDone(); }));
        ASSERT_TRUE(first.result().has_value());
        EXPECT_EQ(first.result()->kind, c.kind);
        // Gives a second checkout time to show up before the requests are counted.
        stack.settle();
        EXPECT_EQ(requests(FakeOrders::kCheckoutPath), checkouts + 1) << "one checkout for the order";
        EXPECT_EQ(connection->disconnects, 1);
        EXPECT_FALSE(controller->paying());
        EXPECT_EQ(stack.toasts.shown, QStringList{"warning: " + appText("vpn.auto_disconnect.expired")});

        close();
        // The registry outlives the test, and a connection left in it would be found by later
        // payments.
        ServiceRegistry::instance().remove<VpnConnectionInterface>();
        stack.serviceOrders().setMethods(std::nullopt);
        stack.toasts.shown.clear();
    }
}

// The order may move on while the tunnel goes down: the page hands a paid
// order to the watcher (closing the controller), or the user cancels it.
TEST_F(CheckoutControllerTest, APayThatResumesOnAClosedControllerOrAnOrderNoLongerPendingSendsNothing) {
    struct Case {
        const char* name;
        std::function<void(CheckoutController&)> meanwhile;
    };
    // Both changes are made on the controller while the payment is suspended, so a payment that
    // checked its state only before the disconnect would still send the checkout.
    const Case cases[] = {
        {"closed", [](CheckoutController& checkout) { checkout.close(); }},
        {"canceled", [](CheckoutController& checkout) { checkout.markCanceled(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserSubscription ended;
        ended.expiredAt = stack.envelope.time->epochSeconds() - 60;
        stack.account.user->publishSubscription(ended);
        auto connection = std::make_shared<SlowDisconnect>();
        ServiceRegistry::instance().put<VpnConnectionInterface>(connection);
        open(pendingTradeNo);
        const int checkouts = requests(FakeOrders::kCheckoutPath);
        TaskProbe<std::optional<PaymentResult>> paying(controller->pay());
        c.meanwhile(*controller);
        stack.envelope.time->advance(SlowDisconnect::kTakes);
        ASSERT_TRUE(stack.waitFor([&] { return paying.isDone(); }));
        EXPECT_EQ(paying.result(), std::nullopt);
        stack.settle();
        EXPECT_EQ(requests(FakeOrders::kCheckoutPath), checkouts);
        // The flag must be cleared on this early way out as well, or the pay bar would stay
        // disabled.
        EXPECT_FALSE(controller->paying());
        close();
        ServiceRegistry::instance().remove<VpnConnectionInterface>();
    }
}

TEST_F(CheckoutControllerTest, FailuresToastAndKeepWhatWasThere) {
    open(pendingTradeNo);
    const WireJson order = *controller->order();
    const QString detail = QString::fromLatin1(FakeOrders::kDetailPath);
    const QString checkout = QString::fromLatin1(FakeOrders::kCheckoutPath);
    const FakeAnswer refused = FakeAnswer::error(503, QStringLiteral("APP_BUSY"), QStringLiteral("The shop is busy"));

    // The refusal is set for one request only, so later requests get the service's normal answers
    // again. Each failure adds one toast: the list grows to 1, 2 and 3.
    stack.envelope.service.setAnswer(checkout, refused, 1);
    EXPECT_EQ(pay(), std::nullopt);
    EXPECT_FALSE(controller->paying());
    EXPECT_FALSE(controller->hasSavedResult());
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: The shop is busy"});

    stack.envelope.service.setAnswer(detail, refused, 1);
    stack.drive(controller->refreshDetail());
    // A failed refresh must not empty the order, because the page still shows it.
    EXPECT_EQ(controller->order(), order);
    EXPECT_EQ(stack.toasts.shown.size(), 2);

    stack.envelope.service.setAnswer(detail, refused, 1);
    stack.drive(controller->load());
    EXPECT_EQ(controller->order(), order) << "a failed load keeps the last detail";
    EXPECT_FALSE(controller->busy());
    EXPECT_EQ(stack.toasts.shown.size(), 3);
    close();

    // A first load that fails has no order and does not poll.
    stack.envelope.service.setAnswer(QString::fromLatin1(FakeOrders::kPaymentMethodsPath), refused, 1);
    open(pendingTradeNo);
    // Only the payment methods were refused, yet there is no order either: a load that fails in
    // one part takes over nothing.
    EXPECT_EQ(controller->order(), std::nullopt);
    EXPECT_FALSE(controller->isPolling());
    expectNoPoll();
}

// Cancelling takes two steps. The repository asks the service, and markCanceled() then brings the
// controller to status 2, stops its polling and clears its results.
TEST_F(CheckoutControllerTest, ACancelStopsPollingAndClearsTheSavedResults) {
    open(pendingTradeNo);
    pay();
    ASSERT_TRUE(cached());
    EXPECT_TRUE(stack.drive(stack.shopRepository.cancelOrder(pendingTradeNo)));
    EXPECT_EQ(lastBody(FakeOrders::kCancelPath), (FakeJson{{"trade_no", pendingTradeNo.toStdString()}}));
    controller->markCanceled();
    EXPECT_EQ(controller->status(), 2);
    EXPECT_FALSE(controller->isPolling());
    EXPECT_FALSE(controller->hasSavedResult());
    EXPECT_FALSE(cached());
    EXPECT_FALSE(stack.drive(stack.shopRepository.cancelOrder(pendingTradeNo))) << "only a pending order cancels";
    // Now the service itself refuses, and the order at index 1 must keep status 0.
    stack.serviceOrders().cancelRefuses = true;
    EXPECT_FALSE(stack.drive(stack.shopRepository.cancelOrder(tradeNoAt(1))));
    EXPECT_EQ(serviceOrder(tradeNoAt(1))["status"], 0);
    stack.serviceOrders().cancelRefuses = false;
}

// Restoring judges each entry on its own: a bad key or value is skipped while its neighbours still
// load. In the second case the text key is dropped and "2" remains, giving {2}.
TEST_F(CheckoutControllerTest, StoredEntriesOfAnotherShapeAreSkipped) {
    const std::string order = pendingTradeNo.toStdString();
    const WireJson good = {{"type", 0}, {"data", "weixin://ok"}};
    struct Case {
        const char* name;
        WireJson stored;
        QList<qint64> restored;
    };
    const Case cases[] = {
        {"the entry is no map", WireJson{{order, WireJson::array({good})}}, {}},
        {"a key is no number", WireJson{{order, {{"alipay", good}, {"2", good}}}}, {2}},
        {"a value is no map", WireJson{{order, {{"1", "weixin://x"}, {"3", good}}}}, {3}},
        {"a result without a target", WireJson{{order, {{"1", {{"type", -1}, {"data", "x"}}}, {"2", good}}}}, {2}},
        {"another order only", WireJson{{"elsewhere", {{"1", good}}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before open(), since the stored results are restored while the controller is
        // opened.
        storeCache(c.stored);
        open(pendingTradeNo);
        QList<qint64> restored;
        for (const auto& [id, result] : controller->savedResults()) restored << id;
        EXPECT_EQ(restored, c.restored);
        close();
    }
    // Here the whole value is text and not a map; the order must still open, with nothing
    // restored.
    stack.drive(stack.account.storage->write(QString::fromLatin1(kCacheKey), std::string("not a map")));
    open(pendingTradeNo);
    EXPECT_TRUE(controller->savedResults().isEmpty());
}

// Entering the route only registers a way to make the controller. The first lookup creates it and
// starts its load, and leaving the route removes it together with the poll it had armed.
TEST_F(CheckoutControllerTest, TheRouteRegistersItUnderTheTradeNumberAndReleasesIt) {
    RouteScope scope;
    scope.setParameters({{"tradeNo", pendingTradeNo}});
    addCheckoutRouteDependencies(scope);
    scope.enter();
    ServiceRegistry& registry = ServiceRegistry::instance();
    ASSERT_TRUE(registry.isRegistered<CheckoutController>(pendingTradeNo));
    EXPECT_FALSE(registry.isRegistered<CheckoutController>());
    EXPECT_EQ(requests(FakeOrders::kDetailPath), 0) << "made when the page looks it up";
    // This reference is valid only until scope.leave() below, which releases the controller.
    CheckoutController& made = registry.get<CheckoutController>(pendingTradeNo);
    EXPECT_EQ(made.tradeNo(), pendingTradeNo);
    ASSERT_TRUE(stack.waitFor([&] { return !made.busy() && made.order().has_value(); }));
    EXPECT_TRUE(made.isPolling());
    scope.leave();
    EXPECT_FALSE(registry.isRegistered<CheckoutController>(pendingTradeNo));
    expectNoPoll();
}
