#pragma once

#include "referral/invite.h"
#include "referral/invite_build_choices.h"
#include "referral/ui/invite_page_parts.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class ActionButton;
class FieldIconButton;
class InviteBuildController;
class InviteController;
class PlainTextView;
class ProgressRing;
class QVBoxLayout;

// One platform's card of the invite-build section: the brand mark, the name
// and "v…" of the buildable version, and at its end the first that applies:
// the download chip, the building chip, or the round download button of
// older builds beside the failed chip or the tick.
class InviteBuildPlatformCard : public InvitePanel {
    Q_OBJECT

public:
    enum class Trailing { download, building, choice };

    InviteBuildPlatformCard(InviteBuildPlatformChoice choice, InviteBuildController& controller,
                            QWidget* parent = nullptr);

    const InviteBuildPlatformChoice& choice() const { return m_choice; }
    Trailing trailing() const { return m_trailing; }
    // The round button over older completed builds; null without them.
    FieldIconButton* olderDownloads() const { return m_older; }
    bool showsFailedChip() const { return m_failed; }
    bool showsTick() const { return m_tick; }
    QString versionText() const;

private:
    InviteBuildPlatformChoice m_choice;
    Trailing m_trailing = Trailing::choice;
    FieldIconButton* m_older = nullptr;
    PlainTextView* m_version = nullptr;
    bool m_failed = false;
    bool m_tick = false;
};

// The download links of some builds, one row per build with a URL: the
// label, the URL (two lines at most) and a copy mark; a tap copies the URL
// and shows "invite.build.linkCopied".
class InviteBuildDownloadList : public QWidget {
    Q_OBJECT

public:
    explicit InviteBuildDownloadList(const QList<InviteBuild>& builds, QWidget* parent = nullptr);

    QList<TappableWidget*> rows() const { return m_rows; }
    QStringList labels() const { return m_labels; }

private:
    QList<TappableWidget*> m_rows;
    QStringList m_labels;
};

// The invite codes to build for, one row per code with its counters; the
// selected one tinted, outlined and checked. A tap picks the code (also the
// selected one) and closes the sheet.
class InviteBuildCodePicker : public QWidget {
    Q_OBJECT

public:
    InviteBuildCodePicker(const QList<InviteCode>& codes, std::optional<qint64> selected,
                          std::function<void(qint64)> onPick, QWidget* parent = nullptr);

    QList<InvitePanel*> rows() const { return m_rows; }

private:
    QList<InvitePanel*> m_rows;
};

// The download sheet over `builds`; completes when it closes.
QCoro::Task<> showInviteBuildDownloadSheet(QList<InviteBuild> builds);
// The code picker sheet; a choice goes to the controller.
QCoro::Task<> showInviteBuildCodePicker(InviteBuildController& controller, QList<InviteCode> codes);

// The invite-build section of the invite page: heading with the code chip
// (two codes or more; inert once the code is locked), subtitle, then the
// status: a progress ring while the first status loads, nothing after a
// failed first load, else the four platform cards, the iOS card, the hint
// while builds run and the action button. Rebuilds on every change of the
// controller or of the page's codes.
class InviteBuildView : public InvitePanel {
    Q_OBJECT

public:
    InviteBuildView(InviteBuildController& controller, InviteController& invites, QWidget* parent = nullptr);

    InviteBuildController& controller() const { return m_controller; }
    // Null without a chip.
    InvitePanel* codeChip() const { return m_chip; }
    QList<InviteBuildPlatformCard*> platformCards() const { return m_cards; }
    ActionButton* actionButton() const { return m_action; }
    PlainTextView* etaHint() const { return m_eta; }
    ProgressRing* loadingRing() const { return m_ring; }
    const InviteBuildChoices& choices() const { return m_choices; }

    void rebuild();

protected:
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuildHeading();

    InviteBuildController& m_controller;
    InviteController& m_invites;
    QWidget* m_headingEnd;
    QVBoxLayout* m_body;
    QWidget* m_bodyHost = nullptr;
    InvitePanel* m_chip = nullptr;
    QList<InviteBuildPlatformCard*> m_cards;
    ActionButton* m_action = nullptr;
    PlainTextView* m_eta = nullptr;
    ProgressRing* m_ring = nullptr;
    InviteBuildChoices m_choices;
    bool m_pending = false;
};

// Stands in for the section while the user has no invite code: the rocket,
// "invite.build.title", "invite.build.needCode.desc" and the full-width
// "invite.build.needCode.cta" running `onCreate`; none takes no taps.
class InviteBuildNeedsCodeCard : public InvitePanel {
    Q_OBJECT

public:
    explicit InviteBuildNeedsCodeCard(std::function<void()> onCreate, QWidget* parent = nullptr);

    ActionButton* button() const { return m_button; }
    void setOnCreate(std::function<void()> onCreate);

private:
    ActionButton* m_button;
};
