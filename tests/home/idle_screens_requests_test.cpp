#include "account/boot_fixture.h"

#include "account/session_service.h"
#include "app/ui/app_routes.h"
#include "core/service_registry.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/frame/app_router.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/load_more_trigger.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/two_tab_view.h"
#include "referral/activity_api.h"
#include "referral/event_api.h"
#include "referral/invite_api.h"
#include "referral/ui/activity_center_page.h"
#include "shop/order_api.h"
#include "support/fund_log_api.h"
#include "support/ticket_api.h"
#include "support/tickets_service.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace std::chrono_literals;

namespace {

// A paged screen: its route (and arguments), the request of its list, and
// the wire row of that list.
struct IdlePagedScreen {
    const char* name;
    const char* route;
    QVariant arguments;
    const char* listPath;
    std::function<FakeJson(qint64 key)> row;
    // The activity centre shows its grants on its second tab.
    int tab = 0;
};

void PrintTo(const IdlePagedScreen& screen, std::ostream* out) {
    *out << screen.name;
}

// How the service answers the later pages of the list.
enum class LaterPages {
    // Empty, with the first page's stale total.
    empty,
    // Page 1 again, whatever was asked, with the same stale total.
    sameRows,
    // A failure.
    failing,
};

const QList<IdlePagedScreen>& idlePagedScreens() {
    static const QList<IdlePagedScreen> screens = {
        {"orders",
         "/orders",
         {},
         OrderApi::kFetchPath,
         [](qint64 key) {
             return FakeJson{{"trade_no", "T" + std::to_string(key)},
                             {"total_amount", 100},
                             {"status", 3},
                             {"period", "month_price"},
                             {"created_at", 1700000000}};
         }},
        {"tickets",
         "/tickets",
         {},
         TicketApi::kFetchPath,
         [](qint64 key) {
             return FakeJson{{"id", key}, {"subject", "Subject"}, {"status", 1}, {"updated_at", 1700000000}};
         }},
        {"invite commissions",
         "/invite",
         {},
         InviteApi::kDetailsPath,
         [](qint64 key) {
             return FakeJson{{"invite_code", "ABCD"}, {"get_amount", key}, {"created_at", 1700000000}};
         }},
        {"activity rewards",
         "/activity-center",
         {},
         ActivityApi::kGrantsPath,
         [](qint64 key) {
             return FakeJson{{"id", key}, {"status", 1}, {"activity_name", "Gift"}};
         },
         1},
        {"balance log",
         "/balance-log",
         {},
         BalanceLogApi::kPath,
         [](qint64 key) {
             return FakeJson{{"type", "recharge"}, {"amount", key}, {"balance_after", key}, {"created_at", 1700000000}};
         }},
        {"commission log", "/balance-log", QVariantMap{{"tab", "commission"}}, CommissionLogApi::kPath,
         [](qint64 key) {
             return FakeJson{{"type", "earn"}, {"change", key}, {"trade_no", "T1"}, {"created_at", 1700000000}};
         }},
        {"traffic log",
         "/traffic-log",
         {},
         StatApi::kTrafficLogPath,
         [](qint64 key) {
             return FakeJson{{"u", key}, {"d", key}, {"record_at", 1700000000 - key * 86400}};
         }},
    };
    return screens;
}

// The whole client against the fake service, signed in, in a large window
// with every route of the table. The first page holds three rows, which do
// not fill the window, so the list asks for more pages by itself.
class IdleScreensRequestsTest : public ::testing::TestWithParam<IdlePagedScreen> {
protected:
    static constexpr int kFirstPageRows = 3;
    static constexpr qint64 kStaleTotal = 1000;
    // At most this many requests in an idle minute: "a few".
    static constexpr int kIdleBound = 3;

