#pragma once

#include "account/account_stack.h"
#include "api/api_errors.h"
#include "core/neighbour_services.h"
#include "core/service_registry.h"
#include "shop/coupon_api.h"
#include "shop/coupon_wallet_controller.h"
#include "shop/order_api.h"
#include "shop/plan_api.h"
#include "shop/plan_repository.h"
#include "shop/shop_repository.h"
#include "support/recording_toasts.h"

#include <QStringList>

#include <memory>

inline constexpr char kPlanFetchPath[] = "/api/v1/app/plan/fetch";
inline constexpr char kCouponMinePath[] = "/api/v1/app/coupon/mine";

// The shop's services as the start-up table wires them (PlanApi and
// PlanRepository, CouponApi and the coupon wallet, OrderApi and
// ShopRepository, both repositories registered for the route factories,
// the API client's error texts for the kit), over the account stack: the envelope, the fake service on the
// stack's fake time and a session. Toasts are recorded.
class ShopStack {
public:
    ShopStack()
        : envelope(account.envelope),
          planApi(*envelope.api),
          planRepository(planApi),
          couponApi(*envelope.api),
          wallet(std::make_shared<CouponWalletController>(couponApi, *account.storage)),
          orderApi(*envelope.api),
          shopRepository(orderApi) {
        FakeTime* clock = &*envelope.time;
        envelope.service.shop().setClock([clock] { return clock->epochSeconds(); });
        // As the start-up table does once the API client is in.
        NeighbourServices::setErrorMessage([](const std::exception_ptr& error) { return apiErrorMessage(error); });
        ServiceRegistry::instance().put<PlanRepository>(
            std::shared_ptr<PlanRepository>(&planRepository, [](PlanRepository*) {}));
        ServiceRegistry::instance().put<ShopRepository>(
            std::shared_ptr<ShopRepository>(&shopRepository, [](ShopRepository*) {}));
    }
    ~ShopStack() {
        account.drain();
        ServiceRegistry::instance().remove<ShopRepository>();
        ServiceRegistry::instance().remove<PlanRepository>();
        NeighbourServices::resetForTesting();
    }
    ShopStack(const ShopStack&) = delete;
    ShopStack& operator=(const ShopStack&) = delete;

    QString signIn(const QString& email = QStringLiteral("mira@veskvpn.example")) {
        currentEmail = email;
        return account.signIn(email);
    }
    // The signed-in account's wallet on the service's side.
    FakeShop::Wallet& serviceWallet() { return envelope.service.shop().wallet(currentEmail); }
    // The signed-in account's orders on the service's side, and their switches.
    FakeOrders& serviceOrders() { return envelope.service.shop().orders(); }
    FakeJson& orderHistory() { return serviceOrders().orders(currentEmail); }
    int requestsTo(const char* path) const { return static_cast<int>(envelope.requestsTo(path).size()); }

    template <typename T>
    auto drive(QCoro::Task<T> task) {
        return account.drive(std::move(task));
    }
    // Lets answers, resumptions and writes that are under way arrive
    // (real time for the sockets, no fake time moved).
    void settle() {
        envelope.pumpUntil([] { return false; }, std::chrono::milliseconds(40));
    }
    template <typename Done>
    bool waitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        envelope.pumpUntil(done, limit);
        return done();
    }
    QStringList logged(const QString& containing) const { return envelope.log.everyLine().filter(containing); }

    AccountStack account;
    EnvelopeStack& envelope;
    RecordingToasts toasts;
    PlanApi planApi;
    PlanRepository planRepository;
    CouponApi couponApi;
    std::shared_ptr<CouponWalletController> wallet;
    OrderApi orderApi;
    ShopRepository shopRepository;
    QString currentEmail;
};
