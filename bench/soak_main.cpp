// The soak run of `make bench`: the whole client in one process against an
// in-process fake service, in the offscreen platform, signed in as the demo
// account, opening and closing its pushed pages, switching its tabs and
// taking in server events for as long as a day of use, then telling what it
// kept: the resident memory, the live QObjects and the longest time the
// event loop was held by one event.
//
// Time is fake (the client's clock and timers, on which every animation and
// wait runs): each turn of the scenario gives the event loop a millisecond
// of real time, then moves the clock one frame on, so a page's transition,
// its requests and its frames all run, but nobody waits for the wall clock.
// The sockets, the painting and the work of each event are real.
//
// Usage: vesk_soak [--rounds N] [--events N]
//   --rounds  times each page is opened and closed, and times the four tabs
//             are switched through (1000)
//   --events  server events pushed through the event poller (10000)
// It answers 0 when the run went through, 1 when a step never got where it
// was meant to (a page that never showed, a sign-in that failed).
#include "account/login_controller.h"
#include "app/app_entry.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/app_navigator.h"
#include "core/service_registry.h"
#include "core/ui/frame/app_application.h"
#include "core/ui/frame/app_window.h"
#include "fake_service.h"
#include "home/main_shell_interface.h"
#include "linux_native_host.h"
#include "referral/event_poller_interface.h"
#include "shop/ui/top_up.h"
#include "support/fake_time.h"

#include <QCoro/QCoroTimer>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>

// Qt's object hooks (QtCore's private qhooks_p.h): the slots a debugger
// fills to hear of every QObject made and destroyed.
extern quintptr qtHookData[];

using namespace std::chrono_literals;

