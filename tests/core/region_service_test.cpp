/*
 * Checks how a country is decided from device signals and how the result is published and stored.
 * The first tests feed tables of inputs to the decision and parsing functions alone. The fixture
 * then runs the whole service over a local store in a temporary directory, with VPN settings on
 * that same store, a fake native host that supplies the signals and a fake clock that lets the
 * store's writes go out. A test sets the host's answer, runs a detection or an override to its
 * end, and then looks at the verdict, the stored keys, the VPN region and the log.
 */
#include "connection/region_service.h"

#include "connection/vpn_settings_controller.h"
#include "core/local_storage.h"
#include "platform/native_host.h"
#include "support/event_wait.h"
#include "support/fake_native_host.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Opt = std::optional<QString>;
const Opt none = std::nullopt;

// The language and the SIM default to none, so a row can name just the signals its rule looks at.
RegionInputs inputs(Opt ip, bool trusted, Opt region, Opt tz, Opt lang = none, Opt sim = none) {
    return RegionInputs{ip, trusted, region, tz, lang, sim};
}

// Rules are tried in a fixed order, and the source names the one that decided. A stored CN holds
// against a trusted US address and a US region, while a stored US gives way to the region CN.
TEST(RegionDecisionTest, TheFirstRuleThatAppliesWins) {
    struct Case {
        const char* name;
        Opt override;
        Opt persisted;
        RegionInputs in;
        Opt echo;
        // Written in the rows as country, source, persist and needsEcho, in that order.
        RegionVerdict expected;
    };
    const Opt cn = QStringLiteral("CN");
    const Opt shanghai = QStringLiteral("Asia/Shanghai");
    // A CN resting on the trusted address alone, as in the Berlin row, is reported but not
    // persisted, since a stored CN would be sticky from then on. The echo is wanted in two rows,
    // both in a China zone with no usable address, no simplified Chinese and no echo answer so
    // far.
    const Case cases[] = {
        {"override wins, upper-cased",
         QStringLiteral("jp"),
         cn,
         inputs(cn, true, cn, shanghai),
         none,
         {QStringLiteral("JP"), "override", true, false}},
        {"an empty override is none",
         QString(),
         none,
         inputs(QStringLiteral("us"), true, none, none),
         none,
         {QStringLiteral("US"), "ip", true, false}},
        {"a CN verdict is sticky",
         none,
         cn,
         inputs(QStringLiteral("US"), true, QStringLiteral("US"), none),
         none,
         {cn, "sticky", false, false}},
        {"region CN", none, QStringLiteral("US"), inputs(none, false, cn, none), none, {cn, "region", true, false}},
        {"China zone and simplified Chinese",
         none,
         none,
         inputs(none, false, none, shanghai, QStringLiteral("zh-Hans-CN")),
         none,
         {cn, "tz_lang", true, false}},
        {"SIM of China",
         none,
         none,
         inputs(none, false, QStringLiteral("US"), none, none, QStringLiteral("cn")),
         none,
         {cn, "sim", true, false}},
        {"trusted CN address in a China zone",
         none,
         none,
         inputs(QStringLiteral(" cn "), true, none, QStringLiteral("PRC"), QStringLiteral("en-US")),
         none,
         {cn, "ip_tz", true, false}},
        {"echo CN",
         none,
         none,
         inputs(none, false, none, shanghai, QStringLiteral("en-US")),
         cn,
         {cn, "echo", true, false}},
        {"trusted CN address elsewhere is not persisted",
         none,
         none,
         inputs(cn, true, none, QStringLiteral("Europe/Berlin")),
         none,
         {cn, "ip", false, false}},
        {"no address: the region, echo wanted in a China zone",
         none,
         none,
         inputs(none, true, QStringLiteral("US"), shanghai, QStringLiteral("en-US")),
         none,
         {QStringLiteral("US"), "region", true, true}},
        {"untrusted address counts as none",
         none,
         QStringLiteral("DE"),
         inputs(QStringLiteral("FR"), false, none, QStringLiteral("Europe/Berlin")),
         none,
         {QStringLiteral("DE"), "cached", false, false}},
        {"nothing at all in a China zone wants the echo",
         none,
         none,
         inputs(none, false, none, shanghai, QStringLiteral("en-US")),
         none,
         {none, "cached", false, true}},
        {"the echo answered elsewhere: no second echo",
         none,
         none,
         inputs(none, false, none, shanghai, QStringLiteral("en-US")),
         QStringLiteral("US"),
         {none, "cached", false, false}},
        {"otherwise the trusted address",
         none,
         QStringLiteral("DE"),
         inputs(QStringLiteral("fr"), true, QStringLiteral("DE"), shanghai),
         none,
         {QStringLiteral("FR"), "ip", true, false}},
    };
    for (const Case& c : cases) {
        const RegionVerdict verdict = decideRegion(c.override, c.persisted, c.in, c.echo);
        EXPECT_EQ(verdict.country, c.expected.country) << c.name;
        EXPECT_EQ(verdict.source, c.expected.source) << c.name;
        EXPECT_EQ(verdict.persist, c.expected.persist) << c.name;
        EXPECT_EQ(verdict.needsEcho, c.expected.needsEcho) << c.name;
    }
}

