// The idle benchmark of `make bench`: the whole client in one process
// against an in-process fake service, signed in as the demo account, left
// alone on each of its tabs, connected and not, with the window shown and
// hidden to the tray. For each state it reports the process's CPU time
// (utime + stime of /proc/self/stat) over a stretch of wall time as a share
// of one core, with the frames the frame scheduler ran and the paint events
// delivered meanwhile. A figure, not a test: it fails only when a step never
// got where it was meant to.
//
// Time is real (the client's own clock and timers), so what runs while
// nobody touches the window is what a person's machine pays for. The fake
// service answers on the same thread; while the client idles it is asked
// next to nothing, and the requests it answered are reported with each row.
//
// Usage: vesk_idle [--seconds N] [--settle N] [--only PARTS] [--log] [--paints-by-class]
//   --seconds  the length of each measurement (30)
//   --settle   the wait after each change before its measurement starts (4)
//   --only     only the states whose names hold one of these parts, split by
//              "|" ("Plans|connected, shown")
//   --log      the client's log on the console too
//   --paints-by-class  per state, the classes whose paint events cost the
//              most thread time, and the update requests (repaint and flush)
// The window is a real one on $DISPLAY (bench/idle_cpu_bench.sh runs it on
// its own Xvfb), or offscreen without a display.
#include "account/login_controller.h"
#include "app/app_entry.h"
#include "apple_vpn_stand_in.h"
#include "connection/vpn_connection_controller.h"
#include "core/app_log.h"
#include "core/app_navigator.h"
#include "core/async.h"
#include "core/frame_scheduler.h"
#include "core/service_registry.h"
#include "core/ui/frame/app_application.h"
#include "core/ui/frame/app_window.h"
#include "fake_node_server.h"
#include "fake_nodes.h"
#include "fake_service.h"
#include "home/home_controller.h"
#include "home/main_shell_interface.h"
#include "linux_native_host.h"
#include "platform/window_controller.h"

#include <QCommandLineParser>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// utime + stime of this process, in seconds.
double processCpuSeconds() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which ends at the last ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are the 14th and 15th fields of the line, the 12th
    // and 13th after the name.
    if (fields.size() < 13) return 0;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

// The application object, counting the paint events it delivers.
class IdleApplication : public AppApplication {
public:
    using AppApplication::AppApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint) ++paints;
        if (!byClass || (type != QEvent::Paint && type != QEvent::UpdateRequest))
            return AppApplication::notify(receiver, event);
        // What each class's paint events cost the thread; the update requests
        // (a whole repaint and flush) under a name of their own.
        std::string name = type == QEvent::Paint ? receiver->metaObject()->className() : "(update request)";
        // A plain widget by the class of the widget it belongs to.
        if (type == QEvent::Paint && name == "QWidget" && receiver->parent())
            name += std::string(" in ") + receiver->parent()->metaObject()->className();
        const qint64 before = threadCpuNs();
        const bool handled = AppApplication::notify(receiver, event);
        Cost& cost = costs[name];
        ++cost.count;
        cost.ns += threadCpuNs() - before;
        return handled;
    }

    static qint64 threadCpuNs() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    struct Cost {
        quint64 count = 0;
        qint64 ns = 0;
    };
    quint64 paints = 0;
    bool byClass = false;
    std::map<std::string, Cost> costs;
};

struct Options {
    int seconds = 30;
    int settle = 4;
    // Only the states whose names hold one of these (all when empty).
    QStringList only;
};

struct Row {
    QString state;
    double percent = 0;
    double framesPerSecond = 0;
    double paintsPerSecond = 0;
    qint64 requests = 0;
};

class IdleRun {
public:
    IdleRun(FakeService& service, IdleApplication& app, Options options)
        : m_service(service), m_app(app), m_options(options) {
        QObject::connect(&service, &FakeService::requestReceived, [this](const FakeRequest&) { ++m_requests; });
    }

    QCoro::Task<> run() {
        try {
            co_await runSteps();
        } catch (const std::exception& failure) {
            std::printf("idle: failed: %s\n", failure.what());
            m_failed = true;
        }
        QCoreApplication::exit(m_failed ? 1 : 0);
    }

private:
    struct Failure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    static QCoro::Task<> pause(std::chrono::milliseconds length) {
        co_await QCoro::sleepFor(length);
        if (m_serviceForClearing && m_serviceForClearing->requests().size() > 64) m_serviceForClearing->clearRequests();
    }

