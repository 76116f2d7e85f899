#pragma once

#include "connection/installed_app_source.h"
#include "core/ui/kit/icon_badge_button.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AppAnimation;
class AppTextField;
class ListLoadingPlaceholder;
class IllustratedEmptyState;
class PlainTextView;
class PrimaryButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class SettingsPageScaffold;
class VpnSettingsController;

// The apps the per-application page shows, in the source's order: an
// unselected system app is hidden while system apps are hidden, an
// unselected one while only selected apps show, and with a query (trimmed,
// lower case) an app shows when its name or id contains it.
QList<InstalledApp> visiblePerApps(const QList<InstalledApp>& apps, const QStringList& active, const QString& query,
                                   bool hideSystemApps, bool onlySelected);
// The counter's total: every app, or the non-system ones while system apps are hidden.
int perAppTotal(const QList<InstalledApp>& apps, bool hideSystemApps);

// One application of the list: its icon (from the run's icon cache; a
// rounded placeholder while loading or without one), its name with a "SYS"
// badge for system apps, its id, and a round check mark that changes over
// 180 ms. The whole row taps.
class PerAppRow : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kIconSize = 40;
    static constexpr int kCheckSize = 22;
    static constexpr std::chrono::milliseconds kCheckDuration{180};

    PerAppRow(InstalledApp app, bool selected, bool blacklist, QPointer<InstalledAppSource> source,
              std::function<void()> onTap, QWidget* parent = nullptr);

    const InstalledApp& app() const { return m_app; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, bool blacklist);
    bool hasIcon() const { return !m_icon.isNull(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    static QCoro::Task<> loadIcon(QPointer<PerAppRow> row, QString id, QPointer<InstalledAppSource> source);
    void applyIcon(const std::optional<QByteArray>& bytes);
    qreal textWidth(int width) const;

    InstalledApp m_app;
    bool m_selected;
    bool m_blacklist;
    QImage m_icon;
    AppAnimation* m_check;
};

// The filter button of the page: a filter icon with a tooltip and, while a
// filter is on, a small brand dot with a background ring at its top end.
class PerAppFilterButton : public IconBadgeButton {
    Q_OBJECT

public:
    explicit PerAppFilterButton(std::function<void()> onPressed, QWidget* parent = nullptr);

    bool showsDot() const { return m_dot; }
    void setDot(bool dot);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dot = false;
};

// The per-application routing page ("/settings/vpn/per-app"): the
// installed applications with a search field, a selection bar and filters
// (hide system apps, only selected), editing the list of the current
// per-application mode. The list, the filters and the query live only for
// the visit; the selection is stored at once.
class PerAppRoutingPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 720;
    static constexpr int kRowGap = 6;
    static constexpr int kConfirmThreshold = 30;

    // `source` may be null: the page then shows no applications.
    PerAppRoutingPage(VpnSettingsController& settings, InstalledAppSource* source, QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    const QList<InstalledApp>& apps() const { return m_apps; }
    QString query() const { return m_query; }
    bool hidesSystemApps() const { return m_hideSystem; }
    bool showsOnlySelected() const { return m_onlySelected; }
    void setHideSystemApps(bool hide);
    void setOnlySelected(bool only);
    QList<InstalledApp> visibleApps() const;
    QStringList activeList() const;

    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    PerAppFilterButton* filterButton() const { return m_filter; }
    // nullptr unless the page shows that state.
    ListLoadingPlaceholder* loadingPlaceholder() const;
    IllustratedEmptyState* emptyState() const;
    IllustratedEmptyState* filteredEmptyState() const;
    AppTextField* searchField() const;
    PlainTextView* counter() const;
    TappableWidget* selectVisibleAction() const;
    TappableWidget* clearAction() const;
    PrimaryButton* doneButton() const;
    QList<PerAppRow*> rows() const { return m_rows; }

    QCoro::Task<> loadInstalledApps();
    QCoro::Task<> selectVisible();
    QCoro::Task<> openFilters();
    void toggle(const InstalledApp& app);
    void clearSelection();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void rebuildList();
    void refreshTexts();
    QWidget* buildContent();

    VpnSettingsController& m_settings;
    QPointer<InstalledAppSource> m_source;
    bool m_loading = true;
    QList<InstalledApp> m_apps;
    QString m_query;
    bool m_hideSystem = true;
    bool m_onlySelected = false;

    SettingsPageScaffold* m_scaffold;
    PerAppFilterButton* m_filter;
    QVBoxLayout* m_bodyLayout;
    QPointer<QWidget> m_state;
    QPointer<ListLoadingPlaceholder> m_placeholder;
    QPointer<IllustratedEmptyState> m_empty;
    QPointer<IllustratedEmptyState> m_filteredEmpty;
    QPointer<AppTextField> m_search;
    QPointer<PlainTextView> m_counter;
    QPointer<PlainTextView> m_hint;
    QPointer<TappableWidget> m_selectVisible;
    QPointer<TappableWidget> m_clear;
    QPointer<PrimaryButton> m_done;
    QPointer<QVBoxLayout> m_listLayout;
    QList<PerAppRow*> m_rows;
};