namespace {

constexpr int kAddObjectHook = 3;
constexpr int kRemoveObjectHook = 4;

// Every QObject alive, whichever thread made it.
struct LiveObjects {
    std::mutex lock;
    std::unordered_set<QObject*> objects;
};
LiveObjects& liveObjects() {
    static auto* live = new LiveObjects;
    return *live;
}
void objectAdded(QObject* object) {
    LiveObjects& live = liveObjects();
    const std::lock_guard<std::mutex> guard(live.lock);
    live.objects.insert(object);
}
void objectRemoved(QObject* object) {
    LiveObjects& live = liveObjects();
    const std::lock_guard<std::mutex> guard(live.lock);
    live.objects.erase(object);
}
void installObjectHooks() {
    liveObjects();
    qtHookData[kAddObjectHook] = reinterpret_cast<quintptr>(&objectAdded);
    qtHookData[kRemoveObjectHook] = reinterpret_cast<quintptr>(&objectRemoved);
}
std::unordered_set<QObject*> liveSnapshot() {
    LiveObjects& live = liveObjects();
    const std::lock_guard<std::mutex> guard(live.lock);
    return live.objects;
}
// The classes of the objects alive now that were not in `before`, most first.
std::vector<std::pair<QString, int>> surplusByClass(const std::unordered_set<QObject*>& before) {
    std::map<QString, int> counts;
    LiveObjects& live = liveObjects();
    const std::lock_guard<std::mutex> guard(live.lock);
    for (QObject* object : live.objects)
        if (!before.count(object)) ++counts[QString::fromLatin1(object->metaObject()->className())];
    std::vector<std::pair<QString, int>> sorted(counts.begin(), counts.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}

// The resident set, in bytes: as it stands, and after the allocator handed
// its free pages back.
struct Resident {
    qint64 raw = 0;
    qint64 trimmed = 0;
};
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}
Resident resident() {
    Resident now;
    now.raw = residentBytes();
    ::malloc_trim(0);
    now.trimmed = residentBytes();
    return now;
}
double mib(qint64 bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

// What the scenario is doing, for the longest stall's report.
QString g_step = QStringLiteral("start");

// The application object, timing every event it delivers from the event
// loop (nested deliveries count toward the one that caused them).
class SoakApplication : public AppApplication {
public:
    using AppApplication::AppApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0) {
            ++m_depth;
            const bool handled = AppApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        m_depth = 1;
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuBefore = threadCpuNs();
        // Read before delivery: the receiver may be gone after it.
        const int type = event->type();
        const char* receiverClass = receiver ? receiver->metaObject()->className() : "nothing";
        const bool handled = AppApplication::notify(receiver, event);
        const qint64 took = timer.nsecsElapsed();
        const qint64 cpu = threadCpuNs() - cpuBefore;
        m_depth = 0;
        if (cpu > kLongNs) {
            ++longCount;
            if (longCount <= kLongShown)
                std::printf("    stall %.1f ms (%.1f ms of the thread's time): event %d to a %s, %s\n", took / 1e6,
                            cpu / 1e6, type, receiverClass, qPrintable(g_step));
        }
        if (took > longestNs) {
            longestNs = took;
            longestWhat = QStringLiteral("event %1 to a %2, %3").arg(type).arg(QLatin1String(receiverClass), g_step);
        }
        if (cpu > longestCpuNs) {
            longestCpuNs = cpu;
            longestCpuWhat = QStringLiteral("event %1 to a %2, %3").arg(type).arg(QLatin1String(receiverClass), g_step);
        }
        return handled;
    }

    // The main thread's own time: on a loaded machine an event's wall time
    // also holds the time the thread waited for a core.
    static qint64 threadCpuNs() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    // Events whose work took longer than a frame budget of 50 ms of the
    // thread's time: the first few are printed as they happen.
    static constexpr qint64 kLongNs = 50'000'000;
    static constexpr int kLongShown = 20;
    // The longest in wall time and in the thread's time.
    qint64 longestNs = 0;
    QString longestWhat;
    qint64 longestCpuNs = 0;
    QString longestCpuWhat;
    int longCount = 0;

private:
    int m_depth = 0;
};

struct Options {
    int rounds = 1000;
    int events = 10000;
};

// One page the rounds open and close.
struct Page {
    QString path;
    // The route the push leads to (the path's pattern).
    QString route;
};

class Soak {
public:
    Soak(FakeService& service, FakeTime& time, SoakApplication& app, Options options)
        : m_service(service), m_time(time), m_app(app), m_options(options) {
        QObject::connect(&service, &FakeService::requestReceived, [this](const FakeRequest&) {
            ++m_requests;
            m_sinceRequest.restart();
        });
        m_sinceRequest.start();
        AppLog::setObserverForTesting([this](char level, const QString& message) {
            if (level == 'W') ++m_warnings;
            if (level == 'E') {
                ++m_errors;
                if (m_errorLines.size() < 5) m_errorLines << message;
            }
        });
    }
    ~Soak() { AppLog::setObserverForTesting(nullptr); }

    QCoro::Task<> run() {
        try {
            co_await runSteps();
        } catch (const std::exception& failure) {
            std::printf("soak: failed: %s\n", failure.what());
            m_failed = true;
        }
        QCoreApplication::exit(m_failed ? 1 : 0);
    }

private:
    struct Failure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // One turn: a millisecond of the event loop, then a frame of fake time.
    QCoro::Task<> turn() {
        co_await QCoro::sleepFor(1ms);
        m_time.advance(16ms);
        // The fake service logs every request; the soak keeps none of them.
        if (m_service.requests().size() > 64) m_service.clearRequests();
    }

    // Until `task` is done, turning the clock meanwhile (the task may wait on
    // the clock); at most `maxTurns` turns.
    QCoro::Task<> drive(QCoro::Task<> task, const char* what, int maxTurns = 6000) {
        bool done = false;
        std::exception_ptr error;
        auto watch = [](QCoro::Task<> task, bool* done, std::exception_ptr* error) -> QCoro::Task<> {
            try {
                co_await task;
            } catch (...) {
                *error = std::current_exception();
            }
            *done = true;
        };
        QCoro::Task<> watching = watch(std::move(task), &done, &error);
        for (int turns = 0; !done && turns < maxTurns; ++turns) co_await turn();
        if (!done) throw Failure(std::string(what) + " never ended");
        co_await watching;
        if (error) std::rethrow_exception(error);
    }