// A script subtag outweighs the region: zh-Hant-CN is not simplified, zh-Hans-HK is. Without a
// script the region decides, as for zh_TW, and a bare zh counts as simplified. Letter case and the
// choice of hyphen or underscore make no difference.
TEST(RegionDecisionTest, SimplifiedChineseTags) {
    const std::pair<Opt, bool> cases[] = {
        {none, false},
        {QString(), false},
        {QStringLiteral("zh"), true},
        {QStringLiteral("zh_CN"), true},
        {QStringLiteral("zh-Hans-HK"), true},
        {QStringLiteral("zh_TW"), false},
        {QStringLiteral("zh-Hant-CN"), false},
        {QStringLiteral("ZH-hans"), true},
        {QStringLiteral("zh-yue-HK"), false},
        {QStringLiteral("en-CN"), false},
    };
    for (const auto& [tag, expected] : cases)
        EXPECT_EQ(isSimplifiedChinese(tag), expected) << tag.value_or("none").toStdString();
}

// An address has to stand on its own: five numbers in a row, or a last number that is too long,
// must not yield a shorter match from inside. A full stop that ends the sentence is allowed. A
// private address is passed over and the search goes on behind it.
TEST(RegionDecisionTest, PublicAddressInAnEchoAnswer) {
    const std::pair<const char*, Opt> cases[] = {
        {"203.0.113.7\n", QStringLiteral("203.0.113.7")},
        {"your ip: 8.8.4.4.", QStringLiteral("8.8.4.4")},
        {"999.1.1.1", none},
        {"1.2.3.4.5", none},
        {"11.2.3.45678", none},
        {"10.0.0.1 then 1.1.1.1", QStringLiteral("1.1.1.1")},
        {"127.0.0.1", none},
        {"no address", none},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(firstPublicIpv4In(QString::fromUtf8(text)), expected) << text;
}

class RegionServiceTest : public ::testing::Test {
protected:
    RegionServiceTest() {
        // The fallback signals come from the C library's locale name.
        m_previousLocale = qgetenv("LC_ALL");
        // LC_ALL outranks the other locale variables, so the fallback country is GB on whatever
        // machine the tests run. It is set before the service exists.
        qputenv("LC_ALL", "en_GB.UTF-8");
        storage = LocalStorage::load(dir.path());
        // The settings and the service both work on this one store, so it has to be loaded before
        // either is built.
        vpn = std::make_unique<VpnSettingsController>(*storage);
        vpn->load();
        makeService();
    }

    ~RegionServiceTest() override {
        // qgetenv() gives an empty array for an unset variable, and putting that back would leave
        // LC_ALL set but empty.
        if (m_previousLocale.isEmpty())
            qunsetenv("LC_ALL");
        else
            qputenv("LC_ALL", m_previousLocale);
    }

    // Runs the task to its end; the store's writes go out on the fake timers.
    template <typename T>
    auto run(QCoro::Task<T> task) {
        TaskProbe<T> probe(std::move(task));
        waitUntil([&probe] { return probe.isDone(); }, std::chrono::seconds(5), *time);
        return probe.result();
    }

    // Called again within a test, this plays a restart: the new service knows no verdict until
    // onInit() or a detection, while the stored keys are still there. The assignment destroys the
    // old service only after the new one is built.
    void makeService() {
        RegionService::Settings settings;
        service = std::make_unique<RegionService>(*storage, *vpn, settings);
    }

    void answerSignals(QVariantMap answer) { host.answer(NativeHost::kDeviceRegionChannel, "getSignals", answer); }
    QString stored(const char* key) { return storage->getString(QString::fromLatin1(key)); }
    // The flag goes straight into the store, past the controller, so load() has to follow for the
    // controller to see it.
    void lockRegion() {
        run(storage->write(VpnSettingsController::kRegionLockedKey, true));
        vpn->load();
    }

    QByteArray m_previousLocale;
    ScopedFakeTime time;
    LogCapture log{*time};
    QTemporaryDir dir;
    FakeNativeHost host;
    // Destruction runs from the last member to the first: the service goes before the settings,
    // the settings before the store, and the directory and the clock outlive all three.
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<VpnSettingsController> vpn;
    std::unique_ptr<RegionService> service;
};

TEST_F(RegionServiceTest, AVerdictIsPublishedStoredAndSetsTheVpnRegion) {
    answerSignals({{"region", "CN"}, {"timezone", "Asia/Shanghai"}, {"language_tag", "zh-Hans-CN"}});
    int changes = 0;
    // Declared after the counter and so destroyed first, which ends the connection before the
    // counter it writes to is gone.
    QObject listening;
    QObject::connect(service.get(), &RegionService::isCnChanged, &listening, [&changes] { ++changes; });
    EXPECT_EQ(run(service->detect(QStringLiteral("US"))), "CN");
    EXPECT_TRUE(service->isCn());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(service->source(), "region");
    // The country is kept in upper case, while the region derived from it is stored in lower case
    // under two further keys.
    EXPECT_EQ(stored("device.country"), "CN");
    EXPECT_EQ(stored("detected.region"), "cn");
    EXPECT_EQ(stored("vpn.region"), "cn");
    EXPECT_EQ(vpn->region(), CoreRegion::cn);
    EXPECT_TRUE(log.lines().contains("[I] [region] verdict: CN source=region persist=true isCn=true"));
    EXPECT_TRUE(log.lines().contains("[I] region applied: cn"));
    EXPECT_TRUE(log.everyLine().contains(
        "[D] [region] signals: ip=US trusted=true (useIp=true vpnSuspected=false) region=CN tz=Asia/Shanghai "
        "lang=zh-Hans-CN sim=null"));

    // Sticky from now on, even against every other signal, and not written again.
    answerSignals({{"region", "US"}, {"timezone", "America/New_York"}});
    // The country is unchanged but the source moves from region to sticky: the stored CN is now
    // looked at before the new signals.
    EXPECT_EQ(run(service->detect(QStringLiteral("US"))), "CN");
    EXPECT_EQ(service->source(), "sticky");
}

TEST_F(RegionServiceTest, ASuspectedVpnMakesTheAddressUntrusted) {
    run(storage->write("device.country", "DE"));
    answerSignals({{"timezone", "Europe/Berlin"}, {"vpn_suspected", true}});
    // The address FR is not trusted and the host names no region, so the stored DE is what
    // remains.
    EXPECT_EQ(run(service->detect(QStringLiteral("FR"))), "DE");
    EXPECT_EQ(service->source(), "cached");
    EXPECT_FALSE(service->isCn());
    // A country other than CN is stored as the region global.
    EXPECT_EQ(stored("detected.region"), "global");

    answerSignals({{"timezone", "Europe/Berlin"}});
    EXPECT_EQ(run(service->detect(QStringLiteral("FR"), false)), "DE") << "useIp false distrusts it too";
    // The same signals with the address trusted again: FR decides and replaces DE in the store.
    EXPECT_EQ(run(service->detect(QStringLiteral("FR"))), "FR");
    EXPECT_EQ(stored("device.country"), "FR");
}

TEST_F(RegionServiceTest, WithoutAnEchoServiceTheChinaZoneStaysUndecided) {
    // The echo is wanted, runs once per process and finds no address here.
    answerSignals({{"timezone", "Asia/Shanghai"}, {"language_tag", "en-US"}});
    EXPECT_EQ(run(service->detect()), std::nullopt);
    // Records that the probe was made, not that it found something; the verdict still has no
    // country.
    EXPECT_TRUE(service->echoProbed());
    EXPECT_EQ(service->source(), "cached");
    EXPECT_FALSE(service->isCn());
}

TEST_F(RegionServiceTest, TheRegionLockLeavesEverythingAsItIs) {
    run(storage->write("device.country", "JP"));
    lockRegion();
    answerSignals({{"region", "CN"}});
    EXPECT_EQ(run(service->detect()), "JP");
    // The lock is honoured before the signals are collected: the host is not even asked, and the
    // stored JP is returned.
    EXPECT_TRUE(host.callsTo(NativeHost::kDeviceRegionChannel, "getSignals").isEmpty());
    EXPECT_FALSE(storage->contains("detected.region"));
    EXPECT_FALSE(service->isCn());
}

TEST_F(RegionServiceTest, AFailingOrMissingChannelFallsBackToTheLocale) {
    host.fail(NativeHost::kDeviceRegionChannel, "getSignals", "BROKEN", "no signals");
    // GB is taken from the locale set in the constructor and enters the decision as the region
    // signal, hence the source region rather than cached.
    EXPECT_EQ(run(service->detect()), "GB");
    EXPECT_EQ(service->source(), "region");
    EXPECT_EQ(log.lines().filter("[W] [region] signals channel failed: ").size(), 1);

    // An unanswered method is no warning.
    FakeNativeHost bare;
    makeService();
    // The failure above has already logged a warning, so only lines from here on may count.
    const qsizetype before = log.lines().size();
    EXPECT_EQ(run(service->detect()), "GB");
    EXPECT_TRUE(log.lines().mid(before).filter("[W]").isEmpty()) << log.lines().join("\n").toStdString();
}

TEST_F(RegionServiceTest, ServerOverrideAppliesPersistsAndClears) {
    run(service->applyServerOverride(QStringLiteral(" cn ")));
    EXPECT_TRUE(service->isCn());
    EXPECT_EQ(service->source(), "override");
    // Blanks are trimmed and letters raised before storing, which is why the later CN counts as
    // the same override as the first one.
    EXPECT_EQ(stored("device.country_override"), "CN");
    EXPECT_EQ(stored("device.country"), "CN");
    EXPECT_EQ(vpn->region(), CoreRegion::cn);
    EXPECT_TRUE(log.lines().contains("[I] [region] server override applied: CN"));

    const qsizetype before = log.lines().size();
    run(service->applyServerOverride(QStringLiteral("CN")));
    EXPECT_TRUE(log.lines().mid(before).filter("override").isEmpty()) << "the same override again does nothing";

    // A new run starts from the stored override.
    makeService();
    service->onInit();
    EXPECT_TRUE(service->isCn());
    EXPECT_EQ(service->source(), "override");
    answerSignals({{"region", "US"}});
    // The stored override decides against both a US region and a US address, in a service that was
    // not given it directly.
    EXPECT_EQ(run(service->detect(QStringLiteral("US"))), "CN");

    run(service->applyServerOverride(std::nullopt));
    // The key stays with an empty value, which the decision treats like no override at all.
    EXPECT_EQ(stored("device.country_override"), "");
    EXPECT_TRUE(log.lines().contains("[I] [region] server override cleared, auto detection resumes next boot"));
    EXPECT_TRUE(service->isCn()) << "the verdict stays until the next detection";
}

TEST_F(RegionServiceTest, AnOverrideUnderTheLockIsStoredButLeavesTheVpnRegion) {
    lockRegion();
    run(service->applyServerOverride(QStringLiteral("cn")));
    // The lock holds back the VPN region and detected.region only; the country and isCn() follow
    // the override.
    EXPECT_EQ(stored("device.country"), "CN");
    EXPECT_TRUE(service->isCn());
    EXPECT_EQ(vpn->region(), CoreRegion::global);
    EXPECT_FALSE(storage->contains("detected.region"));
}

TEST_F(RegionServiceTest, InitReadsThePersistedVerdict) {
    run(storage->write("device.country", "CN"));
    makeService();
    // Constructing the service does not apply the stored verdict; that waits for onInit().
    EXPECT_FALSE(service->isCn());
    service->onInit();
    EXPECT_TRUE(service->isCn());
    EXPECT_EQ(service->currentCountry(), "CN");
    EXPECT_EQ(service->source(), "cached");
    EXPECT_TRUE(log.everyLine().contains("[D] [region] init: persisted=CN override= isCn=true"));
}

}  // namespace