    // Until `done` answers true, looking every 50 ms; at most `limit`.
    static QCoro::Task<> until(std::function<bool()> done, std::chrono::milliseconds limit, std::string what) {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > limit.count()) {
                AppNavigator* navigator = AppNavigator::instance();
                const bool asking = navigator && (navigator->isDialogOpen() || navigator->isBottomSheetOpen());
                throw Failure("never " + what + (asking ? " (a dialog or sheet is open)" : ""));
            }
            co_await pause(50ms);
        }
    }

    static bool onRoute(const QString& route) {
        return AppNavigator::instance() && AppNavigator::instance()->currentRouteName() == route;
    }

    QCoro::Task<> signIn() {
        co_await until([] { return onRoute(QStringLiteral("/login")); }, 60s, "reached /login");
        co_await pause(1s);
        const FakeAccounts::Account& demo = m_service.accounts().demoAccount();
        LoginController& login = ServiceRegistry::instance().get<LoginController>();
        login.setEmailText(demo.email);
        login.setPasswordText(demo.password);
        QCoro::Task<> submitting = login.submit();
        co_await submitting;
        co_await until([] { return onRoute(QStringLiteral("/shell")); }, 60s, "reached /shell");
        // The shell's start-up loads and popups, then every popup closed.
        co_await pause(8s);
        backToShell();
        co_await pause(2s);
        backToShell();
    }

    static void backToShell() {
        AppNavigator* navigator = AppNavigator::instance();
        if (!navigator) throw Failure("no navigator");
        if (navigator->currentRouteName() != u"/shell" || navigator->isDialogOpen() || navigator->isBottomSheetOpen())
            popRootUntil(isShellRoute);
    }

    QCoro::Task<> measure(QString state) {
        const bool wanted =
            m_options.only.isEmpty() || std::any_of(m_options.only.begin(), m_options.only.end(),
                                                    [&state](const QString& part) { return state.contains(part); });
        if (!wanted) co_return;
        co_await pause(std::chrono::seconds(m_options.settle));
        backToShell();
        co_await pause(500ms);
        const quint64 frames = FrameScheduler::instance().frameCount();
        const quint64 paints = m_app.paints;
        m_app.costs.clear();
        const qint64 requests = m_requests;
        const double cpu = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        co_await QCoro::sleepFor(std::chrono::seconds(m_options.seconds));
        const double seconds = wall.elapsed() / 1000.0;
        Row row;
        row.state = std::move(state);
        row.percent = 100.0 * (processCpuSeconds() - cpu) / seconds;
        row.framesPerSecond = double(FrameScheduler::instance().frameCount() - frames) / seconds;
        row.paintsPerSecond = double(m_app.paints - paints) / seconds;
        row.requests = m_requests - requests;
        std::printf("  %-34s %6.2f %%   %6.1f frames/s   %7.1f paints/s   %3lld requests\n", qPrintable(row.state),
                    row.percent, row.framesPerSecond, row.paintsPerSecond, static_cast<long long>(row.requests));
        if (m_app.byClass) {
            std::vector<std::pair<qint64, std::string>> order;
            for (const auto& [name, cost] : m_app.costs) order.emplace_back(cost.ns, name);
            std::sort(order.rbegin(), order.rend());
            for (size_t i = 0; i < order.size() && i < 40; ++i) {
                const IdleApplication::Cost& cost = m_app.costs[order[i].second];
                std::printf("      %8.1f /s  %7.3f %% of a core  %s\n", double(cost.count) / seconds,
                            100.0 * double(cost.ns) / 1e9 / seconds, order[i].second.c_str());
            }
        }
        std::fflush(stdout);
        m_rows.push_back(row);
    }

    // The state shown, then hidden to the tray, then shown again.
    QCoro::Task<> measureShownAndHidden(QString state) {
        co_await measure(state + QStringLiteral(", shown"));
        WindowController& window = *WindowController::instance();
        window.hide();
        co_await measure(state + QStringLiteral(", hidden"));
        window.show();
    }

    static VpnConnectionController& vpn() { return ServiceRegistry::instance().get<VpnConnectionController>(); }

    QCoro::Task<> runSteps() {
        co_await signIn();
        std::printf(
            "idle CPU (utime+stime of the process over %d s, %% of one core; frames of the frame "
            "scheduler and paint events per second; requests the fake service answered)\n",
            m_options.seconds);
        MainShellInterface& shell = ServiceRegistry::instance().get<MainShellInterface>();
        const std::vector<std::pair<int, QString>> tabs = {
            {MainShellInterface::kHomeTab, QStringLiteral("Home, not connected")},
            {MainShellInterface::kNodesTab, QStringLiteral("Nodes")},
            {MainShellInterface::kPlansTab, QStringLiteral("Plans")},
            {MainShellInterface::kProfileTab, QStringLiteral("Profile")},
        };
        for (const auto& [tab, name] : tabs) {
            shell.switchTab(tab);
            co_await measureShownAndHidden(name);
        }

        shell.switchTab(MainShellInterface::kHomeTab);
        co_await pause(1s);
        // The connect button's press; not awaited, since a question it asked
        // would wait for a person (and the wait below says so).
        fireAndForget(ServiceRegistry::instance().get<HomeController>().onConnectPressed());
        co_await until([] { return vpn().status() == VpnStatus::connected; }, 60s, "connected");
        co_await measureShownAndHidden(QStringLiteral("Home, connected"));

        QCoro::Task<> disconnecting = vpn().disconnect();
        co_await disconnecting;
        co_await until([] { return vpn().status() == VpnStatus::disconnected; }, 60s, "disconnected");
        co_await measure(QStringLiteral("Home, after a disconnect, shown"));
    }

