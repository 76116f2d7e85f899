#pragma once

#include "connection/connection_stack.h"
#include "support/log_capture.h"
#include "support/recording_window.h"

#include "account/user_api.h"
#include "core/app_navigator.h"
#include "core/route_scope.h"
#include "home/home_controller.h"
#include "home/intro_tour_interface.h"
#include "home/main_shell_controller.h"
#include "home/shell_route_dependencies.h"
#include "platform/window_controller.h"
#include "referral/activity_service_interface.h"
#include "referral/checkin_service_interface.h"
#include "referral/event_poller_interface.h"
#include "referral/notices_service_interface.h"
#include "referral/startup_popups_interface.h"
#include "shop/coupon_wallet_interface.h"
#include "support/tickets_service_interface.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// One scripted load of a neighbour: each call is written to the shared call
// list under the neighbour's name, may take fake time and may fail.
struct ScriptedLoad {
    ScriptedLoad(QStringList& calls, QString name) : calls(calls), name(std::move(name)) {}

    QCoro::Task<> run() {
        calls << name;
        const std::chrono::milliseconds wait = delay;
        const std::optional<std::string> error = failure;
        if (wait.count() > 0) co_await TimerService::instance().sleepFor(wait);
        if (error) throw std::runtime_error(*error);
    }
    int count() const { return int(calls.count(name)); }

    QStringList& calls;
    QString name;
    std::chrono::milliseconds delay{0};
    std::optional<std::string> failure;
};

// Notices whose popup count the test sets; `changed` tells the subscribers.
class FakeNotices final : public QObject, public NoticesServiceInterface {
    Q_OBJECT

public:
    explicit FakeNotices(QStringList& calls) : load(calls, QStringLiteral("notices")) {}
    QCoro::Task<> refresh() override { return load.run(); }
    int popupNoticeCount() const override { return popupNotices; }
    QMetaObject::Connection subscribePopupNoticeChanges(QObject* context, std::function<void()> listener) override {
        return connect(this, &FakeNotices::changed, context, std::move(listener));
    }
    void setPopupNotices(int count) {
        popupNotices = count;
        emit changed();
    }
    ScriptedLoad load;
    int popupNotices = 0;

signals:
    void changed();
};

class FakeCheckin final : public CheckinServiceInterface {
public:
    explicit FakeCheckin(QStringList& calls) : load(calls, QStringLiteral("checkin")) {}
    QCoro::Task<> refresh() override { return load.run(); }
    bool loading() const override { return false; }
    bool loaded() const override { return load.count() > 0; }
    ScriptedLoad load;
};

class FakeActivity final : public ActivityServiceInterface {
public:
    explicit FakeActivity(QStringList& calls) : load(calls, QStringLiteral("activity")) {}
    QCoro::Task<> refresh() override { return load.run(); }
    bool loading() const override { return false; }
    bool loaded() const override { return load.count() > 0; }
    ScriptedLoad load;
};

class FakeCouponWallet final : public CouponWalletInterface {
public:
    explicit FakeCouponWallet(QStringList& calls) : load(calls, QStringLiteral("coupons")) {}
    QCoro::Task<> refresh() override { return load.run(); }
    ScriptedLoad load;
};

class FakeEventPoller final : public EventPollerInterface {
public:
    explicit FakeEventPoller(QStringList& calls) : load(calls, QStringLiteral("events")) {}
    QCoro::Task<> pollOnce() override { return load.run(); }
    ScriptedLoad load;
};

// Tickets whose list size and unread flag the test sets; `changed` tells
// the subscribers, as the service does when its list or seen marks change.
class ScriptedTickets final : public QObject, public TicketsServiceInterface {
    Q_OBJECT

public:
    explicit ScriptedTickets(QStringList& calls) : load(calls, QStringLiteral("tickets")) {}
    QCoro::Task<> refresh() override { return load.run(); }
    int ticketCount() const override { return tickets; }
    bool hasUnreadReplies() const override { return unread; }
    QMetaObject::Connection subscribeTicketChanges(QObject* context, std::function<void()> listener) override {
        return connect(this, &ScriptedTickets::changed, context, std::move(listener));
    }
    void setUnread(bool value) {
        unread = value;
        emit changed();
    }

    ScriptedLoad load;
    int tickets = 0;
    bool unread = false;

signals:
    void changed();
};

// Records the popup steps; a hook may change the screen while a step shows.
class FakePopups final : public StartupPopupsInterface {
public:
    QCoro::Task<> showUnreadPopup() override { return step(QStringLiteral("unread")); }
    QCoro::Task<> promptNewUserCoupon() override { return step(QStringLiteral("coupon")); }
    QCoro::Task<> announceCoupons() override { return step(QStringLiteral("announce")); }

    QStringList steps;
    std::function<void(const QString& step)> whileShowing;
    std::chrono::milliseconds showFor{0};
    std::optional<std::string> failure;

private:
    QCoro::Task<> step(QString name) {
        steps << name;
        if (whileShowing) whileShowing(name);
        const std::chrono::milliseconds wait = showFor;
        const std::optional<std::string> error = failure;
        if (wait.count() > 0) co_await TimerService::instance().sleepFor(wait);
        if (error) throw std::runtime_error(*error);
    }
};

