/*
 * Tests how the service gets core configurations from two sources, a signed fetch and the
 * documents in the assets, and how selectBaseCoreConfig picks one document from them. A test
 * typically queues a special answer for one request, drives loadBundle() and looks at fetched(),
 * the log and the requests received. Once that answer is used up, the fake service goes back to
 * its usual bundle with cn and global. The tests of the built-in set swap the asset root, which is
 * shared by the whole process, through ScopedAssets.
 */
#include "api/core_config_service.h"
#include "config_stack.h"
#include "core/app_assets.h"
#include "core/log_redaction.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Region = CoreConfigSet::Region;

CoreConfigSet setOf(QList<Region> regions) {
    CoreConfigSet set;
    for (Region& region : regions) set.addRegion(std::move(region));
    return set;
}

// Points the assets at a folder of the test's own while it lives.
class ScopedAssets {
public:
    ScopedAssets() { AppAssets::setRootForTesting(m_dir.path()); }
    // Passes an empty root and does not bring back an earlier one, so an outer instance has no
    // effect any more once an inner one has ended.
    ~ScopedAssets() { AppAssets::setRootForTesting({}); }
    // ASSERT_TRUE leaves only this method when the write fails: the test is marked as failed but
    // runs on.
    void add(const QString& key, const QByteArray& bytes) { ASSERT_TRUE(writeBytes(m_dir.path() + u'/' + key, bytes)); }

private:
    QTemporaryDir m_dir;
};

class CoreConfigServiceTest : public ::testing::Test {
protected:
    // The failure text of a load that must fail.
    QString loadFailure() {
        TaskProbe<void> probe = m_config.stack.run(m_service.loadBundle());
        if (!probe.hasFailed()) return QStringLiteral("(no failure)");
        return exceptionText(probe.error());
    }
    void answerConfigs(const char* configs) {
        // The final 1 limits the answer to one request; the requests after it get the usual
        // bundle.
        m_config.stack.service.setAnswer(
            kCoreConfigPath, FakeAnswer::ok({{"configs", FakeJson::parse(configs)}, {"updated_at", 1741348800}}), 1);
    }

    ConfigStack m_config;
    CoreConfigService m_service{m_config.coreConfigApi};
};

TEST_F(CoreConfigServiceTest, TheFetchedSetKeepsObjectRegionsWithTheirTextAndObjectDocuments) {
    struct Case {
        const char* configs;
        CoreConfigSet expected;
    };
    // In the first case the object document becomes compact text, and global is dropped because it
    // is a text. In the second, v4 keeps its text unchanged, space included, the empty v6 and the
    // number in dual are left out, and extra is written with b still before a. The empty object cn
    // stays as a region without variants, while the list x goes.
    const Case cases[] = {
        {R"({"cn": {"dual": {"log": {}}}, "global": "x"})", setOf({{"cn", {{"dual", R"({"log":{}})"}}}})},
        {R"({"global": {"v4": "{\"dns\": 1}", "v6": "", "dual": 7, "extra": {"b": 1, "a": 2}}, "cn": {}, "x": []})",
         setOf({{"global", {{"v4", R"({"dns": 1})"}, {"extra", R"({"b":1,"a":2})"}}}, {"cn", {}}})},
    };
    for (const Case& vector : cases) {
        SCOPED_TRACE(vector.configs);
        answerConfigs(vector.configs);
        m_config.stack.drive(m_service.loadBundle());
        ASSERT_TRUE(m_service.fetched());
        EXPECT_EQ(*m_service.fetched(), vector.expected);
    }
    EXPECT_FALSE(m_config.stack.log.lines().filter("[I] core base config bundle loaded (regions=global,cn)").isEmpty());
}

TEST_F(CoreConfigServiceTest, AFailedFetchFailsItsCallersAndKeepsThePreviousSet) {
    m_config.stack.drive(m_service.loadBundle());
    ASSERT_TRUE(m_service.fetched());
    const CoreConfigSet previous = *m_service.fetched();
    EXPECT_EQ(previous.regionKeys(), (QStringList{"cn", "global"}));
    EXPECT_EQ(previous.document("cn", "v6"), toWireText(m_config.stack.service.config().coreConfigs["cn"]["v6"]));

    // A "configs" object without a usable region counts as empty; a missing one, or the text "{}",
    // counts as no map. In the last case the token is masked before the cut: the masked beginning,
    // up to the quote that opens the item, is 25 characters long, so kAnswerTextLimit - 25 of the
    // x follow it, then the ellipsis.
    const std::pair<FakeAnswer, QString> cases[] = {
        {FakeAnswer::ok({{"configs", FakeJson::object()}}), "core-config bundle is empty"},
        {FakeAnswer::ok({{"configs", {{"cn", "x"}}}}), "core-config bundle is empty"},
        {FakeAnswer::ok({{"updated_at", 1}}), R"(core-config payload missing "configs" map)"},
        {FakeAnswer::ok({{"configs", "{}"}}), R"(core-config payload missing "configs" map)"},
        {FakeAnswer::ok(FakeJson::array()), R"(Invalid core-config response: {"data":[]})"},
        // A long answer with a secret: cut and masked.
        {FakeAnswer::raw(200, R"({"token":"tok-9f2c0d1e","items":[")" + QByteArray(10'000, 'x') + R"("]})",
                         "application/json"),
         R"(Invalid core-config response: {"token":"***","items":[")" + QString(kAnswerTextLimit - 25, u'x') +
             QChar(0x2026)},
    };
    for (const auto& [answer, failure] : cases) {
        SCOPED_TRACE(failure.toStdString());
        m_config.stack.service.setAnswer(kCoreConfigPath, answer, 1);
        EXPECT_EQ(loadFailure(), failure);
        EXPECT_EQ(*m_service.fetched(), previous);
    }
}

