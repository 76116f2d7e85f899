/*
 * Checks the tray service on top of the Qt backend with real QMenu and QSystemTrayIcon objects,
 * and then draws the shell's tray menu into picture files. The first fixture installs its own
 * backend, records chosen ids and clicks, and triggers Qt actions and signals by hand instead of
 * using a desktop. The second builds the menu for a connected session in two languages and two
 * palettes. The service and the current backend are process-wide, so both fixtures must put back
 * what they changed.
 */
#include "desktop_shell_stack.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_theme.h"
#include "home/tray_service.h"
#include "shell/qt_tray_backend.h"
#include "support/build_paths.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The texts of a menu's actions, "-" for a separator.
QStringList texts(const QMenu* menu) {
    // Returns the text as Qt stores it, so an ampersand escaped for the menu appears here as "&&".
    QStringList result;
    for (const QAction* action : menu->actions()) result << (action->isSeparator() ? "-" : action->text());
    return result;
}

// The tray service over the Linux backend; the service's icon goes with
// the test.
class QtTrayBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = TrayBackend::instance();
        // Must come before the service creates its icon, so that the icon is made by this backend.
        TrayBackend::setInstance(&backend);
        TrayService& tray = TrayService::instance();
        // Both callbacks capture the fixture, which the service outlives, so TearDown has to clear
        // them.
        tray.onMenuAction = [this](const QString& id) { chosen << id; };
        tray.onClick = [this] { ++clicks; };
    }
    void TearDown() override {
        TrayService& tray = TrayService::instance();
        // Disposed while this fixture's backend is still installed, so the icon is removed through
        // the backend that made it. Only then does the previous backend return.
        tray.dispose();
        tray.onMenuAction = {};
        tray.onClick = {};
        TrayBackend::setInstance(m_previous);
    }

    // Needs an icon, since the handle is dereferenced without a check: call it after ensureIcon
    // and not after dispose. Gives null when the backend has no icon for the handle.
    QMenu* attachedMenu() const {
        QSystemTrayIcon* icon = backend.trayIcon(*TrayService::instance().icon());
        return icon ? icon->contextMenu() : nullptr;
    }
    QtTrayBackend backend;
    QStringList chosen;
    int clicks = 0;

private:
    // Not owned, only kept so that TearDown can reinstall it.
    TrayBackend* m_previous = nullptr;
};

// An entry without a submenu; the entries that have one are written out in the tests with a nested
// list.
TrayMenuItem item(const QString& id, const QString& label, bool disabled = false) {
    return TrayMenuItem{id, label, disabled, false, std::nullopt};
}

}  // namespace

// The two places need different escaping. Qt takes a single "&" in an action's text as a shortcut
// mark, so it is doubled, while tags stay as they are. A tooltip may be read as rich text, so
// there "&", "<" and ">" become entities.
TEST_F(QtTrayBackendTest, ServiceTextsStayPlainInTheMenuAndTheTooltip) {
    TrayService& tray = TrayService::instance();
    tray.ensureIcon();
    EXPECT_TRUE(backend.hasContextMenuOnRightClick(*tray.icon()));
    tray.setTooltip("VeskVPN · Tokyo & <b>Osaka</b>");
    EXPECT_EQ(backend.trayIcon(*tray.icon())->toolTip(), "VeskVPN · Tokyo &amp; &lt;b&gt;Osaka&lt;/b&gt;");

    // A country inside "Nodes" gives a menu three levels deep, which shows that the escaping
    // reaches nested entries too.
    const QList<TrayMenuItem> countries{
        TrayMenuItem{"country_JP", "🇯🇵 R&D", false, false, QList<TrayMenuItem>{item("node_1", "» A&B <i>x</i>")}}};
    tray.setMenu({item("_status", "Connected · A&B", true), TrayMenuItem::separatorItem(),
                  TrayMenuItem{"nodes", "Nodes", false, false, countries}, item("quit", "Quit")});
    QMenu* menu = attachedMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(texts(menu), (QStringList{"Connected · A&&B", "-", "Nodes", "Quit"}));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    QMenu* nodes = menu->actions()[2]->menu<QMenu*>();
    ASSERT_NE(nodes, nullptr);
    QMenu* japan = nodes->actions()[0]->menu<QMenu*>();
    ASSERT_NE(japan, nullptr);
    EXPECT_EQ(nodes->actions()[0]->text(), "🇯🇵 R&&D");
    EXPECT_EQ(texts(japan), QStringList{"» A&&B <i>x</i>"});

    // A chosen entry reaches the service on a later turn, with its id;
    // submenu entries and entries without an id choose nothing.
    japan->actions()[0]->trigger();
    EXPECT_TRUE(chosen.isEmpty()) << "not inside Qt's signal";
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen, QStringList{"node_1"});
    // Index 2 is the "Nodes" entry that opens a submenu and index 1 is the separator, so the
    // recorded ids must stay as they were.
    menu->actions()[2]->trigger();
    menu->actions()[1]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen, QStringList{"node_1"});
}