    void SetUp() override {
        boot.enterSplash();
        ASSERT_TRUE(boot.runBootToEnd());
        boot.service.accounts().addAccount("idle@veskvpn.example", "correct horse 7");
        SessionService& session = ServiceRegistry::instance().get<SessionService>();
        TaskProbe<AuthResult> login = boot.run(session.login("idle@veskvpn.example", "correct horse 7"));
        ASSERT_TRUE(login.isDone() && !login.hasFailed());
        boot.scope.leave();

        window = std::make_unique<QWidget>();
        window->resize(1600, 1000);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        OverlayHost::install(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        router = new AppRouter(appRoutes(), unknownRoute());
        layout->addWidget(new AppContentFrame(router, 1.0));
        window->show();
        QApplication::setActiveWindow(window.get());
        router->start("/profile/edit");
        pump(1s);
    }

    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Lets fake time pass, at most `pace` fake milliseconds per real one
    // and `step` per turn, so requests under way meet no fake time-out.
    void pump(std::chrono::milliseconds fake, int pace = 20, std::chrono::milliseconds step = 100ms) {
        boot.pace = pace;
        const auto until = Clock::instance().monotonic() + fake;
        boot.pumpUntil([&] { return Clock::instance().monotonic() >= until; }, step);
        // A page the router let go is deleted later, at the top of the loop:
        // a test pumps below it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void scriptList(LaterPages later) {
        const IdlePagedScreen& screen = GetParam();
        const QString path = QString::fromLatin1(screen.listPath);
        FakeJson rows = FakeJson::array();
        for (int key = 1; key <= kFirstPageRows; ++key) rows.push_back(screen.row(key));
        FakeAnswer first = FakeAnswer::json(FakeJson{{"data", rows}, {"total", kStaleTotal}});
        boot.service.clearAnswers();
        // The activity centre's service asks page 1 of the grants as well.
        boot.service.setAnswer(path, first, 2);
        switch (later) {
            case LaterPages::empty:
                boot.service.setAnswer(path,
                                       FakeAnswer::json(FakeJson{{"data", FakeJson::array()}, {"total", kStaleTotal}}));
                break;
            case LaterPages::sameRows:
                boot.service.setAnswer(path, first);
                break;
            case LaterPages::failing:
                boot.service.setAnswer(path,
                                       FakeAnswer::error(503, QStringLiteral("APP_BUSY"), QStringLiteral("Busy")));
                break;
        }
    }

    void open() {
        const IdlePagedScreen& screen = GetParam();
        router->replaceAll(QString::fromLatin1(screen.route), screen.arguments);
        router->finishTransition();
        if (screen.tab != 0) {
            auto* page = router->currentPage()->findChild<ActivityCenterPage*>();
            if (!page) page = qobject_cast<ActivityCenterPage*>(router->currentPage());
            ASSERT_NE(page, nullptr);
            page->tabs()->selectIndex(screen.tab);
        }
    }

    // The requests since the log was last cleared, outside the event poll
    // and the payment polls.
    QStringList countedRequests() const {
        QStringList paths;
        for (const FakeRequest& request : boot.service.requests()) {
            if (request.path == QLatin1StringView(EventApi::kPollPath) ||
                request.path == QLatin1StringView(OrderApi::kCheckPath))
                continue;
            paths << request.path + QString::fromStdString(request.opened.dump());
        }
        return paths;
    }

    // "<count> requests: <the first few>", for a failure's message.
    static std::string summary(const QStringList& requests) {
        return std::to_string(requests.size()) + " requests: " + requests.mid(0, 6).join(", ").toStdString();
    }

    BootFixture boot;
    std::unique_ptr<QWidget> window;
    AppRouter* router = nullptr;
};

}  // namespace

TEST_P(IdleScreensRequestsTest, AnOpenScreenLeftIdleAsksAFewTimesAMinuteAtMostWhateverTheServiceAnswers) {
    struct Case {
        const char* name;
        LaterPages later;
    };
    const Case cases[] = {
        {"a stale total and empty later pages", LaterPages::empty},
        {"a stale total and page 1 for every page", LaterPages::sameRows},
        {"a stale total and failing later pages", LaterPages::failing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        router->replaceAll("/profile/edit");
        router->finishTransition();
        // The ticket list lives on with the run: each case starts it empty,
        // as a new session does, so the screen loads it again.
        if (auto* tickets = ServiceRegistry::instance().find<TicketsService>()) tickets->reset();
        pump(2s);
        scriptList(c.later);
        boot.service.clearRequests();
        open();
        // The screen's own first loads.
        pump(5s);
        const QStringList opening = countedRequests().filter(QString::fromLatin1(GetParam().listPath));
        EXPECT_LE(opening.size(), 1 + LoadMoreTrigger::kFillPages) << summary(opening);
        boot.service.clearRequests();
        // Then a minute with nobody touching it.
        pump(60s, 100, 1s);
        const QStringList idle = countedRequests();
        EXPECT_LE(idle.size(), kIdleBound) << summary(idle);
    }
}

INSTANTIATE_TEST_SUITE_P(PagedScreens, IdleScreensRequestsTest, ::testing::ValuesIn(idlePagedScreens()),
                         [](const ::testing::TestParamInfo<IdlePagedScreen>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });
