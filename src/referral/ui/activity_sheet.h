#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"
#include "home/ui/activity_centre_panel_factory.h"
#include "referral/activity_presentation.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class ActivityService;
class CheckinService;
class PlainTextView;
class ProgressRing;
class QHBoxLayout;
class QVBoxLayout;
class UserController;

// A check icon and a text in secondary text on the surface variant with a brand-tint border.
class CheckinStatusChip : public QWidget {
    Q_OBJECT

public:
    explicit CheckinStatusChip(QString key, QWidget* parent = nullptr);
    const QString& key() const { return m_key; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_key;
};

// A rounded card on the surface: a 40 × 40 icon disc (the colour at 14 %,
// or 8 % with the icon at half opacity when disabled), the title over the
// subtitle, a trailing element. Taps count only while enabled.
class ActivityEntryCard : public TappableWidget {
    Q_OBJECT

public:
    using ColorRole = std::function<QColor(const class AppPalette&)>;
    ActivityEntryCard(AppIcon icon, ColorRole colour, const QString& titleKey, QWidget* parent = nullptr);

    void setSubtitleKey(const QString& key);
    QString subtitleKey() const { return m_subtitleKey; }
    void setEnabledCard(bool enabled);
    bool enabledCard() const { return m_enabled; }
    // Replaces the trailing element (the card takes it).
    void setTrailing(QWidget* trailing);
    QWidget* trailing() const { return m_trailing; }
    bool isTapEnabled() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon m_icon;
    ColorRole m_colour;
    PlainTextView* m_title;
    PlainTextView* m_subtitle;
    QHBoxLayout* m_row;
    QWidget* m_trailing = nullptr;
    QString m_subtitleKey;
    bool m_enabled = true;
};

// The daily check-in over CheckinService and UserController (state in checkinCardState).
class CheckinCard : public ActivityEntryCard {
    Q_OBJECT

public:
    CheckinCard(CheckinService* service, UserController* user, QWidget* parent = nullptr);
    const CheckinCardState& state() const { return m_state; }
    // The check-in as a tap runs it; the reward dialog shows only while the card is on screen.
    QCoro::Task<> checkIn();

private:
    static QCoro::Task<> runCheckIn(QPointer<CheckinCard> self, QPointer<CheckinService> service);
    void refreshState();

    QPointer<CheckinService> m_service;
    QPointer<UserController> m_user;
    CheckinCardState m_state;
    std::optional<CheckinCardState::Trailing> m_shownTrailing;
};

// The invite entry: closes the sheet and opens "/invite".
class InviteActivityCard : public ActivityEntryCard {
    Q_OBJECT

public:
    explicit InviteActivityCard(QWidget* parent = nullptr);
};

// The first three visible activities under "activity.center.sheet.section"
// with a "view all" link; absent (hidden) without a visible activity.
class ActivitySheetSection : public QWidget {
    Q_OBJECT

public:
    static constexpr int kShown = 3;
    explicit ActivitySheetSection(ActivityService* service, QWidget* parent = nullptr);
    int cardCount() const;
    TappableWidget* viewAll() const { return m_viewAll; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    QPointer<ActivityService> m_service;
    QList<QPointer<QWidget>> m_cards;
    QWidget* m_content = nullptr;
    bool m_rebuildQueued = false;
    QVBoxLayout* m_column;
    TappableWidget* m_viewAll = nullptr;
};

// The sheet's top: the local_activity icon (brand), "activity.title" and a close button.
class ActivitySheetHeader : public QWidget {
public:
    explicit ActivitySheetHeader(QWidget* parent = nullptr);
    TappableWidget* closeButton() const { return m_close; }

private:
    TappableWidget* m_close;
};

// The activity sheet's content: the header (icon, "activity.title", close)
// over a scrolling body with the check-in card, the invite card and the
// activities section.
class ActivitySheet : public QWidget {
    Q_OBJECT

public:
    explicit ActivitySheet(QWidget* parent = nullptr);
    CheckinCard* checkinCard() const { return m_checkin; }
    InviteActivityCard* inviteCard() const { return m_invite; }
    ActivitySheetSection* section() const { return m_section; }
    QSize sizeHint() const override;
    // Sized to its content; the sheet caps it at 85 % of the window.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CheckinCard* m_checkin;
    InviteActivityCard* m_invite;
    ActivitySheetSection* m_section;
    QWidget* m_body;
    QWidget* m_header;
};

// Closes the sheet around `inside`, then pushes `route` by name.
void closeSheetAndOpen(QWidget* inside, const QString& route);

// The home screen's activity panel maker.
class ActivitySheetMaker : public ActivityCentrePanelFactory {
public:
    QWidget* createActivityCentrePanel(QWidget* parent) override;
};
