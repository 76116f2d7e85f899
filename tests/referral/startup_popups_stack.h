#pragma once

#include "referral/activity_stack.h"
#include "support/log_capture.h"
#include "support/pushed_routes.h"

#include "referral/notice_api.h"
#include "referral/notice_repository.h"
#include "referral/notices_service.h"
#include "referral/notices_ui_hooks.h"
#include "referral/startup_popups.h"
#include "shop/coupon_api.h"
#include "shop/coupon_wallet_controller.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

// One dialog the coupon presenter was asked to show.
struct ShownCouponDialog {
    NewUserCoupon coupon;
    std::optional<QString> title;
    std::optional<QString> body;
};

// The three start-up popups over their real services (the activities,
// the coupon wallet and the notices, as the start-up table wires them) on
// the account stack with the fake service on fake time. The presenters
// record what they were asked to show; the unread popup answers
// `unreadAnswer` (its notices: the first `viewedCount` it was given).
class StartupPopupsStack {
public:
    StartupPopupsStack()
        : couponApi(*activities.envelope.api),
          wallet(std::make_shared<CouponWalletController>(couponApi, *activities.account.storage)),
          noticeApi(*activities.envelope.api),
          noticeRepository(noticeApi),
          notices(std::make_shared<NoticesService>(noticeRepository, *activities.account.storage)) {
        FakeTime* clock = &*activities.envelope.time;
        service().shop().setClock([clock] { return clock->epochSeconds(); });
        service().noticeBoard().setClock([clock] { return clock->epochSeconds(); });
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<CouponWalletController>(wallet);
        registry.put<NoticesService>(notices);
        ActivityUi::setNewUserCouponDialogPresenter(
            [this](NewUserCoupon coupon, std::optional<QString> title, std::optional<QString> body) {
                shown.append({std::move(coupon), std::move(title), std::move(body)});
                return done();
            });
        NoticesUi::setUnreadPopupPresenter([this](QList<Notice> given) {
            offered.append(given);
            UnreadPopupResult result;
            result.action = unreadAnswer;
            result.notices = given.mid(0, viewedCount);
            return answer(result);
        });
    }
    ~StartupPopupsStack() {
        activities.account.drain();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<NoticesService>();
        registry.remove<CouponWalletController>();
        NoticesUi::resetForTesting();
    }

    // Signs in with the account record loaded (its uuid is the prompt's key).
    void signIn(const QString& email = QStringLiteral("ines@veskvpn.example")) {
        activities.signIn(email);
        activities.drive(activities.account.user->refresh(true));
    }
    QString uuid() const { return activities.account.user->userInfo()->uuid; }
    FakeService& service() { return activities.envelope.service; }
    LocalStorage& storage() { return *activities.account.storage; }
    FakeShop::Wallet& serviceWallet() { return service().shop().wallet(activities.currentEmail); }
    template <typename T>
    auto drive(QCoro::Task<T> task) {
        return activities.drive(std::move(task));
    }

    ActivityStack activities;
    LogCapture log{*activities.envelope.time};
    PushedRoutes navigator;
    CouponApi couponApi;
    std::shared_ptr<CouponWalletController> wallet;
    NoticeApi noticeApi;
    NoticeRepository noticeRepository;
    std::shared_ptr<NoticesService> notices;
    StartupPopups popups;
    QList<ShownCouponDialog> shown;
    QList<QList<Notice>> offered;
    UnreadPopupAction unreadAnswer = UnreadPopupAction::dismissed;
    int viewedCount = 0;

private:
    static QCoro::Task<> done() { co_return; }
    static QCoro::Task<UnreadPopupResult> answer(UnreadPopupResult result) { co_return result; }
};
