/*
 * Checks the rules for direct domains with tables of input and expected output, and some choices
 * made from the VPN settings. Typed text is normalised and then validated; cleaning a list applies
 * both rules and also drops duplicates and the surplus. The connect list and the per-app list are
 * read from settings loaded from a storage file that the test writes. The functions are called
 * directly, without a page or a running connection.
 */
#include "connection/direct_domains.h"
#include "connection/vpn_settings_controller.h"
#include "core/local_storage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

TEST(DirectDomainsTest, WhatTheUserTypedBecomesABareLowerCaseSuffix) {
    struct Case {
        const char* typed;
        const char* normalized;
    };
    const Case cases[] = {
        {"  HTTPS://user:pw@Sub.Example.com:8443/path?q=1#frag  ", "sub.example.com"},
        {"HTTPS://Sub.Example.com:443/path", "sub.example.com"},
        {"*.Example.org.", "example.org"},
        {"..example.net..", "example.net"},
        {"a@b@Host.Example", "host.example"},
        {"ftp+x.y://files.example", "files.example"},
        {"host.example:80:90", "host.example:80:90"},
        {"host.example:", "host.example:"},
        {"1http://x.example", "1http:"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizeDirectDomain(c.typed), c.normalized) << c.typed;
}

TEST(DirectDomainsTest, UnusableEntriesGiveTheirTranslationKeys) {
    // 253 characters in labels of at most 63, and one more.
    const QString longest =
        QString(63, u'a') + "." + QString(63, u'b') + "." + QString(63, u'c') + "." + QString(61, u'd');
    // 63 + 63 + 63 + 61 and three dots make 253. The last label grows to 62, still below 63, so
    // the total of 254 is the one rule broken.
    const QString tooLong = longest + "d";
    struct Case {
        QString text;
        std::optional<DirectDomainProblem> problem;
    };
    const auto key = [](const char* name) { return DirectDomainProblem{QString(name), {}}; };
    // Validation takes the text as it is: "*.example.com" is refused here, though normalising
    // would have removed the star. An underscore may stand in a label; a hyphen may not begin or
    // end one.
    const Case cases[] = {
        {"", key("vpn_settings.direct.err.empty")},
        {tooLong, DirectDomainProblem{"vpn_settings.direct.err.tooLong", {{"max", "253"}}}},
        {longest, std::nullopt},
        {"*.example.com", key("vpn_settings.direct.err.wildcard")},
        {"localhost", key("vpn_settings.direct.err.bareTld")},
        {"203.0.113.7", key("vpn_settings.direct.err.ip")},
        {"my_host.example", std::nullopt},
        {"-bad.example", key("vpn_settings.direct.err.invalid")},
        {"bad-.example", key("vpn_settings.direct.err.invalid")},
        {"ok.example-", key("vpn_settings.direct.err.invalid")},
        {"a..example", key("vpn_settings.direct.err.invalid")},
        {QString(64, u'a') + ".example", key("vpn_settings.direct.err.invalid")},
        {"host.example:80:90", key("vpn_settings.direct.err.invalid")},
        {"exa mple.com", key("vpn_settings.direct.err.invalid")},
        {"example.com", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(validateDirectDomain(c.text), c.problem) << c.text.toStdString();
    EXPECT_EQ(validateDirectDomain(tooLong)->text(), appText("vpn_settings.direct.err.tooLong", {{"max", "253"}}));
}

TEST(DirectDomainsTest, CleaningKeepsTheFirstFiveHundredDistinctValidEntriesInOrder) {
    QStringList entries{"Example.COM", "example.com", "*.test.org", "localhost"};
    // Example.COM and its repeat make one entry, *.test.org the second, and localhost is dropped
    // as a bare name. That leaves room for 498 hosts, 0 to 497.
    for (int i = 0; i < 600; ++i) entries << QString("host%1.example").arg(i);
    const QStringList cleaned = cleanDirectDomains(entries);
    ASSERT_EQ(cleaned.size(), 500);
    EXPECT_EQ(cleaned.mid(0, 3), (QStringList{"example.com", "test.org", "host0.example"}));
    EXPECT_EQ(cleaned.last(), "host497.example");
}

TEST(DirectDomainsTest, TheConnectListNeedsRegionCnAndSmartRoutingAndTheActiveListFollowsTheMode) {
    const auto settingsWith = [](const char* region, const char* mode) {
        QTemporaryDir dir;
        QFile data(dir.filePath(LocalStorage::kDataFileName));
        EXPECT_TRUE(data.open(QIODevice::WriteOnly));
        WireJson content{{"vpn.region", region},
                         {"vpn.per_app.mode", mode},
                         {"vpn.direct_domains", R"(["Example.com","video.example"])"},
                         {"vpn.per_app.packages", R"(["com.a"])"},
                         {"vpn.per_app.exclude_packages", R"(["com.b"])"}};
        data.write(toWireBytes(content));
        // Closed before load() reads the file, so that buffered bytes have been written.
        data.close();
        std::shared_ptr<LocalStorage> storage = LocalStorage::load(dir.path());
        auto settings = std::make_shared<VpnSettingsController>(*storage);
        settings->onInit();
        // The settings keep their values; the store may go.
        return settings;
    };
    struct Case {
        const char* region;
        RoutingMode routing;
        QStringList expected;
    };
    const Case cases[] = {
        {"cn", RoutingMode::smart, {"example.com", "video.example"}},
        {"cn", RoutingMode::proxy, {}},
        {"global", RoutingMode::smart, {}},
        {"global", RoutingMode::proxy, {}},
    };
    // The shared_ptr from settingsWith() lives to the end of the whole check, so it can be
    // dereferenced in the argument. "Example.com" is stored with a capital and comes out in lower
    // case.
    for (const Case& c : cases)
        EXPECT_EQ(userDirectDomainsForConnect(*settingsWith(c.region, "all"), c.routing), c.expected) << c.region;
    // "blacklist" switches to the exclude list; "all" gives the same list as "whitelist".
    EXPECT_EQ(activePerAppList(*settingsWith("cn", "all")), QStringList{"com.a"});
    EXPECT_EQ(activePerAppList(*settingsWith("cn", "whitelist")), QStringList{"com.a"});
    EXPECT_EQ(activePerAppList(*settingsWith("cn", "blacklist")), QStringList{"com.b"});
}

TEST(DirectDomainsTest, OnlyTheThreeStackNamesAreTunStacks) {
    // Names are matched exactly, with no trimming or change of case.
    for (const char* stack : {"system", "gvisor", "mixed"}) EXPECT_TRUE(isValidTunStack(stack)) << stack;
    for (const char* stack : {"", "fast", "System", "mixed "}) EXPECT_FALSE(isValidTunStack(stack)) << stack;
}