public:
    static inline FakeService* m_serviceForClearing = nullptr;

private:
    FakeService& m_service;
    IdleApplication& m_app;
    Options m_options;
    qint64 m_requests = 0;
    std::vector<Row> m_rows;
    bool m_failed = false;
};

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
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
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A start after the onboarding, the consent, the intro tour and the VPN's own consent,
    // as on a used machine, so no question waits for a person.
    if (!writeFile(
            runDir.filePath("app-support/local_storage.json"),
            R"({"onboarding_done":true,"legal.consent_accepted":true,"intro_guide_done":true,"vpn.consent_shown":true})"))
        return 1;

    IdleApplication app(argc, argv);
    QApplication::setOrganizationName("VeskVPN");
    QApplication::setApplicationName("VeskVPN");
    QApplication::setApplicationVersion(VESK_VERSION);

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption secondsOption("seconds", "The length of each measurement.", "s", "30");
    QCommandLineOption settleOption("settle", "The wait after each change before its measurement.", "s", "4");
    QCommandLineOption logOption("log", "The client's log on the console too.");
    QCommandLineOption byClassOption(
        "paints-by-class", "Per state, the classes whose paint events cost the most, and the update requests.");
    QCommandLineOption onlyOption("only", "Only the states whose names hold one of these parts, split by '|'.",
                                  "parts");
    parser.addOptions({secondsOption, settleOption, logOption, byClassOption, onlyOption});
    parser.process(app);
    Options options;
    options.seconds = std::max(1, parser.value(secondsOption).toInt());
    options.settle = std::max(0, parser.value(settleOption).toInt());
    if (parser.isSet(onlyOption)) options.only = parser.value(onlyOption).split(u'|', Qt::SkipEmptyParts);

    FakeService service;
    service.envelope().setRequired(true);
    service.upgrade().setMode(FakeUpgrade::Mode::none);
    FakeEndpoint* http = service.addEndpoint(FakeEndpoint::Kind::http, QHostAddress::LocalHost);
    FakeEndpoint* https = service.addEndpoint(FakeEndpoint::Kind::https, QHostAddress::LocalHost);
    const QString overridePath = runDir.filePath("override.json");
    if (!http || !https || !service.writeOverrideFile(overridePath, *https, *http) ||
        !service.nodes().writeSealKeyFile(runDir.filePath("core-seal-key.json"))) {
        std::printf("idle: the fake service cannot start\n");
        return 1;
    }
    // The nodes of `make run`'s catalogue: loopback listeners that answer
    // after different delays, one that never answers.
    std::vector<std::unique_ptr<FakeNodeServer>> nodeServers;
    QList<quint16> nodePorts;
    for (const int delayMs : {35, 70, 120, 240, -1}) {
        auto node = std::make_unique<FakeNodeServer>(QHostAddress(QHostAddress::LocalHost));
        if (delayMs < 0)
            node->setMode(FakeNodeServer::Mode::silent);
        else
            node->setDelay(std::chrono::milliseconds(delayMs));
        if (node->listen() == 0) continue;
        nodePorts.append(node->port());
        nodeServers.push_back(std::move(node));
    }
    service.nodes().setCatalogue(FakeNodes::showcaseCatalogue(QStringLiteral("127.0.0.1"), nodePorts));
    IdleRun::m_serviceForClearing = &service;

    AppLog::setConsoleEnabled(parser.isSet(logOption));
    app.byClass = parser.isSet(byClassOption);
    LinuxNativeHost host;
    host.setLaunchArguments({QStringLiteral("veskvpn")});
    host.registerChannels();
    // The simulated system extension is installed and approved, as on a
    // machine that connected before.
    host.appleVpn()->setSysexWireState(QStringLiteral("installed"));
    NativeHost::setInstance(&host);
    int code = 0;
    {
        AppWindow window;
        AppEntry entry(window);
        IdleRun idle(service, app, options);
        fireAndForget(entry.main({QStringLiteral("veskvpn"), QStringLiteral("--override"), overridePath}));
        fireAndForget(idle.run());
        code = QApplication::exec();
        ServiceRegistry::instance().clear();
    }
    NativeHost::setInstance(nullptr);
    return code;
}