    // At least `minTurns` turns, then until no request has reached the
    // service for ten turns and 30 ms; at most `maxTurns`.
    QCoro::Task<> settle(int minTurns, int maxTurns = 4000) {
        int quiet = 0;
        qint64 seen = m_requests;
        for (int done = 0; done < maxTurns; ++done) {
            co_await turn();
            quiet = m_requests == seen ? quiet + 1 : 0;
            seen = m_requests;
            if (done >= minTurns && quiet >= 10 && m_sinceRequest.elapsed() >= 30) co_return;
        }
    }

    static AppNavigator& navigator() {
        AppNavigator* navigator = AppNavigator::instance();
        if (!navigator) throw Failure("no navigator");
        return *navigator;
    }

    // Until the topmost route is `route`, at most `maxTurns` turns.
    QCoro::Task<> reach(const QString& route, int maxTurns = 6000) {
        for (int done = 0; done < maxTurns; ++done) {
            if (AppNavigator::instance() && AppNavigator::instance()->currentRouteName() == route) co_return;
            co_await turn();
        }
        throw Failure(("never reached " + route + " (at " +
                       (AppNavigator::instance() ? AppNavigator::instance()->currentRouteName() : QString()) + ")")
                          .toStdString());
    }

    // Back to the bare shell: every dialog, sheet and pushed route closed.
    QCoro::Task<> backToShell() {
        AppNavigator& root = navigator();
        if (root.currentRouteName() != u"/shell" || root.isDialogOpen() || root.isBottomSheetOpen()) {
            popRootUntil(isShellRoute);
            co_await settle(20);
        }
        if (navigator().currentRouteName() != u"/shell") throw Failure("the shell is not on top after closing");
    }

    QCoro::Task<> signIn() {
        g_step = QStringLiteral("start-up");
        co_await reach(QStringLiteral("/login"));
        co_await settle(20);
        const FakeAccounts::Account& demo = m_service.accounts().demoAccount();
        LoginController& login = ServiceRegistry::instance().get<LoginController>();
        login.setEmailText(demo.email);
        login.setPasswordText(demo.password);
        QCoro::Task<> submitting = drive(login.submit(), "the sign-in");
        co_await submitting;
        g_step = QStringLiteral("sign-in");
        co_await reach(QStringLiteral("/shell"));
        // The shell's start-up loads and popups.
        co_await settle(200);
        co_await backToShell();
        co_await settle(60);
    }

    std::vector<Page> pages() {
        const QString email = m_service.accounts().demoAccount().email;
        const qint64 now = m_time.epochSeconds();
        QString anyOrder;
        QString pendingOrder;
        for (const FakeJson& order : m_service.shop().orders().orders(email)) {
            const QString tradeNo = QString::fromStdString(order.value("trade_no", std::string()));
            if (anyOrder.isEmpty()) anyOrder = tradeNo;
            if (pendingOrder.isEmpty() && order.value("status", -1) == 0 && order.value("expires_at", qint64(0)) > now)
                pendingOrder = tradeNo;
        }
        if (anyOrder.isEmpty() || pendingOrder.isEmpty()) throw Failure("the demo account has no pending order");
        return {
            {QStringLiteral("/orders"), QStringLiteral("/orders")},
            {"/orders/detail/" + anyOrder, QStringLiteral("/orders/detail/:tradeNo")},
            {"/orders/checkout/" + pendingOrder, QStringLiteral("/orders/checkout/:tradeNo")},
            {QStringLiteral("/tickets"), QStringLiteral("/tickets")},
            {"/tickets/chat/" + QString::number(FakeTicketDesk::kLongTicketId), QStringLiteral("/tickets/chat/:id")},
            {QStringLiteral("/invite"), QStringLiteral("/invite")},
            {QStringLiteral("/activity-center"), QStringLiteral("/activity-center")},
            {QStringLiteral("/notifications"), QStringLiteral("/notifications")},
            {QStringLiteral("/server-status"), QStringLiteral("/server-status")},
            {QStringLiteral("/balance-log"), QStringLiteral("/balance-log")},
            {QStringLiteral("/tv-push"), QStringLiteral("/tv-push")},
            {QStringLiteral("/settings/vpn"), QStringLiteral("/settings/vpn")},
        };
    }

