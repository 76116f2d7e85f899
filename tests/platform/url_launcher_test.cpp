#include "platform/url_launcher.h"
#include "core/app_translations.h"
#include "core/neighbour_services.h"
#include "core/ui/kit/brand_links.h"
#include "support/recording_toasts.h"
#include "support/stand_in_opener.h"
#include "support/event_wait.h"

#include <QUrl>

#include <gtest/gtest.h>

TEST(UrlLauncherTest, MacOsSettingsPanesAreNeverHandedToTheDesktop) {
    StandInOpener desktop(0);
    EXPECT_FALSE(UrlLauncher::open(QUrl("x-apple.systempreferences:com.apple.LoginItems-Settings.extension")));
    // Other addresses still go to the desktop, which runs after the pane
    // would have.
    EXPECT_TRUE(UrlLauncher::open(QUrl("vesk-test://page")));
    desktop.waitForRun();
    EXPECT_EQ(desktop.arguments(), QStringList{"vesk-test://page"});
}

TEST(UrlLauncherTest, AnAddressNothingOpensIsToldAsAFailedLaunch) {
    // xdg-open answers 3, "no method available": no browser on this desktop.
    RecordingToasts toasts;
    {
        StandInOpener opener(3);
        launchExternalUrl(QUrl("https://vesk.example/privacy"));
        opener.waitForRun();
        EXPECT_EQ(opener.arguments(), QStringList{"https://vesk.example/privacy"});
        waitUntil([&] { return !toasts.shown.isEmpty(); }, std::chrono::seconds(10));
        EXPECT_EQ(toasts.shown, QStringList{"error: " + appText("profile.website.failed")});
    }
    // An opener that succeeds says nothing.
    toasts.shown.clear();
    StandInOpener opener(0);
    launchExternalUrl(QUrl("https://vesk.example/terms"));
    opener.waitForRun();
    waitFor(std::chrono::milliseconds(300));
    EXPECT_EQ(opener.arguments(), QStringList{"https://vesk.example/terms"});
    EXPECT_TRUE(toasts.shown.isEmpty());
}

// The legal links of the consent dialog and of the profile both tell a
// launch that opened nothing as a failure; "not configured" is only for an
// address the configuration does not have.
TEST(UrlLauncherTest, ALegalLinkNothingOpensIsToldAsAFailedLaunch) {
    RecordingToasts toasts;
    NeighbourServices::setConfigItem([](const QString& key) -> WireJson {
        if (key == "app.brand.tos_url") return "https://vesk.example/tos";
        if (key == "app.brand.privacy_url") return "file:///etc/passwd";
        return nullptr;
    });
    {
        StandInOpener opener(3);
        openBrandLink(legalTermsUrl);
        opener.waitForRun();
        EXPECT_EQ(opener.arguments(), QStringList{"https://vesk.example/tos"});
        waitUntil([&] { return !toasts.shown.isEmpty(); }, std::chrono::seconds(10));
        EXPECT_EQ(toasts.shown, QStringList{"error: " + appText("profile.website.failed")});
    }
    // A configured address that is no web page is not opened, and that is a failure too.
    toasts.shown.clear();
    openBrandLink(legalPrivacyUrl);
    EXPECT_EQ(toasts.shown, QStringList{"error: " + appText("profile.website.failed")});
    // Without an address: not configured.
    toasts.shown.clear();
    NeighbourServices::setConfigItem([](const QString&) -> WireJson { return nullptr; });
    openBrandLink(legalTermsUrl);
    EXPECT_EQ(toasts.shown, QStringList{"info: " + appText("profile.not_configured")});
    NeighbourServices::resetForTesting();
}
