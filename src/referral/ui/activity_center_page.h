#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

class ActivityCard;
class ActivityRewardsController;
class ActivityService;
class CooldownRefreshView;
class LogListView;
class QStackedLayout;
class QVBoxLayout;
class SettingsPageScaffold;
class TwoTabView;

// The ongoing tab over ActivityService: the cards of the visible
// activities (each at most 720 wide, a tap opens the detail sheet), the
// empty state (60 % of the height, still pullable) once loaded, also while
// a refresh runs; the list placeholder while the first load runs or nothing
// is loaded without an error, else the error view with a retry.
// It starts a refresh when it opens on a service neither loaded nor loading.
class ActivityOngoingView : public QWidget {
    Q_OBJECT

public:
    enum class Body { cards, empty, placeholder, error };
    static constexpr int kMaxCardWidth = 720;
    static constexpr double kEmptyShare = 0.6;

    explicit ActivityOngoingView(ActivityService& service, QWidget* parent = nullptr);

    Body body() const { return m_body; }
    QList<ActivityCard*> cards() const;
    CooldownRefreshView* refreshView() const { return m_refresh; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    ActivityService& m_service;
    QStackedLayout* m_stack;
    CooldownRefreshView* m_refresh;
    QWidget* m_listContent;
    QVBoxLayout* m_listColumn;
    QWidget* m_emptyHolder;
    QWidget* m_errorHolder;
    QWidget* m_placeholder;
    QWidget* m_emptyBox = nullptr;
    Body m_body = Body::placeholder;
    bool m_rebuildQueued = false;
};

// "/activity-center": "activity.center.title" over the ongoing and the
// rewards tabs; the arguments {"tab": "rewards"} open the rewards tab first.
class ActivityCenterPage : public QWidget {
    Q_OBJECT

public:
    ActivityCenterPage(ActivityService& service, ActivityRewardsController* rewards, const QVariant& arguments,
                       QWidget* parent = nullptr);

    // 1 for {"tab": "rewards"}, 0 otherwise.
    static int initialTab(const QVariant& arguments);

    TwoTabView* tabs() const { return m_tabs; }
    ActivityOngoingView* ongoing() const { return m_ongoing; }
    // The rewards tab's list; null without a rewards controller.
    LogListView* rewards() const { return m_rewards; }
    SettingsPageScaffold* scaffold() const { return m_scaffold; }

private:
    TwoTabView* m_tabs;
    ActivityOngoingView* m_ongoing;
    LogListView* m_rewards = nullptr;
    SettingsPageScaffold* m_scaffold;
};

// The route's page over the registered services; nullptr without the activity service.
QWidget* createActivityCenterPage(const QVariant& arguments);