    QCoro::Task<> openAndClose(const Page& page) {
        g_step = "opening " + page.path;
        navigator().push(page.path);
        co_await reach(page.route, 200);
        co_await settle(30);
        g_step = "closing " + page.path;
        navigator().pop();
        co_await reach(QStringLiteral("/shell"), 200);
        co_await settle(25);
        co_await backToShell();
    }

    QCoro::Task<> openAndCloseTopUp() {
        g_step = QStringLiteral("opening the top-up sheet");
        bool closed = false;
        auto sheet = [](bool* closed) -> QCoro::Task<> {
            QCoro::Task<> opening = openTopUp();
            co_await opening;
            *closed = true;
        };
        QCoro::Task<> open = sheet(&closed);
        co_await settle(30);
        if (!navigator().isBottomSheetOpen()) throw Failure("the top-up sheet never opened");
        g_step = QStringLiteral("closing the top-up sheet");
        popRootUntil(isShellRoute);
        for (int done = 0; done < 400 && !closed; ++done) co_await turn();
        if (!closed) throw Failure("the top-up sheet never closed");
        co_await open;
        co_await settle(10);
    }

    void report(const char* when) {
        const Resident now = resident();
        const size_t objects = liveSnapshot().size();
        std::printf("  %-34s RSS %7.1f MiB (%7.1f MiB trimmed), %6zu QObjects\n", when, mib(now.raw), mib(now.trimmed),
                    objects);
        std::fflush(stdout);
    }

