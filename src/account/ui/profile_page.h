#pragma once

#include <QWidget>

class AppScrollArea;
class CooldownRefreshView;
class LogoutButton;
class ProfileAccountSection;
class ProfileActivitySection;
class ProfileBalanceCard;
class ProfileHeader;
class ProfileHelpSection;
class ProfileSettingsSection;
class ProfileVersionFooter;
class UserController;

// The profile tab (tab 3 of the shell): the title bar, then one scrolling
// column at most 1080 wide: the header, the balance card, the settings,
// activity, account and help groups under their titles, the logout button
// and the version footer. A pull (once a minute) runs refreshProfile. The
// page lives as long as the shell's page stack, so its scroll position
// survives tab switches.
class ProfilePage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 1080;
    static constexpr int kTitleBarHeight = 60;

    explicit ProfilePage(UserController& user, QWidget* parent = nullptr);

    // The title row: the brand mark and "profile.title".
    QWidget* titleBar() const { return m_titleBar; }
    CooldownRefreshView* refreshView() const { return m_refresh; }
    AppScrollArea* scrollArea() const { return m_scroll; }
    ProfileHeader* header() const { return m_header; }
    ProfileBalanceCard* balanceCard() const { return m_balance; }
    ProfileSettingsSection* settingsSection() const { return m_settings; }
    ProfileActivitySection* activitySection() const { return m_activity; }
    ProfileAccountSection* accountSection() const { return m_account; }
    ProfileHelpSection* helpSection() const { return m_help; }
    LogoutButton* logoutButton() const { return m_logout; }
    ProfileVersionFooter* footer() const { return m_footer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_titleBar;
    AppScrollArea* m_scroll;
    CooldownRefreshView* m_refresh;
    ProfileHeader* m_header;
    ProfileBalanceCard* m_balance;
    ProfileSettingsSection* m_settings;
    ProfileActivitySection* m_activity;
    ProfileAccountSection* m_account;
    ProfileHelpSection* m_help;
    LogoutButton* m_logout;
    ProfileVersionFooter* m_footer;
};

// The tab's page over the registered user controller; nullptr without it.
QWidget* createProfilePage();