// The app's route, open dialog and open sheet as the test sets them.
class ShellNavigator final : public AppNavigator {
public:
    ShellNavigator() : m_previous(AppNavigator::instance()) { AppNavigator::setInstance(this); }
    ~ShellNavigator() override { AppNavigator::setInstance(m_previous); }

    void push(const QString& path, const QVariant&) override { route = path; }
    QCoro::Task<QVariant> pushForResult(const QString& path, const QVariant&) override {
        route = path;
        co_return QVariant();
    }
    void replace(const QString& path, const QVariant&) override { route = path; }
    void replaceAll(const QString& path, const QVariant&) override { route = path; }
    void pop(const QVariant&) override {}
    bool canPop() const override { return false; }
    QString currentRouteName() const override { return route; }
    QVariantMap currentRouteParameters() const override { return {}; }
    bool isDialogOpen() const override { return dialogOpen; }
    bool isBottomSheetOpen() const override { return sheetOpen; }

    QString route = QStringLiteral("/shell");
    bool dialogOpen = false;
    bool sheetOpen = false;

private:
    AppNavigator* m_previous;
};

class FakeIntroTour final : public IntroTourInterface {
public:
    bool active() const override { return showing; }
    bool showing = false;
};

// The home controller's world: the connection stack (fake service, account,
// node list, fake native host, fake time), the neighbours as scripted fakes
// that record every load into `calls`, the popups, the route and the window,
// and the "/shell" route's scope, which makes the controllers as the app does.
class HomeStack {
public:
    HomeStack() {
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<ServerListController>(
            std::shared_ptr<ServerListController>(&stack.serverList, [](ServerListController*) {}));
        registry.put<NoticesServiceInterface>(notices);
        registry.put<CheckinServiceInterface>(checkin);
        registry.put<ActivityServiceInterface>(activity);
        registry.put<CouponWalletInterface>(coupons);
        registry.put<TicketsServiceInterface>(tickets);
        registry.put<EventPollerInterface>(events);
        registry.put<StartupPopupsInterface>(popups);
        registry.put<IntroTourInterface>(tour);
        addShellRouteDependencies(scope);
    }

    ~HomeStack() {
        scope.leave();
        stack.advance(std::chrono::seconds(130), std::chrono::seconds(1));
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<IntroTourInterface>();
        registry.remove<StartupPopupsInterface>();
        registry.remove<EventPollerInterface>();
        registry.remove<TicketsServiceInterface>();
        registry.remove<CouponWalletInterface>();
        registry.remove<ActivityServiceInterface>();
        registry.remove<CheckinServiceInterface>();
        registry.remove<NoticesServiceInterface>();
        registry.remove<ServerListController>();
    }

    // Signs in and loads the account, as a start after an earlier sign-in.
    void signInWithData() {
        stack.account.signIn();
        stack.account.drive(stack.account.user->refresh(true));
    }

    // Enters "/shell" and makes its home controller (its start-up runs).
    HomeController& enterShell() {
        scope.enter();
        HomeController& home = ServiceRegistry::instance().get<HomeController>();
        settle();
        return home;
    }
    MainShellController& shell() { return ServiceRegistry::instance().get<MainShellController>(); }

    // Lets sockets and the turns of the event loop run without moving time.
    void settle() { stack.settle(std::chrono::milliseconds(40)); }
    // Moves fake time in one step, then lets what fell due run.
    void jump(std::chrono::milliseconds by) {
        stack.envelope.time->advance(by);
        settle();
    }
    // A return to the foreground.
    void resume() {
        stack.lifecycle->moveTo(AppLifecycleState::paused);
        stack.lifecycle->moveTo(AppLifecycleState::resumed);
        settle();
    }
    // Drives `task` to its end on real sockets and fake time.
    template <typename T>
    auto drive(QCoro::Task<T> task) {
        return stack.account.drive(std::move(task));
    }

    QStringList logLines(const QString& containing) { return log.lines().filter(containing); }
    int userInfoRequests() const {
        return int(stack.envelope.service.requestsTo(QString::fromLatin1(UserApi::kInfoPath)).size());
    }

    ConnectionStack stack;
    LogCapture log{*stack.envelope.time};
    QStringList calls;
    std::shared_ptr<FakeNotices> notices = std::make_shared<FakeNotices>(calls);
    std::shared_ptr<FakeCheckin> checkin = std::make_shared<FakeCheckin>(calls);
    std::shared_ptr<FakeActivity> activity = std::make_shared<FakeActivity>(calls);
    std::shared_ptr<FakeCouponWallet> coupons = std::make_shared<FakeCouponWallet>(calls);
    std::shared_ptr<ScriptedTickets> tickets = std::make_shared<ScriptedTickets>(calls);
    std::shared_ptr<FakeEventPoller> events = std::make_shared<FakeEventPoller>(calls);
    std::shared_ptr<FakePopups> popups = std::make_shared<FakePopups>();
    std::shared_ptr<FakeIntroTour> tour = std::make_shared<FakeIntroTour>();
    ShellNavigator navigator;
    // Delivers only the events the test raises.
    RecordingWindow window;
    RouteScope scope;
};