TEST_F(CoreConfigServiceTest, CallersDuringAFetchShareItAndALaterCallFetchesAgain) {
    FakeAnswer slow = FakeAnswer::ok({{"configs", {{"global", {{"dual", "{}"}}}}}});
    // Keeps the first request open while the three calls below are made.
    slow.delay = 100ms;
    m_config.stack.service.setAnswer(kCoreConfigPath, slow, 1);
    std::vector<TaskProbe<void>> callers;
    for (int i = 0; i < 3; ++i) callers.emplace_back(m_service.loadBundle());
    m_config.stack.pumpUntil(
        [&] { return std::all_of(callers.begin(), callers.end(), [](auto& c) { return c.isDone(); }); });
    for (const TaskProbe<void>& caller : callers) EXPECT_FALSE(caller.hasFailed());
    EXPECT_EQ(m_config.stack.requestsTo(kCoreConfigPath).size(), 1);

    // The slow answer is used up, so this fetch brings the usual bundle; its cn region shows that
    // the set was replaced.
    m_config.stack.drive(m_service.loadBundle());
    EXPECT_EQ(m_config.stack.requestsTo(kCoreConfigPath).size(), 2);
    EXPECT_EQ(m_service.fetched()->regionKeys(), (QStringList{"cn", "global"}));
}

TEST_F(CoreConfigServiceTest, TheBuildNumberIsSentAsAnIntegerAndZeroWhenItHasLetters) {
    // The text counts only when it is a number as a whole: "142b" is sent as 0, not as 142, and so
    // is the empty text.
    const std::pair<QString, qint64> cases[] = {{"142", 142}, {"1.4.2", 0}, {"142b", 0}, {"", 0}};
    for (const auto& [build, sent] : cases) {
        SCOPED_TRACE(build.toStdString());
        m_config.stack.deviceInfo.packageFacts.buildNumber = build;
        m_config.stack.service.clearRequests();
        m_config.stack.drive(m_service.loadBundle());
        const QList<FakeRequest> fetches = m_config.stack.requestsTo(kCoreConfigPath);
        ASSERT_EQ(fetches.size(), 1);
        EXPECT_TRUE(fetches[0].signatureVerified);
        EXPECT_EQ(toWireText(fetches[0].opened), R"({"platform":"macos","build":)" + QString::number(sent) + u'}');
    }
}

TEST_F(CoreConfigServiceTest, TheBuiltInSetComesFromTheAssetsOnce) {
    m_service.loadBuiltInConfigs();
    ASSERT_TRUE(m_service.builtIn());
    const CoreConfigSet& builtIn = *m_service.builtIn();
    EXPECT_EQ(builtIn.regionKeys(), (QStringList{"cn", "global"}));
    for (const Region& region : builtIn.regions()) {
        ASSERT_EQ(region.variants.size(), 3);
        for (const CoreConfigSet::Variant& variant : region.variants)
            EXPECT_EQ(variant.document, QString::fromUtf8(*AppAssets::read("assets/core_config/" + region.key + u'/' +
                                                                           variant.key + ".json")));
    }
    EXPECT_EQ(m_config.stack.log.lines().filter("[I] bundled core configs loaded (cn,global)").size(), 1);

    // A second read would now find global v6 alone and change the set, so an equal set proves that
    // the first load is kept.
    ScopedAssets other;
    other.add("assets/core_config/global/v6.json", "{}");
    m_service.loadBuiltInConfigs();
    EXPECT_EQ(*m_service.builtIn(), builtIn) << "loaded once";
}

