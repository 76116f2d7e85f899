#include "platform/url_launcher.h"
#include "core/app_translations.h"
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

