#include "account/auth_api.h"
#include "account/auth_repository.h"
#include "account/session_service.h"
#include "bench_app.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "envelope_bench_stack.h"
#include "referral/event_api.h"
#include "referral/event_poller.h"
#include "referral/notices_service_interface.h"
#include "support/gzip_stream.h"
#include "support/log_bundle.h"
#include "support/log_files.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <malloc.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The event poll's cost per event, through the real envelope and the fake
// service, and the debug-log bundle of 200 files within its budget beside
// the loop that compresses the whole bundle again for every dropped file.
namespace {

template <typename Done>
void pumpUntil(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

class CountingNotices final : public NoticesServiceInterface {
public:
    QCoro::Task<> refresh() override {
        ++refreshes;
        co_return;
    }
    int popupNoticeCount() const override { return 0; }
    QMetaObject::Connection subscribePopupNoticeChanges(QObject*, std::function<void()>) override { return {}; }
    qint64 refreshes = 0;
};

// A signed-in session over the envelope against the fake service (plain
// HTTP on loopback, so TLS does not blur the figures).
struct SignedInClient {
    SignedInClient() {
        bench.service.envelope().setRequired(true);
        api = bench.client(true);
        authApi = std::make_unique<AuthApi>(*api);
        authRepository = std::make_unique<AuthRepository>(*authApi);
        session = std::make_shared<SessionService>(*authRepository, *bench.secureStore);
        storage = LocalStorage::load(bench.support.path());
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<SessionService>(session);
        registry.put<SessionServiceInterface>(session);
        registry.put<NoticesServiceInterface>(notices);
        bench.service.accounts().addAccount(QStringLiteral("bench@veskvpn.example"), QStringLiteral("correct horse 7"));
        signedIn = driveTask(signIn(session.get()));
    }
    ~SignedInClient() {
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<NoticesServiceInterface>();
        registry.remove<SessionServiceInterface>();
        registry.remove<SessionService>();
    }
    static QCoro::Task<> signIn(SessionService* session) {
        QCoro::Task<AuthResult> login =
            session->login(QStringLiteral("bench@veskvpn.example"), QStringLiteral("correct horse 7"));
        co_await login;
    }

    EnvelopeBench bench;
    FakeService& service = bench.service;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthApi> authApi;
    std::unique_ptr<AuthRepository> authRepository;
    std::shared_ptr<SessionService> session;
    std::unique_ptr<LocalStorage> storage;
    std::shared_ptr<CountingNotices> notices = std::make_shared<CountingNotices>();
    bool signedIn = false;
};

// One poll that brings `range(0)` "notice_pushed" events (reactions that run
// on their own): the answer sealed by the fake, opened, read, dispatched,
// the cursor stored and acknowledged. The acknowledgement's round trip is
// left out of the time. us_per_event is the time above an empty poll.
void BM_EventPollOnce(benchmark::State& state) {
    SignedInClient client;
    if (!client.signedIn) return state.SkipWithError("sign-in failed");
    EventApi api(*client.api);
    EventPoller poller(api, *client.storage);
    const qint64 count = state.range(0);
    FakeJson events = FakeJson::array();
    for (qint64 id = 1; id <= count; ++id)
        events.push_back(FakeJson{{"id", id}, {"type", "notice_pushed"}, {"payload", {{"notice_id", id}}}, {"ts", 0}});
    FakeJson data{{"events", std::move(events)}, {"next_id", count}};
    const QString pollPath = QString::fromLatin1(EventApi::kPollPath);
    const QString ackPath = QString::fromLatin1(EventApi::kAckPath);
    QElapsedTimer timer;
    double totalSeconds = 0;
    for (auto _ : state) {
        client.service.setAnswer(pollPath, FakeAnswer::ok(data), 1);
        const qsizetype acks = client.service.requestsTo(ackPath).size();
        timer.start();
        driveTask(poller.pollOnce());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        if (count > 0) pumpUntil([&] { return client.service.requestsTo(ackPath).size() > acks; });
        poller.reset();
        // The reset's cursor write (an fsync) lands before the next timed poll.
        driveTask(client.storage->write(QString::fromLatin1(EventPoller::kCursorKey), 0));
        client.service.clearRequests();
    }
    if (client.notices->refreshes != count * qint64(state.iterations()))
        state.SkipWithError("not every event was dispatched");
    state.counters["ms_per_poll"] = totalSeconds * 1e3 / double(state.iterations());
    static double emptyPollSeconds = 0;
    if (count == 0) emptyPollSeconds = totalSeconds / double(state.iterations());
    if (count > 0)
        state.counters["us_per_event"] =
            (totalSeconds / double(state.iterations()) - emptyPollSeconds) * 1e6 / double(count);
}
BENCHMARK(BM_EventPollOnce)->Arg(0)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);

// A size line of /proc/self/status ("VmHWM:", "VmRSS:") in bytes.
qint64 statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size())) * 1024;
    return -1;
}

