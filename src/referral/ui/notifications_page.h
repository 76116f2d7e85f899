#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "referral/notice.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class AppScrollArea;
class CooldownRefreshView;
class IllustratedEmptyState;
class ListLoadingPlaceholder;
class NoticeListItem;
class NoticesService;
class QVBoxLayout;
class SettingsGroup;
class SettingsPageScaffold;

// "notice.markAllRead" with a double check mark: brand colour while some
// notice is unread, the secondary text colour at 50 % (and no taps) when not.
class MarkAllReadChip : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 32;

    explicit MarkAllReadChip(std::function<void()> onTap, QWidget* parent = nullptr);

    bool isChipEnabled() const { return m_enabled; }
    void setChipEnabled(bool enabled);
    bool isTapEnabled() const override { return m_enabled && hasTapAction(); }
    QColor contentColor() const;

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_enabled = false;
};

// "/notifications": the notices of NoticesService in list order, refreshed
// on opening when nothing has loaded yet and by a pull (once a minute).
// While the first load runs and there is nothing to show, the list's
// loading placeholder; with notices, the "mark all read" chip over one card
// of the items, at most 720 wide; with none, the empty view, which can be
// pulled too. A failed refresh keeps the list. A tapped item opens its
// dialog once (the opening flag) and is marked read after it closed.
class NotificationsPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 720;
    static constexpr double kEmptyHeightFraction = 0.6;

    explicit NotificationsPage(NoticesService& service, QWidget* parent = nullptr);

    // Opens the notice from the list: nothing while a dialog opened from
    // here is up; else the dialog, then the read mark once it is closed.
    QCoro::Task<> openNotice(Notice notice);
    bool isOpening() const { return m_opening; }

    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    CooldownRefreshView* refreshView() const { return m_refresh; }
    AppScrollArea* scrollArea() const { return m_scroll; }
    // What the body shows now; null or empty when it shows something else.
    ListLoadingPlaceholder* loadingPlaceholder() const { return m_placeholder; }
    IllustratedEmptyState* emptyState() const { return m_empty; }
    QWidget* emptyBox() const { return m_emptyBox; }
    MarkAllReadChip* markAllReadChip() const { return m_chip; }
    SettingsGroup* listCard() const { return m_card; }
    QList<NoticeListItem*> items() const { return m_items; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static QCoro::Task<> runOpenNotice(QPointer<NotificationsPage> page, NoticesService* service, Notice notice);
    void scheduleRebuild();
    void rebuild();
    void clearBody();
    void followReadMarks();
    void sizeEmptyBox();

    NoticesService& m_service;
    SettingsPageScaffold* m_scaffold;
    AppScrollArea* m_scroll;
    CooldownRefreshView* m_refresh;
    QWidget* m_content;
    QVBoxLayout* m_column;
    bool m_opening = false;
    bool m_rebuildPending = false;
    QList<Notice> m_shown;
    // Each set while the body shows it, else null.
    ListLoadingPlaceholder* m_placeholder = nullptr;
    IllustratedEmptyState* m_empty = nullptr;
    QWidget* m_emptyBox = nullptr;
    MarkAllReadChip* m_chip = nullptr;
    SettingsGroup* m_card = nullptr;
    QList<NoticeListItem*> m_items;
};

// The route's page over the registered notices service; nullptr while it is
// not registered (a router on its own).
QWidget* createNotificationsPage();
