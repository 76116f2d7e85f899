/*
 * Times persisted writes to the local store and single reads and writes of the secure store, all
 * against temporary directories. Each benchmark seeds its store before the timed loop and skips
 * with an error if seeding fails. The stores work through coroutine tasks, which driveTask runs
 * from the synchronous loops. The two secure store benchmarks share a fixture that redirects the
 * application support directory while it lives.
 */
#include "bench_app.h"
#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/local_storage.h"
#include "core/secure_store.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// About 200 KB of cached documents, as node lists and configuration bundles leave them.
WireJson bigCache() {
    WireJson nodes = WireJson::array();
    // The payloads alone come to 1600 × 48 = 76,800 characters; keys and the other fields make up
    // the rest.
    for (int i = 0; i < 1600; ++i)
        nodes.push_back(WireJson{{"id", i},
                                 {"name", "node-" + std::to_string(i)},
                                 {"host", "edge.example.net"},
                                 {"country", "JP"},
                                 {"latency", 37.5},
                                 {"payload", std::string(48, 'x')}});
    return nodes;
}

// One write with the whole store persisted: serialise, write, sync, rename.
void BM_LocalStorageWritePersisted(benchmark::State& state) {
    ensureBenchApp();
    QTemporaryDir dir;
    std::unique_ptr<LocalStorage> storage = LocalStorage::load(dir.path());
    if (!driveTask(storage->write(QStringLiteral("node_cache"), bigCache()))) {
        state.SkipWithError("cache write failed");
        return;
    }
    // Taken after the cache is written and before the loop, so it reports the seeded file's size.
    state.counters["file_bytes"] = double(QFileInfo(storage->dataFilePath()).size());
    qint64 round = 0;
    for (auto _ : state) {
        // The counter goes up before each write, so the stored values run 1, 2, 3 and no write
        // repeats the last one.
        if (!driveTask(storage->write(QStringLiteral("cursor"), ++round))) state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_LocalStorageWritePersisted)->Unit(benchmark::kMillisecond);

class SecureStoreBench {
public:
    SecureStoreBench() {
        ensureBenchApp();
        AppLog::setConsoleEnabled(false);
        AppPaths::setApplicationSupportDirectory(m_dir.path());
        m_store = openSecureStore(true);
        // The first operation prepares the store (key file, preferences); not timed.
        m_ready = driveTask(m_store->write(QStringLiteral("auth_token"), QString(64, u't')));
    }
    ~SecureStoreBench() { AppPaths::setApplicationSupportDirectory({}); }

    // Declared before the store, so it is destroyed after it and the directory outlasts the open
    // store.
    QTemporaryDir m_dir;
    std::unique_ptr<SecureStore> m_store;
    bool m_ready = false;
};

// The value leaves through a pointer because the task itself returns nothing; both pointers must
// stay valid until it finishes.
QCoro::Task<> readInto(SecureStore* store, std::optional<QString>* out) {
    *out = co_await store->read(QStringLiteral("auth_token"));
}

void BM_SecureStoreRead(benchmark::State& state) {
    SecureStoreBench bench;
    if (!bench.m_ready) return state.SkipWithError("store not prepared");
    std::optional<QString> value;
    for (auto _ : state) {
        // A read that completes but finds no token also counts as a failure.
        if (!driveTask(readInto(bench.m_store.get(), &value)) || !value) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_SecureStoreRead)->Unit(benchmark::kMicrosecond);

// Encrypt, write the preferences file through (sync and rename).
void BM_SecureStoreWrite(benchmark::State& state) {
    SecureStoreBench bench;
    if (!bench.m_ready) return state.SkipWithError("store not prepared");
    // Same length as the token the fixture stored, so replacing it leaves the value's size
    // unchanged.
    const QString token(64, u'n');
    for (auto _ : state) {
        if (!driveTask(bench.m_store->write(QStringLiteral("auth_token"), token))) state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_SecureStoreWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
