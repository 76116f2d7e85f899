#pragma once

#include "home/main_shell_interface.h"

#include <QObject>

// The main shell's one piece of shared navigation state: the current tab
// (0 home, 1 nodes, 2 plans, 3 profile). Made with the "/shell" route, so
// every new shell starts on the home tab. Registered as MainShellInterface
// too, through which other areas switch tabs.
class MainShellController : public QObject, public MainShellInterface {
    Q_OBJECT
    Q_PROPERTY(int currentTab READ currentTab NOTIFY currentTabChanged)

public:
    using QObject::QObject;

    int currentTab() const { return m_currentTab; }
    // Sets the current tab and answers it; the index is not checked (every
    // caller passes 0 to 3). The current index again changes nothing.
    int switchTab(int tab) override;

signals:
    void currentTabChanged(int tab);

private:
    int m_currentTab = kHomeTab;
};