    QCoro::Task<> runSteps() {
        QElapsedTimer whole;
        whole.start();
        co_await signIn();
        const std::vector<Page> list = pages();
        const std::unordered_set<QObject*> atStart = liveSnapshot();
        const Resident start = resident();
        std::printf("soak: %d rounds of %zu pages and the top-up sheet, %d rounds of four tab switches, %d events\n",
                    m_options.rounds, list.size(), m_options.rounds, m_options.events);
        report("signed in, on the shell:");
        // The growth that counts is after the first hundred rounds (a tenth of
        // a shorter run), once caches and pools have filled.
        const int warmUp = m_options.rounds > 100 ? 100 : std::max(1, m_options.rounds / 10);
        Resident afterWarmUp = start;
        size_t objectsAfterWarmUp = atStart.size();
        m_app.longestNs = 0;
        m_app.longestCpuNs = 0;
        m_app.longCount = 0;
        qint64 warmUpLongestNs = 0;
        QString warmUpLongestWhat;
        qint64 warmUpLongestCpuNs = 0;
        QString warmUpLongestCpuWhat;

        QElapsedTimer phase;
        phase.start();
        for (int round = 1; round <= m_options.rounds; ++round) {
            for (const Page& page : list) co_await openAndClose(page);
            co_await openAndCloseTopUp();
            if (round == warmUp) {
                afterWarmUp = resident();
                objectsAfterWarmUp = liveSnapshot().size();
                report(qPrintable(QStringLiteral("after %1 page rounds:").arg(round)));
                warmUpLongestNs = m_app.longestNs;
                warmUpLongestWhat = m_app.longestWhat;
                warmUpLongestCpuNs = m_app.longestCpuNs;
                warmUpLongestCpuWhat = m_app.longestCpuWhat;
                m_app.longestNs = 0;
                m_app.longestCpuNs = 0;
            }
            if (round % 100 == 0 && round != warmUp) report(qPrintable(QStringLiteral("after %1 page rounds:").arg(round)));
        }
        const Resident afterPages = resident();
        std::printf("  pages: %.0f s\n", phase.elapsed() / 1000.0);

        phase.restart();
        for (int round = 1; round <= m_options.rounds; ++round) {
            for (const int tab : {MainShellInterface::kNodesTab, MainShellInterface::kPlansTab,
                                  MainShellInterface::kProfileTab, MainShellInterface::kHomeTab}) {
                g_step = QStringLiteral("switching to tab %1").arg(tab);
                ServiceRegistry::instance().get<MainShellInterface>().switchTab(tab);
                co_await settle(20);
            }
            co_await backToShell();
        }
        report("after the tab switches:");
        std::printf("  tabs: %.0f s\n", phase.elapsed() / 1000.0);

        phase.restart();
        const QString email = m_service.accounts().demoAccount().email;
        // What the service sends in the course of a day, none that signs out or switches nodes.
        const std::vector<std::pair<QString, FakeJson>> kinds = {
            {QStringLiteral("notice_pushed"), FakeJson::object()},
            {QStringLiteral("config_updated"), FakeJson::object()},
            {QStringLiteral("nodes_updated"), FakeJson::object()},
            {QStringLiteral("activity_reward"), FakeJson::object()},
            {QStringLiteral("promotion_started"), {{"id", 7}}},
        };
        constexpr int kPerPoll = 10;
        for (int pushed = 0; pushed < m_options.events;) {
            g_step = QStringLiteral("server events from %1").arg(pushed);
            for (int i = 0; i < kPerPoll && pushed < m_options.events; ++i, ++pushed) {
                const auto& [type, payload] = kinds[size_t(pushed) % kinds.size()];
                m_service.events().push(email, type, payload);
            }
            QCoro::Task<> polling = drive(ServiceRegistry::instance().get<EventPollerInterface>().pollOnce(), "a poll");
            co_await polling;
            co_await settle(4);
            if (pushed % 1000 == 0) co_await backToShell();
        }
        co_await backToShell();
        co_await settle(100);
        report("after the server events:");
        std::printf("  events: %.0f s\n", phase.elapsed() / 1000.0);

        const Resident end = resident();
        const size_t objectsAtEnd = liveSnapshot().size();
        std::printf("soak: %.0f s in all\n", whole.elapsed() / 1000.0);
        std::printf("  RSS growth after the first %d page rounds: %+.1f MiB to the end of the pages, %+.1f MiB "
                    "to the end (trimmed: %+.1f, %+.1f)\n",
                    warmUp, mib(afterPages.raw - afterWarmUp.raw), mib(end.raw - afterWarmUp.raw),
                    mib(afterPages.trimmed - afterWarmUp.trimmed), mib(end.trimmed - afterWarmUp.trimmed));
        std::printf("  QObjects: %zu at the start, %zu after the warm-up, %zu at the end\n", atStart.size(),
                    objectsAfterWarmUp, objectsAtEnd);
        if (objectsAtEnd > atStart.size()) {
            std::printf("  objects alive at the end that were not at the start, by class:\n");
            int shown = 0;
            for (const auto& [name, count] : surplusByClass(atStart)) {
                if (++shown > 12) break;
                std::printf("    %5d %s\n", count, qPrintable(name));
            }
        }
        std::printf("  longest event-loop stall in the first %d page rounds: %.1f ms (%s)\n", warmUp,
                    warmUpLongestNs / 1e6, qPrintable(warmUpLongestWhat));
        std::printf("    in the thread's time: %.1f ms (%s)\n", warmUpLongestCpuNs / 1e6,
                    qPrintable(warmUpLongestCpuWhat));
        std::printf("  longest event-loop stall after them: %.1f ms (%s)\n", m_app.longestNs / 1e6,
                    qPrintable(m_app.longestWhat));
        std::printf("    in the thread's time: %.1f ms (%s)\n", m_app.longestCpuNs / 1e6,
                    qPrintable(m_app.longestCpuWhat));
        std::printf("  events whose work took over 50 ms of the thread's time after sign-in: %d\n", m_app.longCount);
        std::printf("  log: %d warnings, %d errors\n", m_warnings, m_errors);
        for (const QString& line : std::as_const(m_errorLines)) std::printf("    E %s\n", qPrintable(line));
        std::fflush(stdout);
    }

