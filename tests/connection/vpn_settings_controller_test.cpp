/*
 * Runs the VPN settings controller against a real data file in a temporary directory and checks
 * what loads, what is published and what is stored. A test seeds the file through open(), which
 * builds a new store and controller from it, then calls setters and compares the getters with the
 * file read back by onDisk(). Writes are asynchronous, so a setter's task must be run to its end
 * before the file is read.
 */
#include "connection/vpn_settings_controller.h"
#include "core/app_translations.h"
#include "core/local_storage.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// A store whose data file holds `content` when it is opened (real timers:
// its writes go out on the next turn of the event loop).
class SettingsTest : public ::testing::Test {
protected:
    // The controller is built on *storage, so it is dropped before the store. Calling this again
    // in one test gives a fresh pair that knows just `content`. It returns void because
    // ASSERT_TRUE needs a function without a return value.
    void open(const WireJson& content = WireJson::object()) {
        settings.reset();
        storage.reset();
        QFile data(dir.filePath(LocalStorage::kDataFileName));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly | QIODevice::Truncate));
        data.write(toWireBytes(content));
        data.close();
        storage = LocalStorage::load(dir.path());
        settings = std::make_unique<VpnSettingsController>(*storage);
        settings->onInit();
    }
    // The data file as it is on disk.
    WireJson onDisk() {
        QFile data(dir.filePath(LocalStorage::kDataFileName));
        EXPECT_TRUE(data.open(QIODevice::ReadOnly));
        return parseWire(data.readAll());
    }

    // Members are destroyed in reverse order: the controller, then the store it uses, then the
    // directory, which QTemporaryDir deletes from disk by default.
    QTemporaryDir dir;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<VpnSettingsController> settings;
};

}  // namespace

TEST_F(SettingsTest, AFreshInstallLoadsTheDefaults) {
    open();
    EXPECT_EQ(settings->region(), CoreRegion::global);
    EXPECT_FALSE(settings->regionLocked());
    EXPECT_EQ(settings->ipStack(), VpnIpStack::auto_);
    EXPECT_EQ(settings->tunSettings(), TunSettings{});
    EXPECT_EQ(settings->perAppMode(), PerAppMode::all);
    EXPECT_TRUE(settings->perAppPackages().isEmpty());
    EXPECT_TRUE(settings->perAppExcludePackages().isEmpty());
    EXPECT_EQ(settings->mixedPort(), 2080);
    EXPECT_TRUE(settings->customDirectDomains().isEmpty());
}

