#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/section_card.h"
#include "core/ui/kit/tappable_widget.h"
#include "referral/activity.h"
#include "referral/activity_grant.h"
#include "referral/activity_presentation.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class AppPalette;
class PlainTextView;

// The glyphs of the activity screens (Material Icons codepoints).
struct ActivityIcons {
    static constexpr AppIcon wallet{0xe850};
    static constexpr AppIcon giftCard{0xe8f6};
    static constexpr AppIcon savings{0xe2eb};
    static constexpr AppIcon groupAdd{0xe7f0};
    static constexpr AppIcon localOffer{0xe54e};
    static constexpr AppIcon localActivity{0xe53f};
    static constexpr AppIcon shoppingBag{0xf1cc};
    static constexpr AppIcon redeem{0xe8b1};
    static constexpr AppIcon arrowForward{0xe5c8};
    static constexpr AppIcon chevronRight{0xe5cc};
    static constexpr AppIcon campaign{0xef49};
    static constexpr AppIcon check{0xe5ca};
    static constexpr AppIcon schedule{0xe8b5};
    static constexpr AppIcon bolt{0xea0b};
};

// The colour and icon of an activity type (the unknown type: secondary text, local_activity).
QColor activityTypeColor(ActivityType type, const AppPalette& palette);
AppIcon activityTypeIcon(ActivityType type);
// A reward grant's leading icon by its reward's kind.
AppIcon activityRewardIcon(ActivityRewardKind kind);

// An activity's call to action: the label (translated now), icon and action.
struct ActivityCta {
    ActivityCtaKind kind;
    QString label;
    AppIcon icon;
    std::function<void()> action;
};
std::optional<ActivityCta> resolveActivityCta(const Activity& activity);

// Switches the main shell's tab (when its controller is registered), then
// goes back to "/shell", closing every page and sheet above it.
void goToShellTab(int tab);
// The recharge action: the profile tab, then 360 ms later the top-up.
inline constexpr std::chrono::milliseconds kTopUpDelay{360};
QCoro::Task<> rechargeFromCta();
// The claim action: ActivityService::claimNewUserCoupon; none shows the
// claim-failure snack bar, a coupon its dialog. Nothing without the service.
QCoro::Task<> claimNewUserCouponFromCta();

// A pill with a text, its colours taken from the palette when painted, an
// optional leading icon and border.
class ActivityPill : public QWidget {
    Q_OBJECT

public:
    using ColorRole = std::function<QColor(const AppPalette&)>;
    struct Look {
        ColorRole text;
        ColorRole fill;
        ColorRole border;
        AppIcon icon;
    };
    static constexpr qreal kHeight = 24;
    static constexpr qreal kPaddingX = 10;

    ActivityPill(ActivityText text, Look look, QWidget* parent = nullptr);

    const ActivityText& textKey() const { return m_text; }
    QString text() const { return m_text.text(); }
    QColor textColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void setPill(ActivityText text, Look look);
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ActivityText m_text;
    Look m_look;
};

// Urgent: error text on a 10 % error tint; calm: secondary text on the surface variant.
class ActivityWindowChip : public ActivityPill {
    Q_OBJECT

public:
    explicit ActivityWindowChip(const Activity& activity, QWidget* parent = nullptr);
    bool urgent() const { return m_urgent; }

private:
    bool m_urgent;
};

// The status of a grant: granted success, revoked secondary, else pending amber; on a 12 % tint.
class GrantStatusChip : public ActivityPill {
    Q_OBJECT

public:
    explicit GrantStatusChip(ActivityGrantStatus status, QWidget* parent = nullptr);
    ActivityGrantStatus status() const { return m_status; }

private:
    ActivityGrantStatus m_status;
};

// The type label in the type colour on a 12 % tint.
class ActivityTypeChip : public ActivityPill {
    Q_OBJECT

public:
    explicit ActivityTypeChip(ActivityType type, QWidget* parent = nullptr);
};

