/*
 * Stores the new tab before emitting, so slots reading currentTab() see it.
 */
#include "home/main_shell_controller.h"

int MainShellController::switchTab(int tab) {
    if (tab != m_currentTab) {
        m_currentTab = tab;
        emit currentTabChanged(tab);
    }
    return m_currentTab;
}

#include "moc_main_shell_controller.cpp"
