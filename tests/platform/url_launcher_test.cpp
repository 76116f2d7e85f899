#include "platform/url_launcher.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace {
// Takes the addresses the desktop would open for its scheme.
class SchemeHandler : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};
}  // namespace

TEST(UrlLauncherTest, MacOsSettingsPanesAreNeverHandedToTheDesktop) {
    SchemeHandler settings;
    SchemeHandler web;
    QDesktopServices::setUrlHandler("x-apple.systempreferences", &settings, "open");
    QDesktopServices::setUrlHandler("vesk-test", &web, "open");

    EXPECT_FALSE(UrlLauncher::open(QUrl("x-apple.systempreferences:com.apple.LoginItems-Settings.extension")));
    EXPECT_TRUE(settings.opened.isEmpty());
    // Other addresses still go to the desktop.
    EXPECT_TRUE(UrlLauncher::open(QUrl("vesk-test://page")));
    EXPECT_EQ(web.opened, QList<QUrl>{QUrl("vesk-test://page")});

    QDesktopServices::unsetUrlHandler("x-apple.systempreferences");
    QDesktopServices::unsetUrlHandler("vesk-test");
}

#include "url_launcher_test.moc"