TEST(CoreConfigBuiltInTest, MissingOrEmptyAssetsOnlyLeaveTheirVariantOut) {
    ScopedFakeTime time;
    LogCapture log(*time);
    ScopedAssets assets;
    // An empty file counts like a missing one, and cn, left with no document, does not appear in
    // the set at all.
    assets.add("assets/core_config/cn/dual.json", "");
    assets.add("assets/core_config/global/v6.json", R"({"log":{}})");
    ApiClient::Settings settings;
    ApiClient api(settings);
    CoreConfigApi coreApi(api);

    CoreConfigService service(coreApi);
    service.loadBuiltInConfigs();
    ASSERT_TRUE(service.builtIn());
    EXPECT_EQ(*service.builtIn(), setOf({{"global", {{"v6", R"({"log":{}})"}}}}));
    EXPECT_EQ(log.lines().filter("bundled core configs loaded (global)").size(), 1);

    // Takes the root over from the folder above and holds no files; with no document found,
    // builtIn() stays unset.
    ScopedAssets empty;
    CoreConfigService none(coreApi);
    none.loadBuiltInConfigs();
    EXPECT_FALSE(none.builtIn());
}

TEST(SelectBaseCoreConfigTest, TheStackVariantThenGlobalThenDualThenTheFirstDocument) {
    struct Case {
        const char* name;
        std::optional<CoreConfigSet> fetched;
        std::optional<CoreConfigSet> builtIn;
        CoreRegion region;
        CoreStack stack;
        std::optional<QString> expected;
    };
    const CoreConfigSet full = setOf({{"cn", {{"dual", "cn-dual"}, {"v4", "cn-v4"}, {"v6", "cn-v6"}}},
                                      {"global", {{"dual", "gl-dual"}, {"v4", "gl-v4"}, {"v6", "gl-v6"}}}});
    const CoreConfigSet onlyGlobalV6 = setOf({{"global", {{"v6", "gl-v6"}}}});
    const CoreConfigSet onlyCnDual = setOf({{"cn", {{"dual", "cn-dual"}}}});
    const CoreConfigSet odd = setOf({{"eu", {}}, {"us", {{"v5", "us-v5"}, {"dual", "us-dual"}}}});
    const CoreConfigSet noDocument = setOf({{"cn", {}}});
    // The search stays inside one set: the region's variant, the same variant of global, a dual
    // document, then the first document. For cn v6 with only cn dual, the first two steps find
    // nothing and the third gives cn-dual. In odd, eu has no documents and us is neither cn nor
    // global, so its dual gets no preference and v5, which comes first, wins. A fetched set hides
    // the built-in one even when it has no document, and the result is then empty.
    const Case cases[] = {
        {"cn v6 from the fetched set", full, std::nullopt, CoreRegion::cn, CoreStack::v6, "cn-v6"},
        {"global v4", full, std::nullopt, CoreRegion::global, CoreStack::v4, "gl-v4"},
        {"cn v6 with only global v6", onlyGlobalV6, full, CoreRegion::cn, CoreStack::v6, "gl-v6"},
        {"cn v6 with only cn dual", onlyCnDual, full, CoreRegion::cn, CoreStack::v6, "cn-dual"},
        {"global v4 with only cn dual", onlyCnDual, std::nullopt, CoreRegion::global, CoreStack::v4, "cn-dual"},
        {"the first document", odd, full, CoreRegion::cn, CoreStack::v4, "us-v5"},
        {"the fetched set wins", onlyCnDual, full, CoreRegion::global, CoreStack::dual, "cn-dual"},
        {"built-in without a fetched set", std::nullopt, full, CoreRegion::cn, CoreStack::dual, "cn-dual"},
        {"a fetched set without documents", noDocument, full, CoreRegion::global, CoreStack::v6, std::nullopt},
        {"no document anywhere", noDocument, std::nullopt, CoreRegion::cn, CoreStack::dual, std::nullopt},
        {"no set", std::nullopt, std::nullopt, CoreRegion::cn, CoreStack::dual, std::nullopt},
    };
    ConfigStack config;
    for (const Case& vector : cases) {
        SCOPED_TRACE(vector.name);
        // Each case needs a service of its own, because a loaded set stays in the service.
        CoreConfigService service(config.coreConfigApi);
        if (vector.builtIn) {
            // The folder lives only to the end of this block, so the built-in load has to happen
            // inside it.
            ScopedAssets assets;
            for (const Region& region : vector.builtIn->regions())
                for (const CoreConfigSet::Variant& variant : region.variants)
                    assets.add("assets/core_config/" + region.key + u'/' + variant.key + ".json",
                               variant.document.toUtf8());
            service.loadBuiltInConfigs();
        }
        if (vector.fetched) {
            FakeJson configs = FakeJson::object();
            for (const Region& region : vector.fetched->regions()) {
                // Added even without variants, so that cn in noDocument reaches the service as an
                // empty object.
                configs[region.key.toStdString()] = FakeJson::object();
                for (const CoreConfigSet::Variant& variant : region.variants)
                    configs[region.key.toStdString()][variant.key.toStdString()] = variant.document.toStdString();
            }
            config.stack.service.setAnswer(kCoreConfigPath, FakeAnswer::ok({{"configs", configs}}), 1);
            config.stack.drive(service.loadBundle());
        }
        EXPECT_EQ(selectBaseCoreConfig(service, vector.region, vector.stack), vector.expected);
    }
}

}  // namespace