// "activity.center.status.locked": secondary text on the surface with a brand-tint border.
class MilestoneLockedChip : public ActivityPill {
    Q_OBJECT

public:
    explicit MilestoneLockedChip(QWidget* parent = nullptr);
};

// The type's icon in its colour on a 12 % tint (40 × 40, rounded).
class ActivityTypeBadge : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 40;
    explicit ActivityTypeBadge(ActivityType type, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ActivityType m_type;
};

// The invite progress bar (40 high; nothing without milestones): a 6-high
// track from 12 to w − 12, the fill of the invite fraction and one 24 × 24
// marker per milestone with its left edge at count ÷ max × (w − 24).
class InviteProgressBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 40;
    static constexpr qreal kInset = 12;
    static constexpr qreal kTrack = 6;
    static constexpr qreal kMarker = 24;

    InviteProgressBar(qint64 inviteCount, QList<InviteMilestone> milestones, ActivityType colourOf,
                      QWidget* parent = nullptr);

    double fraction() const;
    // The fill's width and the markers' left edges at width `width`.
    double fillWidth(double width) const;
    QList<double> markerLefts(double width) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_count;
    QList<InviteMilestone> m_milestones;
    ActivityType m_type;
};

// The card's CTA strip: icon, label (two lines at most) and a forward
// arrow in the type colour on an 8 % tint with a 16 % border.
class ActivityCtaButton : public TappableWidget {
    Q_OBJECT

public:
    ActivityCtaButton(ActivityType type, AppIcon icon, const QString& label, QWidget* parent = nullptr);
    QString label() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    ActivityType m_type;
    AppIcon m_icon;
    PlainTextView* m_label;
};

// One activity as a card: badge, name and meta line, window chip; the
// summary of its type; the CTA strip when it has one. A tap on the card
// runs `onOpen`; the CTA (once per frame) runs `beforeCta`, then its action.
class ActivityCard : public SectionCard {
    Q_OBJECT

public:
    ActivityCard(Activity activity, std::function<void()> onOpen, std::function<void()> beforeCta = {},
                 QWidget* parent = nullptr);

    const Activity& activity() const { return m_activity; }
    ActivityWindowChip* windowChip() const { return m_window; }
    PlainTextView* metaView() const { return m_meta; }
    ActivityCtaButton* ctaButton() const { return m_cta; }
    InviteProgressBar* progressBar() const { return m_bar; }
    // The summary's texts in order (empty when the type shows none).
    QStringList summaryTexts() const;
    // Runs the CTA as its tap does.
    void tapCta();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildSummary();
    // The border (22 %) and shadow (6 %) in the type colour of the window's palette.
    void applyTypeColours();

    Activity m_activity;
    std::function<void()> m_beforeCta;
    std::optional<ActivityCta> m_ctaAction;
    ActivityWindowChip* m_window = nullptr;
    PlainTextView* m_meta = nullptr;
    ActivityCtaButton* m_cta = nullptr;
    InviteProgressBar* m_bar = nullptr;
    QList<PlainTextView*> m_summary;
};

// One reward grant: the kind's icon, the reward text (struck through and
// secondary when revoked), the time (with the activity's name), the status chip.
class ActivityGrantRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 72;
    explicit ActivityGrantRow(ActivityGrant grant, QWidget* parent = nullptr);

    const ActivityGrant& grant() const { return m_grant; }
    PlainTextView* titleView() const { return m_title; }
    PlainTextView* subtitleView() const { return m_subtitle; }
    GrantStatusChip* chip() const { return m_chip; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshTexts();

    ActivityGrant m_grant;
    PlainTextView* m_title;
    PlainTextView* m_subtitle;
    GrantStatusChip* m_chip;
};

// For a burst of language changes: runs `rebuild` once, on a later turn of
// the event loop, while `owner` lives; `queued` is the owner's flag.
void queueRebuild(QObject* owner, bool& queued, std::function<void()> rebuild);

// The one-time note (amber) shown next to a reward given as its fallback.
PlainTextView* makeOnetimeNote(QWidget* parent = nullptr);
