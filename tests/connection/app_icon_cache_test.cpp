/*
 * Checks that AppIconCache loads an icon once per id, shares a running load and keeps its result.
 * IconLoads plays the source, and tests start lookups, advance fake time and read the results
 * through probes. A finished load is kept even when it found no icon, while a load that throws
 * keeps nothing, so the next lookup loads again. The cache is a process-wide instance, so the
 * fixture resets it around each test.
 */
#include "connection/app_icon_cache.h"
#include "core/errors.h"
#include "support/fake_time.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Icon loads that finish when the test says so: each call waits 100 ms of
// fake time, then answers its id's bytes or fails for ids in `failing`.
class IconLoads {
public:
    AppIconCache::Loader loader() {
        return [this](QString id) { return load(this, std::move(id)); };
    }
    // A static coroutine that gets its object as a parameter, because parameters are copied into
    // the coroutine frame; a lambda's captures would be gone if the lambda were destroyed during
    // the wait. The call is counted before the wait, and `failing` is read after it.
    static QCoro::Task<AppIconCache::Icon> load(IconLoads* self, QString id) {
        ++self->calls[id];
        co_await TimerService::instance().sleepFor(100ms);
        if (self->failing.contains(id)) throw StateError("no icon");
        co_return QByteArray("png:" + id.toUtf8());
    }

    QHash<QString, int> calls;
    QSet<QString> failing;
};

class IconCacheTest : public ::testing::Test {
protected:
    void SetUp() override { AppIconCache::instance().resetForTesting(); }
    // Runs before the fixture's members are destroyed, so the cache is emptied while `loads` and
    // the fake time still exist.
    void TearDown() override { AppIconCache::instance().resetForTesting(); }

    ScopedFakeTime time;
    IconLoads loads;
};

}  // namespace

TEST_F(IconCacheTest, RowsAskingTogetherShareOneLoadAndLaterOnesGetTheKeptIcon) {
    AppIconCache& cache = AppIconCache::instance();
    TaskProbe<AppIconCache::Icon> first(cache.lookup("com.a", loads.loader()));
    TaskProbe<AppIconCache::Icon> second(cache.lookup("com.a", loads.loader()));
    EXPECT_TRUE(cache.isLoading("com.a"));
    time->advance(100ms);
    ASSERT_TRUE(first.isDone() && second.isDone());
    EXPECT_EQ(first.result(), QByteArray("png:com.a"));
    EXPECT_EQ(second.result(), QByteArray("png:com.a"));
    EXPECT_EQ(loads.calls.value("com.a"), 1);
    EXPECT_EQ(cache.cached("com.a"), AppIconCache::Icon(QByteArray("png:com.a")));

    TaskProbe<AppIconCache::Icon> later(cache.lookup("com.a", loads.loader()));
    EXPECT_TRUE(later.isDone()) << "a kept icon answers at once";
    EXPECT_EQ(loads.calls.value("com.a"), 1);
}

TEST_F(IconCacheTest, AFailedLoadAnswersNoneAndTheNextLookupTriesAgain) {
    AppIconCache& cache = AppIconCache::instance();
    loads.failing.insert("com.b");
    TaskProbe<AppIconCache::Icon> failed(cache.lookup("com.b", loads.loader()));
    time->advance(100ms);
    ASSERT_TRUE(failed.isDone());
    // The loader's StateError stops at the cache: the caller gets an empty result, not an
    // exception.
    EXPECT_FALSE(failed.hasFailed());
    EXPECT_EQ(failed.result(), std::nullopt);
    EXPECT_EQ(cache.cached("com.b"), std::nullopt) << "nothing kept";
    EXPECT_FALSE(cache.isLoading("com.b"));

    loads.failing.clear();
    TaskProbe<AppIconCache::Icon> retried(cache.lookup("com.b", loads.loader()));
    time->advance(100ms);
    EXPECT_EQ(retried.result(), QByteArray("png:com.b"));
    EXPECT_EQ(loads.calls.value("com.b"), 2);
}

TEST_F(IconCacheTest, ASourceWithoutIconsIsAskedOnce) {
    AppIconCache& cache = AppIconCache::instance();
    int asked = 0;
    // The outer lambda is a plain function that counts and returns the task of an inner coroutine
    // without captures, so no suspended coroutine depends on the lambda's own lifetime.
    auto none = [&asked](QString) -> QCoro::Task<AppIconCache::Icon> {
        ++asked;
        return []() -> QCoro::Task<AppIconCache::Icon> { co_return std::nullopt; }();
    };
    EXPECT_EQ(runTask(cache.lookup("com.c", none)), std::nullopt);
    EXPECT_EQ(runTask(cache.lookup("com.c", none)), std::nullopt);
    EXPECT_EQ(asked, 1) << "a finished load without an icon is kept as none";
    EXPECT_FALSE(cache.isLoading("com.c"));
}