TEST_F(QtTrayBackendTest, ARefreshReplacesTheMenuAndDisposesTheOldOneWithItsSubmenus) {
    TrayService& tray = TrayService::instance();
    tray.ensureIcon();
    const auto model = [](const QString& name) {
        return QList<TrayMenuItem>{
            TrayMenuItem{"nodes", name, false, false, QList<TrayMenuItem>{item("node_1", "one")}}};
    };
    tray.setMenu(model("first"));
    // A QPointer turns null when its object is destroyed, which lets the test observe the deletion
    // without touching freed memory.
    QPointer<QMenu> first = attachedMenu();
    QPointer<QMenu> firstSubmenu = first->actions()[0]->menu<QMenu*>();
    ASSERT_TRUE(firstSubmenu);
    tray.setMenu(model("second"));
    // The test runs no events after setMenu, so the old menu and its submenu must already be gone
    // when that call returns.
    EXPECT_FALSE(first);
    EXPECT_FALSE(firstSubmenu);
    ASSERT_NE(attachedMenu(), nullptr);
    EXPECT_EQ(texts(attachedMenu()), QStringList{"second"});

    QSystemTrayIcon* icon = backend.trayIcon(*tray.icon());
    QPointer<QMenu> second = attachedMenu();
    // Removes the icon together with its menu, so both of the service's handles are empty
    // afterwards and the second menu is destroyed as well.
    tray.dispose();
    EXPECT_FALSE(tray.icon());
    EXPECT_FALSE(tray.menu());
    EXPECT_FALSE(second);
    EXPECT_EQ(backend.trayIcon(1), nullptr);
    Q_UNUSED(icon);
}

// The menu's opening (Qt's aboutToShow) runs the service's listener at
// once, and a refill there puts the new items in the same menu: the old
// ones and their submenus are gone, the new ones choose their own ids.
TEST_F(QtTrayBackendTest, TheOpeningRefillsTheSameMenuBeforeItShows) {
    TrayService& tray = TrayService::instance();
    tray.ensureIcon();
    tray.setMenu({TrayMenuItem{"nodes", "Nodes", false, false, QList<TrayMenuItem>{item("node_1", "one")}},
                  TrayMenuItem::separatorItem(), item("hide", "Hide window")});
    QPointer<QMenu> menu = attachedMenu();
    ASSERT_TRUE(menu);
    QPointer<QMenu> submenu = menu->actions()[0]->menu<QMenu*>();
    ASSERT_TRUE(submenu);
    int openings = 0;
    // Captures local variables by reference, so it is cleared right after the signal, before they
    // go out of scope.
    tray.onMenuOpening = [&] {
        ++openings;
        tray.refillMenu({item("show", "Show window"), TrayMenuItem::separatorItem(), item("quit", "Quit")});
    };
    // Emitting the signal by hand stands for the opening, so no menu has to pop up on a screen.
    emit menu->aboutToShow();
    tray.onMenuOpening = {};
    EXPECT_EQ(openings, 1) << "at once, inside the opening";
    EXPECT_EQ(attachedMenu(), menu.data()) << "the same menu";
    EXPECT_EQ(texts(menu), (QStringList{"Show window", "-", "Quit"}));
    // Without a running event loop, processEvents does not carry out deleteLater, so deferred
    // deletions are sent explicitly before the submenu is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(submenu) << "the old items' submenus are disposed";
    // The first action is now "Show window". Its id must arrive as "show", which proves that the
    // refilled entries are connected and not just relabelled.
    menu->actions()[0]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen, QStringList{"show"});

    // A refill without an attached menu does nothing.
    tray.dispose();
    tray.refillMenu({item("quit", "Quit")});
    EXPECT_FALSE(tray.menu());
}

TEST_F(QtTrayBackendTest, TheImageComesFromTheAssetsAndTheClickIsTheTriggerActivation) {
    TrayService& tray = TrayService::instance();
    tray.ensureIcon();
    QSystemTrayIcon* icon = backend.trayIcon(*tray.icon());
    // The second argument is the template flag, read back through isIconImageTemplate; the next
    // call passes false to show that it follows each change.
    tray.setIcon(trayIconAsset(TrayIcon::idle), true);
    EXPECT_FALSE(icon->icon().isNull());
    EXPECT_TRUE(backend.isIconImageTemplate(*tray.icon()));
    EXPECT_TRUE(icon->isVisible());
    tray.setIcon(trayIconAsset(TrayIcon::active), false);
    EXPECT_FALSE(backend.isIconImageTemplate(*tray.icon()));
    // The cache key identifies the icon's content, so an equal key later means that the picture
    // was not replaced.
    const qint64 active = icon->icon().cacheKey();
    // A missing image keeps the one shown; the icon is made visible anyway.
    icon->setVisible(false);
    tray.setIcon(QStringLiteral("assets/icons/tray/missing.png"), true);
    EXPECT_EQ(icon->icon().cacheKey(), active);
    EXPECT_TRUE(icon->isVisible());

    emit icon->activated(QSystemTrayIcon::Context);
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 0) << "the right click only opens the menu";
    // Like a menu choice, the click is delivered on a later turn: the count is still 0 after the
    // signal and becomes 1 once events are processed.
    emit icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(clicks, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

namespace {
class TrayMenuScreenshotTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A failed ASSERT leaves the test at once, with the current backend still pointing at one
        // local to the loop. Resetting it here covers that exit as well as the normal one.
        TrayBackend::setInstance(&s.tray);
        QApplication::setPalette(m_palette);
        AppTranslations::instance().setCurrentLocale(m_locale);
    }

    DesktopShellStack s;
    // Read when the fixture is constructed, before the test body changes the palette, so TearDown
    // can restore it.
    QPalette m_palette = QApplication::palette();
    std::optional<QString> m_locale = AppTranslations::instance().currentLocale();
};

