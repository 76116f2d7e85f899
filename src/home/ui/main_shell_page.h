#pragma once

#include "core/ui/frame/tab_item_view.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class HomeController;
class MainShellController;
class ShellLoadingBar;
class ShellScaffold;
class TabPageStack;

// The screen of "/shell": the tab rail beside the four tab pages, and the
// home controller's loading bar across the top. It reads the current tab
// from the main shell controller and the profile badge from the tickets,
// and rebuilds the rail whenever either (or the language) changes. On its
// first show it refreshes the tickets when none are loaded yet and, while
// the intro tour has not been done, starts it after the first frame with
// the home controller's start-up popups to follow.
class MainShellPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTabCount = 4;

    MainShellPage(MainShellController& shell, HomeController& home, QWidget* parent = nullptr);

    // The four tabs in their fixed order, labels translated now.
    static QList<TabItem> tabItems(bool profileBadge);

    ShellScaffold* scaffold() const { return m_scaffold; }
    TabPageStack* pages() const { return m_pages; }
    ShellLoadingBar* loadingBar() const { return m_loadingBar; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void scheduleIntroTour();

    // The route's controllers go before the page is deleted.
    QPointer<MainShellController> m_shell;
    QPointer<HomeController> m_home;
    TabPageStack* m_pages;
    ShellScaffold* m_scaffold;
    ShellLoadingBar* m_loadingBar;
};

// The page over the route's controllers; nullptr while the services the
// home controller is made from are not registered (a router on its own).
QWidget* createMainShellPage(QWidget* parent = nullptr);