// Each case puts just its own keys in the file, so nothing leaks into the next. Where two keys
// describe one setting, vpn.ip_stack is taken over vpn.ipv6 and vpn.per_app.mode over
// vpn.proxy_all_apps.
TEST_F(SettingsTest, StoredValuesLoadByTheirRulesAndFallbacks) {
    struct Case {
        const char* name;
        WireJson content;
        std::function<void(const VpnSettingsController&)> check;
    };
    // Region names match by case, so "CN" falls back to global. The lock counts as set for the
    // JSON value true but not for the text "true".
    const Case cases[] = {
        {"region cn, locked",
         {{"vpn.region", "cn"}, {"vpn.region_locked", true}},
         [](const auto& s) {
             EXPECT_EQ(s.region(), CoreRegion::cn);
             EXPECT_TRUE(s.regionLocked());
         }},
        {"region in capitals",
         {{"vpn.region", "CN"}},
         [](const auto& s) { EXPECT_EQ(s.region(), CoreRegion::global); }},
        {"lock of another type",
         {{"vpn.region_locked", "true"}},
         [](const auto& s) { EXPECT_FALSE(s.regionLocked()); }},
        {"ipv6 fallback", {{"vpn.ipv6", true}}, [](const auto& s) { EXPECT_EQ(s.ipStack(), VpnIpStack::v6); }},
        {"ip stack wins over fallback",
         {{"vpn.ip_stack", "v4"}, {"vpn.ipv6", true}},
         [](const auto& s) { EXPECT_EQ(s.ipStack(), VpnIpStack::v4); }},
        {"unknown ip stack",
         {{"vpn.ip_stack", "dual"}},
         [](const auto& s) { EXPECT_EQ(s.ipStack(), VpnIpStack::auto_); }},
        {"proxy all apps off",
         {{"vpn.proxy_all_apps", false}},
         [](const auto& s) { EXPECT_EQ(s.perAppMode(), PerAppMode::whitelist); }},
        {"mode wins over fallback",
         {{"vpn.per_app.mode", "blacklist"}, {"vpn.proxy_all_apps", false}},
         [](const auto& s) { EXPECT_EQ(s.perAppMode(), PerAppMode::blacklist); }},
        {"per-app lists",
         {{"vpn.per_app.packages", R"(["com.a","com.b"])"}, {"vpn.per_app.exclude_packages", "{}"}},
         [](const auto& s) {
             // The lists are stored as text that holds a JSON array, not as a JSON array itself.
             // The text "{}" parses but is no array, so it loads as an empty list.
             EXPECT_EQ(s.perAppPackages(), (QStringList{"com.a", "com.b"}));
             EXPECT_TRUE(s.perAppExcludePackages().isEmpty());
         }},
        {"direct domains cleaned",
         {{"vpn.direct_domains", R"(["Example.COM","example.com","*.test.org"])"}},
         [](const auto& s) {
             // Loading lowercases entries, strips "*." and drops repeats: "Example.COM" and
             // "example.com" become one entry and "*.test.org" becomes "test.org", so three stored
             // entries load as two.
             EXPECT_EQ(s.customDirectDomains(), (QStringList{"example.com", "test.org"}));
         }},
        {"direct domains not JSON",
         {{"vpn.direct_domains", "example.com"}},
         [](const auto& s) { EXPECT_TRUE(s.customDirectDomains().isEmpty()); }},
        {"direct domains an object",
         {{"vpn.direct_domains", R"({"a":"example.com"})"}},
         [](const auto& s) { EXPECT_TRUE(s.customDirectDomains().isEmpty()); }},
        {"tun settings",
         {{"tun.stack", "gvisor"}, {"tun.strict_route", "true"}, {"tun.mtu", 1400}},
         [](const auto& s) {
             // Unlike the region lock, strict route is stored as the text "true" or "false"; "yes"
             // in the next case counts as no choice.
             EXPECT_EQ(s.tunSettings(), (TunSettings{QString("gvisor"), true, 1400}));
         }},
        {"tun settings unusable",
         {{"tun.stack", "fast"}, {"tun.strict_route", "yes"}, {"tun.mtu", 70000}},
         [](const auto& s) { EXPECT_EQ(s.tunSettings(), TunSettings{}); }},
        {"strict route false",
         {{"tun.strict_route", "false"}, {"tun.mtu", 0}},
         [](const auto& s) {
             // A stored "false" is a choice of its own and stays apart from nullopt, while an MTU
             // of 0 loads as no MTU.
             EXPECT_EQ(s.tunSettings(), (TunSettings{std::nullopt, false, std::nullopt}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.content);
        c.check(*settings);
    }
}

TEST_F(SettingsTest, AMixedPortOutsideTheRangeLoadsAsTheDefault) {
    // Numbers and numeric text both load: "8080" gives 8080, while "port" gives the default. 65535
    // is the highest port and is kept; 0 and -5 lie below the range, 70000 above it.
    const std::pair<WireJson, int> cases[] = {{0, 2080},    {70000, 2080},  {-5, 2080},    {"8080", 8080},
                                              {8443, 8443}, {65535, 65535}, {"port", 2080}};
    for (const auto& [value, port] : cases) {
        open({{"vpn.mixed.port", value}});
        EXPECT_EQ(settings->mixedPort(), port) << value.dump();
    }
}

TEST_F(SettingsTest, SettersPublishFirstThenStoreTheirOneKey) {
    open();
    int portChanges = 0;
    QObject listening;
    // `listening` is the context object, so the connection ends with it. It is declared after the
    // counter and therefore destroyed first, which keeps the captured reference valid.
    QObject::connect(settings.get(), &VpnSettingsController::mixedPortChanged, &listening,
                     [&portChanges] { ++portChanges; });
    TaskProbe<void> zero(settings->setMixedPort(0));
    EXPECT_EQ(portChanges, 0) << "0 becomes 2080, the value it already has";
    TaskProbe<void> custom(settings->setMixedPort(7890));
    EXPECT_EQ(settings->mixedPort(), 7890) << "published before the write is done";
    // The write goes out on the next turn of the event loop, and none has run since the call, so
    // the file is not read before waitUntilDone().
    EXPECT_FALSE(custom.isDone());
    custom.waitUntilDone();
    EXPECT_EQ(onDisk()["vpn.mixed.port"], 7890);
    // A port out of range is replaced by 2080, which is stored over 7890. The stack and MTU
    // setters below refuse bad values instead and leave the file alone.
    TaskProbe<void> outOfRange(settings->setMixedPort(70000));
    outOfRange.waitUntilDone();
    EXPECT_EQ(onDisk()["vpn.mixed.port"], 2080);

    runTask(settings->setIpStack(VpnIpStack::v6));
    EXPECT_EQ(onDisk()["vpn.ip_stack"], "v6");
    runTask(settings->setIpStack(VpnIpStack::auto_));
    EXPECT_EQ(onDisk()["vpn.ip_stack"], "auto");
    runTask(settings->setRegion(CoreRegion::cn));
    EXPECT_EQ(settings->region(), CoreRegion::cn);
    EXPECT_EQ(onDisk()["vpn.region"], "cn");

    runTask(settings->setTunStack(QString("system")));
    runTask(settings->setTunMtu(1500));
    EXPECT_EQ(settings->tunSettings(), (TunSettings{QString("system"), std::nullopt, 1500}));
    EXPECT_EQ(onDisk()["tun.stack"], "system");
    EXPECT_EQ(onDisk()["tun.mtu"], 1500);
    int tunChanges = 0;
    QObject listeningToTun;
    QObject::connect(settings.get(), &VpnSettingsController::tunSettingsChanged, &listeningToTun,
                     [&tunChanges] { ++tunChanges; });
    runTask(settings->setTunStack(QString("fast")));
    runTask(settings->setTunMtu(70000));
    // 0 is refused as an MTU even though the file uses 0 to mark that none is chosen; passing
    // nullopt is the way to clear it.
    runTask(settings->setTunMtu(0));
    EXPECT_EQ(tunChanges, 0);
    EXPECT_EQ(onDisk()["tun.stack"], "system") << "a refused value stores nothing";
    // Clearing overwrites the keys instead of removing them, so the earlier "system" and 1500 are
    // gone from the file.
    runTask(settings->setTunStack(std::nullopt));
    runTask(settings->setTunMtu(std::nullopt));
    EXPECT_EQ(onDisk()["tun.stack"], "");
    EXPECT_EQ(onDisk()["tun.mtu"], 0);
}

TEST_F(SettingsTest, ALockedRegionIsNeitherChangedNorStored) {
    open({{"vpn.region_locked", true}});
    int regionChanges = 0;
    QObject listening;
    QObject::connect(settings.get(), &VpnSettingsController::regionChanged, &listening,
                     [&regionChanges] { ++regionChanges; });
    // The task of a refused change still ends normally, so the refusal has to be proved by the
    // getter, the signal count and the file.
    runTask(settings->setRegion(CoreRegion::cn));
    EXPECT_EQ(settings->region(), CoreRegion::global);
    EXPECT_EQ(regionChanges, 0);
    EXPECT_FALSE(onDisk().contains("vpn.region"));
}

TEST_F(SettingsTest, ResetToDefaultsResetsTheStackPortAndTunSettingsOnly) {
    // Every seeded value differs from its default, so a field the reset misses, or one it wrongly
    // touches, shows up below.
    open({{"vpn.region", "cn"},
          {"vpn.ip_stack", "v4"},
          {"vpn.mixed.port", 7890},
          {"tun.stack", "gvisor"},
          {"tun.strict_route", "true"},
          {"tun.mtu", 1400},
          {"vpn.per_app.mode", "blacklist"},
          {"vpn.per_app.exclude_packages", R"(["com.b"])"},
          {"vpn.direct_domains", R"(["example.com"])"}});
    runTask(settings->resetToDefaults());
    EXPECT_EQ(settings->ipStack(), VpnIpStack::auto_);
    EXPECT_EQ(settings->mixedPort(), 2080);
    EXPECT_EQ(settings->tunSettings(), TunSettings{});
    EXPECT_EQ(settings->region(), CoreRegion::cn);
    EXPECT_EQ(settings->perAppMode(), PerAppMode::blacklist);
    EXPECT_EQ(settings->perAppExcludePackages(), QStringList{"com.b"});
    EXPECT_EQ(settings->customDirectDomains(), QStringList{"example.com"});
    const WireJson disk = onDisk();
    EXPECT_EQ(disk["vpn.ip_stack"], "auto");
    EXPECT_EQ(disk["vpn.mixed.port"], 2080);
    EXPECT_EQ(disk["tun.stack"], "");
    EXPECT_EQ(disk["tun.strict_route"], "");
    EXPECT_EQ(disk["tun.mtu"], 0);
    EXPECT_EQ(disk["vpn.direct_domains"], R"(["example.com"])");
    // Loading again gives the reset values.
    open(disk);
    EXPECT_EQ(settings->tunSettings(), TunSettings{});
    EXPECT_EQ(settings->mixedPort(), 2080);
}

namespace {
// The stored direct-domain array, decoded from its text.
QStringList storedList(const WireJson& disk, const char* key) {
    // A missing key gives an empty list, the same as a stored "[]"; tests that must tell the two
    // apart check contains(). The per-app lists use the same text form and are read with this too.
    QStringList items;
    if (!disk.contains(key)) return items;
    for (const WireJson& item : parseWire(QByteArray::fromStdString(disk[key].get<std::string>())))
        items << QString::fromStdString(item.get<std::string>());
    return items;
}

// The reverse of storedList(): {"a.example", "b.example"} becomes the text
// ["a.example","b.example"], the form the controller loads.
WireJson domainsText(const QStringList& domains) {
    WireJson array = WireJson::array();
    for (const QString& domain : domains) array.push_back(domain.toStdString());
    return toWireText(array).toStdString();
}
}  // namespace

TEST_F(SettingsTest, AddingADirectDomainNormalisesItOrSaysWhyNot) {
    open();
    // The scheme, port and path are cut off and the rest is lowercased, leaving "sub.example.com".
    // nullopt means the domain was added; otherwise the result is the message that says why not.
    EXPECT_EQ(runTask(settings->addDirectDomain("HTTPS://Sub.Example.com:443/path")), std::nullopt);
    EXPECT_EQ(settings->customDirectDomains(), QStringList{"sub.example.com"});
    EXPECT_EQ(storedList(onDisk(), "vpn.direct_domains"), QStringList{"sub.example.com"});

    // Duplicates are looked for after normalising: without "*.", the final dot and the capitals
    // this is "sub.example.com" again.
    EXPECT_EQ(runTask(settings->addDirectDomain("*.SUB.example.com.")), appText("vpn_settings.direct.err.duplicate"));
    EXPECT_EQ(runTask(settings->addDirectDomain("10.0.0.1")), appText("vpn_settings.direct.err.ip"));
    EXPECT_EQ(runTask(settings->addDirectDomain("com")), appText("vpn_settings.direct.err.bareTld"));
    EXPECT_EQ(settings->customDirectDomains(), QStringList{"sub.example.com"});

    QStringList full;
    for (int i = 0; i < 500; ++i) full << QString("site%1.example").arg(i);
    open({{"vpn.direct_domains", domainsText(full)}});
    // Makes sure the loader kept all 500 entries, so that the refusal below comes from the limit.
    ASSERT_EQ(settings->customDirectDomains().size(), 500);
    EXPECT_EQ(runTask(settings->addDirectDomain("new.example")),
              appText("vpn_settings.direct.err.limit", {{"max", "500"}}));
    EXPECT_EQ(settings->customDirectDomains().size(), 500);
}

TEST_F(SettingsTest, ImportCountsAddedAndSkippedLinesAndStoresOnce) {
    struct Case {
        const char* name;
        QStringList before;
        QString text;
        DirectDomainImport result;
        QStringList after;
    };
    QStringList full;
    for (int i = 0; i < 500; ++i) full << QString("site%1.example").arg(i);
    // Results read {added, skipped}. In the first case six lines give 3 added and 2 skipped, the
    // known OLD.example and the address; the blank line counts as neither. A full list skips its
    // three lines that are not blank, whether they are valid or not.
    const Case cases[] = {
        {"three new, a blank, a duplicate and an address",
         {"old.example"},
         "a.example\n\nb.example\nOLD.example\n192.168.1.1\nhttps://c.example/x",
         {3, 2},
         {"old.example", "a.example", "b.example", "c.example"}},
        {"only blank lines", {}, "\n  \n\t\n", {0, 0}, {}},
        {"twice in the text", {}, "twice.example\ntwice.example", {1, 1}, {"twice.example"}},
        {"a full list takes none", full, "x.example\n\ny.example\nbad domain", {0, 3}, full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With nothing to seed, the key is left out altogether, so the check for an absent key at
        // the end can show that no write happened.
        open(c.before.isEmpty() ? WireJson::object() : WireJson{{"vpn.direct_domains", domainsText(c.before)}});
        int changes = 0;
        QObject counting;
        QObject::connect(settings.get(), &VpnSettingsController::customDirectDomainsChanged, &counting,
                         [&changes] { ++changes; });
        EXPECT_EQ(runTask(settings->importDirectDomains(c.text)), c.result);
        EXPECT_EQ(settings->customDirectDomains(), c.after);
        EXPECT_EQ(changes, c.result.added) << "the list notifies once per added entry";
        if (c.result.added > 0) {
            EXPECT_EQ(storedList(onDisk(), "vpn.direct_domains"), c.after);
        } else if (c.before.isEmpty()) {
            EXPECT_FALSE(onDisk().contains("vpn.direct_domains")) << "nothing added, nothing written";
        }
    }
}

TEST_F(SettingsTest, RemovingAndClearingDirectDomainsStoreOnlyRealChanges) {
    open({{"vpn.direct_domains", domainsText({"a.example", "b.example"})}});
    runTask(settings->removeDirectDomain("missing.example"));
    EXPECT_EQ(settings->customDirectDomains(), (QStringList{"a.example", "b.example"}));
    runTask(settings->removeDirectDomain("a.example"));
    EXPECT_EQ(storedList(onDisk(), "vpn.direct_domains"), QStringList{"b.example"});
    runTask(settings->clearDirectDomains());
    EXPECT_TRUE(settings->customDirectDomains().isEmpty());
    // Clearing a list with entries keeps the key and stores an empty array; with no entries, as
    // after the next open(), the key is not created.
    EXPECT_EQ(onDisk()["vpn.direct_domains"], "[]");

    open();
    runTask(settings->clearDirectDomains());
    EXPECT_FALSE(onDisk().contains("vpn.direct_domains")) << "an empty list is left alone";
}

TEST_F(SettingsTest, PerAppListsAreStoredSortedAndDistinctUnderTheActiveModesKey) {
    open({{"vpn.per_app.mode", "blacklist"}, {"vpn.per_app.packages", R"(["com.kept"])"}});
    // The active mode picks the list, here the exclude list. The four names are sorted and the
    // second "com.z" is dropped, leaving three.
    runTask(settings->setActivePerAppList({"com.z", "com.a", "com.z", "com.m"}));
    EXPECT_EQ(settings->perAppExcludePackages(), (QStringList{"com.a", "com.m", "com.z"}));
    EXPECT_EQ(storedList(onDisk(), "vpn.per_app.exclude_packages"), (QStringList{"com.a", "com.m", "com.z"}));
    EXPECT_EQ(settings->perAppPackages(), QStringList{"com.kept"}) << "the other mode's list stays";

    open({{"vpn.per_app.mode", "all"}});
    runTask(settings->setActivePerAppList({"com.b", "com.a"}));
    EXPECT_EQ(settings->perAppPackages(), (QStringList{"com.a", "com.b"})) << "mode all edits the include list";
    EXPECT_FALSE(onDisk().contains("vpn.per_app.exclude_packages"));

    // A key that belongs to neither per-app list makes the task fail; the probe keeps that failure
    // so that hasFailed() can report it.
    TaskProbe<void> wrongKey(settings->storePerAppList("vpn.per_app.other", {"x"}));
    wrongKey.waitUntilDone();
    EXPECT_TRUE(wrongKey.hasFailed());
}
