#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>

class AppAnimation;
class BackgroundVeil;
class HomeController;
class HomeEntryButton;
class HomeRefreshButton;
class NotificationsEntry;
class SupportEntry;

// A thin vertical line 20 high between two entries.
class EntryDivider : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 20;
    static constexpr int kWidth = 9;

    explicit EntryDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The fully rounded bar of the home header, 44 high: support,
// notifications, TV push, activities and refresh, with dividers between
// them. While the account loads for the first time it ignores input and is
// drawn at 0.3 (360 ms, ease-out cubic).
class HomeEntriesBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 44;
    static constexpr char kActivityKey[] = "intro_activity";
    static constexpr double kFirstLoadOpacity = 0.3;
    static constexpr std::chrono::milliseconds kDimDuration{360};

    explicit HomeEntriesBar(HomeController& home, QWidget* parent = nullptr);

    SupportEntry* supportEntry() const { return m_support; }
    NotificationsEntry* notificationsEntry() const { return m_notifications; }
    HomeEntryButton* tvEntry() const { return m_tv; }
    HomeEntryButton* activityEntry() const { return m_activity; }
    HomeRefreshButton* refreshButton() const { return m_refresh; }
    // The opacity the bar is drawn at now.
    double opacity() const;
    bool acceptsInput() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    QPointer<HomeController> m_home;
    SupportEntry* m_support;
    NotificationsEntry* m_notifications;
    HomeEntryButton* m_tv;
    HomeEntryButton* m_activity;
    HomeRefreshButton* m_refresh;
    QWidget* m_row;
    BackgroundVeil* m_veil;
    AppAnimation* m_dim;
};
