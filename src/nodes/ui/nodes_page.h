#pragma once

#include "nodes/server_list_controller.h"
#include "nodes/ui/nodes_screen_services.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AppScrollArea;
class CooldownRefreshButton;
class CooldownRefreshView;
class CountryGroupSection;
class IconBadgeButton;
class IllustratedEmptyState;
class ListLoadingPlaceholder;
class LoadErrorView;
class NodesController;

// The list under the nodes screen's app bar: the server status card, then
// one section per country group, closed neighbours joined into one card and
// the open one set apart with its own corners and a light shadow (the
// change animated with the sections). Sections are kept by country code, so
// a new order or a new list moves them instead of making them again.
class NodeGroupList : public QWidget {
    Q_OBJECT

public:
    static constexpr int kOpenGap = 12;
    static constexpr qreal kRadius = 16;

    NodeGroupList(NodesController& controller, const NodesScreenServices& services, QWidget* parent = nullptr);

    void setGroups(const NodeGroups& groups);
    // The server status card (nullptr for none); the list owns it.
    void setStatusCard(QWidget* card);
    QWidget* statusCard() const { return m_statusCard; }
    const QList<CountryGroupSection*>& sections() const { return m_sections; }
    CountryGroupSection* section(const QString& country) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void followOpenCountry();

    NodesController& m_controller;
    NodesScreenServices m_services;
    QPointer<QWidget> m_statusCard;
    QList<CountryGroupSection*> m_sections;
    // While the groups are set, the sections' height changes wait for the one relayout at the end.
    bool m_settingGroups = false;
};

// The nodes tab: the app bar (sort, export, find best, refresh, settings)
// over the spinner, the error view, the empty state or the list of country
// groups with pull-to-refresh. Everything shown is read from the nodes
// controller and the node services; the page only opens and closes groups
// and the sheets.
class NodesPage : public QWidget {
    Q_OBJECT

public:
    enum class Body { loading, error, empty, list };

    NodesPage(NodesController& controller, const NodesScreenServices& services, QWidget* parent = nullptr);

    Body body() const { return m_body; }
    IconBadgeButton* sortButton() const { return m_sort; }
    IconBadgeButton* exportButton() const { return m_export; }
    IconBadgeButton* findBestButton() const { return m_findBest; }
    CooldownRefreshButton* refreshButton() const { return m_refresh; }
    IconBadgeButton* settingsButton() const { return m_settings; }
    LoadErrorView* errorView() const { return m_error; }
    IllustratedEmptyState* emptyView() const { return m_empty; }
    ListLoadingPlaceholder* loadingView() const { return m_loading; }
    NodeGroupList* groupList() const { return m_list; }
    AppScrollArea* scrollArea() const { return m_scroll; }
    // The number the server status card is given.
    int offlineCountryCount() const;
    // The title's accent bar; in a wide window the app bar moves in with the
    // centred list, so that the title and the buttons stand over it.
    QRectF titleBarRect() const;

    // The app bar's sheets, each opened at most once per frame.
    void openExport();
    void openFindBest();
    void openSettings();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void followFlags();
    void followSort();
    void refreshStatusCard();
    void place();
    // How far the app bar lies inside its padding: as far as the list's centring.
    int headerInset() const;

    NodesController& m_controller;
    NodesScreenServices m_services;
    Body m_body = Body::loading;
    bool m_rebuildPending = false;
    int m_statusCount = -1;
    IconBadgeButton* m_sort;
    IconBadgeButton* m_export;
    IconBadgeButton* m_findBest;
    CooldownRefreshButton* m_refresh;
    IconBadgeButton* m_settings;
    ListLoadingPlaceholder* m_loading;
    LoadErrorView* m_error = nullptr;
    IllustratedEmptyState* m_empty;
    AppScrollArea* m_scroll;
    CooldownRefreshView* m_pull;
    NodeGroupList* m_list;
};

// The page over the shell route's nodes controller; nullptr while the
// controller cannot be made (a registry without the node services).
QWidget* createNodesPage(QWidget* parent = nullptr);