    FakeService& m_service;
    FakeTime& m_time;
    SoakApplication& m_app;
    Options m_options;
    qint64 m_requests = 0;
    QElapsedTimer m_sinceRequest;
    int m_warnings = 0;
    int m_errors = 0;
    QStringList m_errorLines;
    bool m_failed = false;
};

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    installObjectHooks();
    // A run directory of its own, as `make run` lays one out: nothing of the
    // user's is read or written.
    QTemporaryDir run;
    if (!run.isValid()) return 1;
    const QDir runDir(run.path());
    for (const char* folder : {"app-support", "config", "downloads", "helper"}) runDir.mkpath(folder);
    qputenv("VESK_APP_SUPPORT_DIR", runDir.filePath("app-support").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", runDir.filePath("config").toLocal8Bit());
    qputenv("VESK_DOWNLOADS_DIR", runDir.filePath("downloads").toLocal8Bit());
    qputenv("VESK_HELPER_SOCKET_DIR", runDir.filePath("helper").toLocal8Bit());
    qputenv("VESK_CORE_SEAL_KEY_FILE", runDir.filePath("core-seal-key.json").toLocal8Bit());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A start after the onboarding and the consent, as on a used machine.
    if (!writeFile(runDir.filePath("app-support/local_storage.json"),
                   R"({"onboarding_done":true,"legal.consent_accepted":true})"))
        return 1;

    ScopedFakeTime time(QDateTime::currentDateTime());
    SoakApplication app(argc, argv);
    QApplication::setOrganizationName("VeskVPN");
    QApplication::setApplicationName("VeskVPN");
    QApplication::setApplicationVersion(VESK_VERSION);

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption roundsOption("rounds", "Times each page is opened and closed and the tabs switched through.",
                                    "n", "1000");
    QCommandLineOption eventsOption("events", "Server events pushed through the event poller.", "n", "10000");
    parser.addOptions({roundsOption, eventsOption});
    parser.process(app);
    Options options;
    options.rounds = std::max(1, parser.value(roundsOption).toInt());
    options.events = std::max(0, parser.value(eventsOption).toInt());

    FakeService service;
    service.envelope().setRequired(true);
    FakeTime* clock = &*time;
    const auto seconds = [clock] { return clock->epochSeconds(); };
    service.accounts().setClock(seconds);
    service.activities().setClock(seconds);
    service.envelope().setClock(seconds);
    service.events().setClock(seconds);
    service.fundLogs().setClock(seconds);
    service.invites().setClock(seconds);
    service.noticeBoard().setClock(seconds);
    service.shop().setClock(seconds);
    service.ticketDesk().setClock(seconds);
    service.upgrade().setMode(FakeUpgrade::Mode::none);
    FakeEndpoint* http = service.addEndpoint(FakeEndpoint::Kind::http, QHostAddress::LocalHost);
    FakeEndpoint* https = service.addEndpoint(FakeEndpoint::Kind::https, QHostAddress::LocalHost);
    const QString overridePath = runDir.filePath("override.json");
    if (!http || !https || !service.writeOverrideFile(overridePath, *https, *http) ||
        !service.nodes().writeSealKeyFile(runDir.filePath("core-seal-key.json"))) {
        std::printf("soak: the fake service cannot start\n");
        return 1;
    }

    AppLog::setConsoleEnabled(false);
    LinuxNativeHost host;
    host.setLaunchArguments({QStringLiteral("veskvpn")});
    host.registerChannels();
    NativeHost::setInstance(&host);
    int code = 0;
    {
        AppWindow window;
        AppEntry entry(window);
        Soak soak(service, *time, app, options);
        fireAndForget(entry.main({QStringLiteral("veskvpn"), QStringLiteral("--override"), overridePath}));
        fireAndForget(soak.run());
        code = QApplication::exec();
        ServiceRegistry::instance().clear();
    }
    NativeHost::setInstance(nullptr);
    return code;
}
