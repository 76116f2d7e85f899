#include "shell/translation_prefetch.h"
#include "shell/start_warm_up.h"

#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

TranslationTable tableOf(const QString& tag) {
    return {{u"tag"_s, tag}};
}

}  // namespace

// The expected table, read once on the warm-up's side, is handed over once;
// another tag, a second take and a table that could not be read give none.
TEST(TranslationPrefetchTest, TheExpectedTableIsHandedOverOnce) {
    std::atomic<int> reads = 0;
    TranslationPrefetch prefetch([&reads](const QString& tag) {
        ++reads;
        return std::optional(tableOf(tag));
    });
    prefetch.expect(u"ja_JP"_s);
    prefetch.read();
    EXPECT_EQ(prefetch.take(u"zh_CN"), std::nullopt);
    EXPECT_EQ(prefetch.take(u"ja_JP"), std::optional(tableOf(u"ja_JP"_s)));
    EXPECT_EQ(prefetch.take(u"ja_JP"), std::nullopt);
    prefetch.read();
    EXPECT_EQ(reads, 1);

    TranslationPrefetch failing([](const QString&) { return std::optional<TranslationTable>(); });
    failing.expect(u"ja_JP"_s);
    failing.read();
    EXPECT_EQ(failing.take(u"ja_JP"), std::nullopt);
}

// A lookup that comes before the read began reads the table itself, and the
// warm-up then reads nothing; one that comes during the read waits for it.
TEST(TranslationPrefetchTest, ALookupBeforeTheReadTakesNoneAndOneDuringItWaits) {
    std::atomic<int> reads = 0;
    TranslationPrefetch early([&reads](const QString& tag) {
        ++reads;
        return std::optional(tableOf(tag));
    });
    early.expect(u"en_US"_s);
    EXPECT_EQ(early.take(u"en_US"), std::nullopt);
    early.read();
    EXPECT_EQ(reads, 0);

    std::promise<void> readBegan;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TranslationPrefetch slow([&readBegan, released](const QString& tag) {
        readBegan.set_value();
        released.wait();
        return std::optional(tableOf(tag));
    });
    slow.expect(u"ko_KR"_s);
    auto reading = std::async(std::launch::async, [&slow] { slow.read(); });
    ASSERT_EQ(readBegan.get_future().wait_for(5s), std::future_status::ready);
    auto taken = std::async(std::launch::async, [&slow] { return slow.take(u"ko_KR"); });
    EXPECT_EQ(taken.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(taken.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(taken.get(), std::optional(tableOf(u"ko_KR"_s)));
    reading.wait();
}

// The shell's warm-up: once the application is ready, App's first lookup of
// the start locale's table gets the one it read (the same as the
// resources'); once the warm-up is gone App reads its tables itself.
TEST(TranslationPrefetchTest, TheWarmUpHandsAppTheStartLocalesTable) {
    const QString tag = TranslationPrefetch::startLocale();
    const std::optional<TranslationTable> resources = AppTranslations::readTable(AppTranslations::resourcePath(tag));
    ASSERT_TRUE(resources.has_value());
    {
        StartWarmUp warmUp;
        warmUp.applicationReady();
        const AppTranslations translations = AppTranslations::loadFromResources();
        auto looked = std::async(std::launch::async, [&translations, &tag] { return *translations.table(tag); });
        ASSERT_EQ(looked.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(looked.get(), *resources);
        auto finished = std::async(std::launch::async, [&warmUp] { warmUp.finish(); });
        ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
    }
    EXPECT_EQ(*AppTranslations::loadFromResources().table(tag), *resources);
}