// Hands freed memory back and lets the peak start again from the resident
// size now; answers that size.
qint64 startPeakMeasure() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusBytes("VmRSS:");
}

// 200 log files, 80 MiB: every other one log text, the others random bytes,
// dated one minute apart, oldest first.
struct BundleFiles {
    BundleFiles() {
        QRandomGenerator random(20250307);
        const qsizetype each = 80LL * 1024 * 1024 / 200;
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < 200; ++i) {
            QByteArray bytes;
            if (i % 2) {
                bytes.resize(each);
                random.fillRange(reinterpret_cast<quint32*>(bytes.data()), each / 4);
            } else {
                for (int line = 0; bytes.size() < each; ++line)
                    bytes += "2025-03-07 14:05:09 [I] [ping] node " + QByteArray::number(random.bounded(400)) +
                             " latency " + QByteArray::number(random.bounded(900)) + "ms via edge " +
                             QByteArray::number(line % 17) + "\n";
                bytes.truncate(each);
            }
            const QString path = dir.filePath(QStringLiteral("app-%1.log").arg(20240101 + i));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) continue;
            file.write(bytes);
            file.flush();
            file.setFileTime(start.addSecs(60 * i), QFileDevice::FileModificationTime);
            paths << path;
        }
    }
    QTemporaryDir dir;
    QStringList paths;
};

BundleFiles& bundleFiles() {
    static BundleFiles files;
    return files;
}

// Builds the bundle of the 200 files with `build`, then reports its peak
// memory above the start, its size and the files it kept.
void runBundleBenchmark(benchmark::State& state, const std::function<LogBundle(const QStringList&)>& build) {
    const QStringList& paths = bundleFiles().paths;
    LogBundle bundle;
    qint64 baseline = 0;
    for (auto _ : state) {
        bundle = LogBundle{};
        baseline = startPeakMeasure();
        bundle = build(paths);
    }
    state.counters["peak_MiB_above_start"] = double(statusBytes("VmHWM:") - baseline) / (1024.0 * 1024.0);
    state.counters["gz_MiB"] = double(bundle.gz.size()) / (1024.0 * 1024.0);
    state.counters["files_kept"] = double(bundle.paths.size());
}

// LogFiles::buildBundle: the files read and scrubbed, then the cut found
// from the sections' own compressed sizes and confirmed by a few passes.
void BM_BuildBundleWithinBudget(benchmark::State& state) {
    runBundleBenchmark(state, [](const QStringList& paths) {
        return LogFiles::buildBundle(paths, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("h\n"),
                                     LogFiles::kFullBundleBudget);
    });
}
BENCHMARK(BM_BuildBundleWithinBudget)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same sections, the whole bundle text written and compressed again
// after each dropped file, oldest first.
void BM_BuildBundleOnePassPerDroppedFile(benchmark::State& state) {
    runBundleBenchmark(state, [](const QStringList& paths) {
        const QList<LogSection> sections =
            LogFiles::gatherSections(paths, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("h\n"));
        qsizetype from = 0;
        QByteArray gz = GzipStream::compress(LogBundle::text(sections, from));
        while (gz.size() > LogFiles::kFullBundleBudget && sections.size() - from >= 2)
            gz = GzipStream::compress(LogBundle::text(sections, ++from));
        LogBundle bundle{gz, {}};
        for (qsizetype i = from; i < sections.size(); ++i)
            if (sections[i].path) bundle.paths.append(*sections[i].path);
        return bundle;
    });
}
BENCHMARK(BM_BuildBundleOnePassPerDroppedFile)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