// A desktop's palette in the app's colours: disabled entries in the
// secondary text colour, no etched highlight under them.
QPalette desktopPalette(bool dark) {
    const AppTheme theme = dark ? buildDarkAppTheme() : buildDefaultAppTheme();
    QPalette palette = theme.qtPalette;
    const AppPalette& colors = *theme.palette;
    // Only the disabled group is changed; enabled entries keep the theme's own text colours.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, colors.textSecondary);
    palette.setColor(QPalette::Light, colors.surface);
    return palette;
}

// The menu laid out and drawn as it pops up.
QImage picture(QMenu* menu) {
    // The menu has never been shown, so it is polished and sized here first; grab then draws it at
    // the size its entries need.
    menu->ensurePolished();
    menu->adjustSize();
    return menu->grab().toImage();
}
}  // namespace

TEST_F(TrayMenuScreenshotTest, TheMenuWithACountrySubmenu) {
    s.stack.account.signIn();
    QList<ServerNode> nodes = nodeList({"JP", "US", "SG"}, 3);
    // The ampersand puts a name that needs escaping into the pictures. The next lines select this
    // node, so the list must hold at least five.
    nodes[4].name = QStringLiteral("Los Angeles & Co");
    s.stack.useNodes(nodes);
    s.stack.serverList.selectNode(nodes[4]);
    // Gives each id its own latency: id 5 gets 40 + 7 * 5 = 75.
    for (const ServerNode& node : nodes) s.stack.serverList.recordLatency(node.id, int(40 + 7 * node.id));
    // Not initialised, so the tray service builds in the Linux backend.
    s.drive(s.shell->storeLaunchAtStartup(true));
    s.connectIn(TunnelMode::systemProxy);
    ASSERT_EQ(s.stack.vpn->status(), VpnStatus::connected);

    // Two languages by two palettes make four passes, each writing a file of its own.
    for (const char* locale : {"zh_CN", "en_US"}) {
        for (const bool dark : {false, true}) {
            AppTranslations::instance().setCurrentLocale(QString::fromLatin1(locale));
            // The desktop's own light or dark palette draws the menu.
            QApplication::setPalette(desktopPalette(dark));
            // Lives for one pass only, so the stack's backend must be installed again before the
            // pass ends.
            QtTrayBackend backend;
            TrayBackend::setInstance(&backend);
            const TrayBackend::Handle handle = backend.createMenu();
            // Fills a bare menu from the shell's model, so no tray icon is needed to draw it.
            TrayService::instance().buildNativeMenu(handle, s.shell->buildTrayMenu());
            QMenu* menu = backend.menu(handle);
            QMenu* countries = nullptr;
            // Found by its label in the current language, so the search does not depend on where
            // the entry stands in the menu.
            for (QAction* action : menu->actions())
                if (action->text() == appText("tray.menu.nodes")) countries = action->menu<QMenu*>();
            ASSERT_NE(countries, nullptr);
            QMenu* us = countries->actions()[1]->menu<QMenu*>();
            ASSERT_NE(us, nullptr);
            EXPECT_EQ(texts(countries).size(), 3);

            const QList<QImage> parts{picture(menu), picture(countries), picture(us)};
            // Every part adds its width and a gap of 8, and the sheet adds one more gap. Widths of
            // 100, 120 and 90 give 334 + 8 = 342, with the parts drawn at x = 8, 116 and 244. The
            // height is the tallest part plus 8 above and below.
            int width = 0;
            int height = 0;
            for (const QImage& part : parts) {
                width += part.width() + 8;
                height = std::max(height, part.height());
            }
            QImage sheet(width + 8, height + 16, QImage::Format_ARGB32);
            sheet.fill(dark ? QColor(0x30, 0x30, 0x30) : QColor(0xE8, 0xE8, 0xE8));
            QPainter painter(&sheet);
            int x = 8;
            for (const QImage& part : parts) {
                painter.drawImage(x, 8, part);
                x += part.width() + 8;
            }
            // Ends the painting before the image is saved, since the painter would otherwise stay
            // active on it until the end of the pass.
            painter.end();
            const QString folder = buildpaths::screenshotDir();
            // Creates the missing parent folders too, and does no harm when the folder exists.
            QDir().mkpath(folder);
            const QString file =
                folder +
                QStringLiteral("/tray-menu-%1-%2.png").arg(dark ? "dark" : "light", QString::fromLatin1(locale));
            ASSERT_TRUE(sheet.save(file)) << file.toStdString();
            TrayBackend::setInstance(&s.tray);
        }
    }
}
