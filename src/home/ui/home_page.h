#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>

class AppAnimation;
class AppLogo;
class BackgroundVeil;
class CenteredMaxWidth;
class CooldownRefreshView;
class DesktopLayout;
class HomeController;
class HomeEntriesBar;
class QScrollArea;

// The home tab: a header with the app logo and the entries bar, then the
// body: pull-to-refresh (60 s cooldown) around a scroll view exactly as high
// as the body, the content centred at most 1180 wide: the new-user coupon
// banner (when its maker is registered) over the desktop layout. While the
// account loads for the first time the body ignores input and is drawn at
// 0.4 (360 ms, ease-out cubic). It shows no errors of its own: a failed
// refresh is the controller's toast and the data shown stays.
class HomePage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLogoSize = 28;
    static constexpr int kHeaderHeight = 60;
    static constexpr int kMaxContentWidth = 1180;
    static constexpr double kFirstLoadOpacity = 0.4;
    static constexpr std::chrono::milliseconds kDimDuration{360};
    static constexpr std::chrono::seconds kRefreshCooldown{60};

    explicit HomePage(HomeController& home, QWidget* parent = nullptr);

    HomeEntriesBar* entriesBar() const { return m_entries; }
    AppLogo* logo() const { return m_logo; }
    CooldownRefreshView* refreshView() const { return m_refresh; }
    QScrollArea* scrollArea() const { return m_scroll; }
    DesktopLayout* desktopLayout() const { return m_layout; }
    // The new-user coupon banner, or nullptr without its maker.
    QWidget* couponBanner() const { return m_coupon; }
    QWidget* body() const { return m_body; }
    // The opacity the body is drawn at now.
    double bodyOpacity() const;
    bool bodyAcceptsInput() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void placeContent();

    QPointer<HomeController> m_home;
    AppLogo* m_logo;
    HomeEntriesBar* m_entries;
    QWidget* m_body;
    CooldownRefreshView* m_refresh;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QWidget* m_column;
    CenteredMaxWidth* m_centred;
    QWidget* m_coupon = nullptr;
    DesktopLayout* m_layout;
    BackgroundVeil* m_veil;
    AppAnimation* m_dim;
};
