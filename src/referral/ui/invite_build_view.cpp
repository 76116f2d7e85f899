/*
 * Draws the invite-build section and the two sheets it opens. Changes of either controller or of
 * the language go through scheduleRebuild() to rebuild(), which derives fresh choices, renews the
 * code chip and swaps in a whole new body instead of updating widgets in place. Cards, chip and
 * action button keep no state of their own: a tap goes to the build controller or opens a sheet,
 * and the result comes back as another rebuild. Since widgets are this short-lived, tap handlers
 * capture values or QPointers, and the focus is carried over from the old body to the new one.
 */
#include "referral/ui/invite_build_view.h"

#include "account/ui/field_icon_button.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/in_flight_guard.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/paint/progress_ring.h"
#include "referral/invite_build_controller.h"
#include "referral/invite_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {
const TextStyle kCardTitleStyle{14, 600, 1.3, {}};

// Picks the brand mark for a platform id; an id not listed here gets the Linux mark.
QString platformMark(const QString& platform) {
    if (platform == u"android_apk") return QStringLiteral("android");
    if (platform == u"macos_developerid") return QStringLiteral("apple");
    if (platform == u"windows") return QStringLiteral("windows");
    return QStringLiteral("linux");
}

// A small rounded chip: an optional leading widget and a text.
QWidget* chip(QWidget* leading, const QString& label, PlainTextView::ColorRole color) {
    auto* box = new InvitePanel(12);
    box->setTinted(true);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(4);
    if (leading) row->addWidget(leading, 0, Qt::AlignVCenter);
    row->addWidget(InviteText::make(label, InviteText::kChip, std::move(color), 1), 0, Qt::AlignVCenter);
    return box;
}

}  // namespace

// Chooses the card's end by a fixed priority: a completed current build wins over one in progress,
// and only without both come the older downloads, the failed chip and the tick. The tap is chosen
// separately, from triggerable and the downloads, so it does not always match what the end shows.
// The card is a snapshot of its choice; a changed choice needs a new card.
InviteBuildPlatformCard::InviteBuildPlatformCard(InviteBuildPlatformChoice choice, InviteBuildController& controller,
                                                 QWidget* parent)
    : InvitePanel(14, parent), m_choice(std::move(choice)) {
    setObjectName(QStringLiteral("InviteBuildPlatformCard"));
    setTinted(m_choice.ticked);
    setMinimumHeight(60);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new InviteBrandMark(platformMark(m_choice.platform), 22), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        InviteText::make(inviteBuildPlatformName(m_choice.platform), kCardTitleStyle, InviteText::primary, 1));
    if (m_choice.version) {
        m_version =
            InviteText::make(QStringLiteral("v") + *m_choice.version, InviteText::kSmall, InviteText::secondary, 1);
        texts->addWidget(m_version);
    }
    row->addLayout(texts, 1);

    // Copies of the lists go into the tap handlers, so a sheet still gets its builds if a rebuild
    // deletes this card before the callback runs.
    const QList<InviteBuild> downloads = m_choice.downloads();
    const QList<InviteBuild> older = m_choice.olderCompleted;
    if (m_choice.hasCurrent(InviteBuildStatus::completed)) {
        m_trailing = Trailing::download;
        row->addWidget(chip(new InviteGlyph(InvitePageIcons::download, 14, InviteText::brand),
                            InviteText::of("invite.build.download"), InviteText::brand),
                       0, Qt::AlignVCenter);
    } else if (m_choice.currentInProgress()) {
        m_trailing = Trailing::building;
        auto* ring = new ProgressRing(12, 2);
        ring->followBrandColor();
        row->addWidget(chip(ring, InviteText::of("invite.build.status.building"), InviteText::brand), 0,
                       Qt::AlignVCenter);
    } else {
        // Stands beside the failed chip or the tick rather than replacing them, so older builds
        // stay within reach while the current version can still be requested.
        if (!older.isEmpty()) {
            m_older = new FieldIconButton(
                InvitePageIcons::download, 18,
                [older] { runOncePerFrame([older] { fireAndForget(showInviteBuildDownloadSheet(older)); }); },
                [] { return InviteText::of("invite.build.download"); });
            m_older->setObjectName(QStringLiteral("InviteBuildOlderDownloads"));
            row->addWidget(m_older, 0, Qt::AlignVCenter);
        }
        // A failed build takes the place of the tick: m_tick stays false even when the platform is
        // triggerable, and the card's tint alone then shows whether it is ticked.
        if (m_choice.hasCurrent(InviteBuildStatus::failed)) {
            m_failed = true;
            row->addWidget(chip(nullptr, InviteText::of("invite.build.status.failed"),
                                [](const AppPalette& palette) { return palette.error; }),
                           0, Qt::AlignVCenter);
        } else if (m_choice.triggerable) {
            // Means that the card has a tick mark, not that it is ticked; an empty circle counts
            // too.
            m_tick = true;
        }
        if (m_choice.triggerable && !m_failed) {
            row->addWidget(new InviteGlyph(m_choice.ticked ? AppIcons::checkCircle : AppIcons::radioButtonUnchecked, 22,
                                           m_choice.ticked ? InviteText::brand : InviteText::secondary),
                           0, Qt::AlignVCenter);
        }
    }

    const QString platform = m_choice.platform;
    const bool ticked = m_choice.ticked;
    // Selecting goes before downloading: a triggerable platform toggles on a tap even if it has
    // downloads, and its older builds are then reached through the round button. A card that is
    // neither triggerable nor has downloads gets no tap handler.
    if (m_choice.triggerable) {
        QPointer<InviteBuildController> owner(&controller);
        // Sends the opposite of the state this card was built with: a card made with ticked false
        // asks for true. The handler never updates that value, so it relies on the view replacing
        // the card after the controller's change.
        setOnTap([owner, platform, ticked] {
            if (owner) owner->togglePlatform(platform, !ticked);
        });
    } else if (!downloads.isEmpty()) {
        setOnTap(
            [downloads] { runOncePerFrame([downloads] { fireAndForget(showInviteBuildDownloadSheet(downloads)); }); });
    }
}

QString InviteBuildPlatformCard::versionText() const {
    return m_version ? m_version->text() : QString();
}

InviteBuildDownloadList::InviteBuildDownloadList(const QList<InviteBuild>& builds, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("InviteBuildDownloadList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(8);
    for (const InviteBuild& build : builds) {
        // Builds without a URL get no row, so row numbers can differ from positions in the given
        // list: of three builds with the second lacking a URL, rows 0 and 1 stand for builds 0 and
        // 2. The rows and labels lists grow together and share their numbering.
        if (!build.downloadUrl || build.downloadUrl->isEmpty()) continue;
        const QString url = *build.downloadUrl;
        auto* row = new InvitePanel(12);
        row->setOnTap([url] {
            QGuiApplication::clipboard()->setText(url);
            AppToast::success(InviteText::of("invite.build.linkCopied"));
        });
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 10, 12, 10);
        line->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString label = inviteBuildDownloadLabel(build);
        texts->addWidget(InviteText::make(label, kCardTitleStyle, InviteText::primary, 1));
        texts->addWidget(InviteText::make(url, InviteText::kSmall, InviteText::secondary, 2));
        line->addLayout(texts, 1);
        line->addWidget(new InviteGlyph(AppIcon{0xe14d}, 18, InviteText::brand), 0, Qt::AlignVCenter);
        column->addWidget(row);
        m_rows.append(row);
        m_labels.append(label);
    }
}

InviteBuildCodePicker::InviteBuildCodePicker(const QList<InviteCode>& codes, std::optional<qint64> selected,
                                             std::function<void(qint64)> onPick, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("InviteBuildCodePicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(8);
    column->addWidget(
        InviteText::make(InviteText::of("invite.build.codePicker.subtitle"), InviteText::kBody, InviteText::secondary));
    // The handlers of all rows share this one callable, so state kept inside it is common to them,
    // and it lives as long as the last handler that holds it.
    auto pick = std::make_shared<std::function<void(qint64)>>(std::move(onPick));
    for (const InviteCode& code : codes) {
        // An empty selection equals no id, so without a selected code no row is marked.
        const bool isSelected = selected == code.id;
        auto* row = new InvitePanel(12);
        row->setTinted(isSelected);
        row->setOutlined(isSelected);
        const qint64 id = code.id;
        // Picks before closing, so the choice has already been handed over when the task that
        // waits for the sheet resumes.
        row->setOnTap([row, pick, id] {
            (*pick)(id);
            closeAppSheet(row, QVariant());
        });
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 10, 12, 10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(InviteText::make(code.code, TextStyle{15, 700, 1.25, {}}, InviteText::primary, 2));
        texts->addWidget(InviteText::make(appText(QStringLiteral("invite.code.inlineStats"),
                                                  {{QStringLiteral("reg"), QString::number(code.regCount)},
                                                   {QStringLiteral("paid"), QString::number(code.paidCount)}}),
                                          InviteText::kSmall, InviteText::secondary, 1));
        line->addLayout(texts, 1);
        line->addWidget(new InviteGlyph(isSelected ? AppIcons::checkCircle : AppIcons::radioButtonUnchecked, 22,
                                        isSelected ? InviteText::brand : InviteText::secondary),
                        0, Qt::AlignVCenter);
        column->addWidget(row);
        m_rows.append(row);
    }
}

QCoro::Task<> showInviteBuildDownloadSheet(QList<InviteBuild> builds) {
    auto* content = new InviteBuildDownloadList(builds);
    QCoro::Task<std::optional<QVariant>> shown =
        showAppSheet<QVariant>(content, InviteText::of("invite.build.downloadTitle"));
    co_await shown;
}

// The codes are taken by value and the controller is held weakly, because the sheet may stay open
// while the page changes beneath it. A pick made after the controller is gone is dropped.
QCoro::Task<> showInviteBuildCodePicker(InviteBuildController& controller, QList<InviteCode> codes) {
    QPointer<InviteBuildController> owner(&controller);
    auto* content = new InviteBuildCodePicker(codes, controller.selectedCodeId(), [owner](qint64 id) {
        if (owner) owner->selectCode(id);
    });
    QCoro::Task<std::optional<QVariant>> shown =
        showAppSheet<QVariant>(content, InviteText::of("invite.build.codePicker.title"));
    co_await shown;
}

// Builds the parts that stay for the view's life: the heading, its end slot, the subtitle and the
// layout that holds the current body. The chip and the body are left to rebuild(), called directly
// at the end so that the view has its content without waiting for the event loop. Both controllers
// are kept as plain references and must outlive the view.
InviteBuildView::InviteBuildView(InviteBuildController& controller, InviteController& invites, QWidget* parent)
    : InvitePanel(18, parent), m_controller(controller), m_invites(invites) {
    setObjectName(QStringLiteral("InviteBuildView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    QHBoxLayout* heading = InviteText::rocketHeading("invite.build.title");
    // A permanent slot for the code chip, so that rebuildHeading() can replace the chip without
    // touching the rest of the heading.
    m_headingEnd = new QWidget;
    auto* endRow = new QHBoxLayout(m_headingEnd);
    endRow->setContentsMargins(0, 0, 0, 0);
    heading->addWidget(m_headingEnd, 0, Qt::AlignVCenter);
    column->addLayout(heading);
    auto* subtitle = InviteText::make(QString(), InviteText::kBody, InviteText::secondary);
    subtitle->setTranslationKey(QStringLiteral("invite.build.subtitle"));
    column->addWidget(subtitle);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_body);

    connect(&m_controller, &InviteBuildController::changed, this, &InviteBuildView::scheduleRebuild);
    connect(&m_invites, &InviteController::codesChanged, this, &InviteBuildView::scheduleRebuild);
    rebuild();
}

void InviteBuildView::changeEvent(QEvent* event) {
    // The body's texts are looked up once while it is built, so a new language needs a new body;
    // the subtitle is set by key instead.
    if (event->type() == QEvent::LanguageChange) scheduleRebuild();
    InvitePanel::changeEvent(event);
}

// Merges a burst of changes into one rebuild: if changed and codesChanged arrive in the same pass
// of the event loop, the first queues the call and the second finds m_pending set. Queueing also
// lets the handler that caused the change finish before its widgets are replaced. With this as the
// context object, Qt drops the call if the view is destroyed first.
void InviteBuildView::scheduleRebuild() {
    if (m_pending) return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// Reads m_choices.codeLocked, so rebuild() must derive the choices before calling it. The old chip
// goes first, also when fewer than two codes remain and no new one follows. If the selected id
// matches none of the codes, the chip is made with an empty text.
void InviteBuildView::rebuildHeading() {
    if (m_chip) m_chip->deleteLater();
    m_chip = nullptr;
    const QList<InviteCode>& codes = m_invites.codes();
    if (codes.size() < 2) return;
    QString shown;
    for (const InviteCode& code : codes)
        if (m_controller.selectedCodeId() == code.id) shown = code.code;
    m_chip = new InvitePanel(14);
    m_chip->setObjectName(QStringLiteral("InviteBuildCodeChip"));
    m_chip->setTinted(true);
    auto* row = new QHBoxLayout(m_chip);
    row->setContentsMargins(10, 4, 8, 4);
    row->setSpacing(2);
    row->addWidget(InviteText::make(shown, InviteText::kChip, InviteText::brand, 1), 0, Qt::AlignVCenter);
    // A locked code leaves out both the arrow and the tap, so the chip only names the code.
    if (!m_choices.codeLocked) {
        row->addWidget(new InviteGlyph(AppIcons::expandMore, 16, InviteText::brand), 0, Qt::AlignVCenter);
        QPointer<InviteBuildView> self(this);
        m_chip->setOnTap([self] {
            runOncePerFrame([self] {
                if (self) fireAndForget(showInviteBuildCodePicker(self->m_controller, self->m_invites.codes()));
            });
        });
    }
    m_headingEnd->layout()->addWidget(m_chip);
}

void InviteBuildView::rebuild() {
    // Cleared before any work, so a change reported during the rebuild queues another one instead
    // of being lost.
    m_pending = false;
    const std::optional<InviteBuildInfo>& info = m_controller.info();
    // Without a status the choices fall back to their defaults, so that nothing from an earlier
    // status remains in m_choices.
    m_choices = info ? InviteBuildChoices::derive(*info, m_controller.appVersion(), m_controller.selectedPlatforms(),
                                                  m_controller.triggering())
                     : InviteBuildChoices{};
    rebuildHeading();
    // The old body goes once the new one holds the focus it had: a focused
    // widget that hides hands the focus on, and the page's scroll area then
    // scrolls to wherever it lands (the top of the page).
    QWidget* old = m_bodyHost;
    QWidget* focused = QApplication::focusWidget();
    const bool hadFocus = old && focused && old->isAncestorOf(focused);
    // The old card is remembered by position, since its widget is about to be replaced: focus
    // inside the second card gives 1 and later goes to the new m_cards[1]. This must happen before
    // m_cards is cleared. The direct comparison is needed because isAncestorOf() does not count
    // the widget itself.
    qsizetype focusedCard = -1;
    bool actionFocused = false;
    if (hadFocus) {
        for (qsizetype i = 0; i < m_cards.size(); ++i)
            if (m_cards[i] == focused || m_cards[i]->isAncestorOf(focused)) focusedCard = i;
        actionFocused = m_action && (m_action == focused || m_action->isAncestorOf(focused));
    }
    // These point into the old body, which is about to be deleted. Parts that the new body does
    // not create must read as empty or null through the getters.
    m_cards.clear();
    m_action = nullptr;
    m_eta = nullptr;
    m_ring = nullptr;
    m_bodyHost = new QWidget;
    auto* column = new QVBoxLayout(m_bodyHost);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    // Runs on both ways out, the early return without a status and the normal end, when the new
    // body is already filled. It captures by reference and therefore sees the new cards and action
    // button. The order matters: the new body is added and shown, then takes the focus, and only
    // then is the old one hidden.
    const auto settle = qScopeGuard([&] {
        m_body->addWidget(m_bodyHost);
        if (old) m_body->removeWidget(old);
        m_bodyHost->show();
        if (hadFocus) {
            // Falls back when the same part no longer exists. If card 3 had the focus and the new
            // body has no cards, 3 < 0 fails, actionFocused is false, and the body itself takes
            // the focus.
            QWidget* target = focusedCard >= 0 && focusedCard < m_cards.size() ? m_cards[focusedCard]
                              : actionFocused && m_action                      ? m_action
                                                                               : m_bodyHost;
            target->setFocus(Qt::OtherFocusReason);
        }
        if (old) {
            old->hide();
            old->deleteLater();
        }
    });
    // Leaves the body empty when nothing is loading; the guard above still puts it in place of the
    // old one.
    if (!info) {
        if (m_controller.loading()) {
            m_ring = new ProgressRing(24, 2.5);
            m_ring->followBrandColor();
            column->addWidget(m_ring, 0, Qt::AlignHCenter);
        }
        return;
    }
    for (const InviteBuildPlatformChoice& choice : m_choices.platforms) {
        auto* card = new InviteBuildPlatformCard(choice, m_controller);
        column->addWidget(card);
        m_cards.append(card);
    }
    // Only a hint: it has no tap handler and is not added to m_cards, so the positions used for
    // restoring the focus count platform cards alone.
    auto* ios = new InvitePanel(14);
    ios->setObjectName(QStringLiteral("InviteBuildIosCard"));
    auto* iosRow = new QHBoxLayout(ios);
    iosRow->setContentsMargins(14, 10, 12, 10);
    iosRow->setSpacing(10);
    iosRow->addWidget(new InviteBrandMark(QStringLiteral("apple"), 22), 0, Qt::AlignTop);
    auto* iosTexts = new QVBoxLayout;
    iosTexts->setSpacing(2);
    iosTexts->addWidget(InviteText::make(QStringLiteral("iOS"), kCardTitleStyle, InviteText::primary, 1));
    iosTexts->addWidget(
        InviteText::make(InviteText::of("invite.build.iosHint"), InviteText::kSmall, InviteText::secondary));
    iosRow->addLayout(iosTexts, 1);
    column->addWidget(ios);
    if (m_choices.buildsRunning) {
        m_eta = InviteText::make(InviteText::of("invite.build.etaHint"), InviteText::kSmall, InviteText::secondary);
        column->addWidget(m_eta);
    }
    // Indexed by the numeric value of InviteBuildAction, so the order here must follow the enum's:
    // value 0 shows the maintenance text, value 3 the trigger text. A value added to the enum
    // needs an entry here, or the lookup reads past the array.
    const char* labels[] = {"invite.build.maintenance", "invite.build.allBuilt", "invite.build.updateRequired",
                            "invite.build.trigger"};
    m_action = new PrimaryButton(InviteText::of(labels[static_cast<int>(m_choices.action)]), {});
    m_action->setObjectName(QStringLiteral("InviteBuildAction"));
    m_action->setFullWidth(true);
    // For the other actions the button is just a label, without a tap handler. A trigger action
    // that is not enabled gets none either, though it can still show progress.
    if (m_choices.action == InviteBuildAction::trigger) {
        m_action->setLoading(m_controller.triggering());
        if (m_choices.triggerEnabled) {
            QPointer<InviteBuildController> owner(&m_controller);
            m_action->setOnTap([owner] {
                if (owner) fireAndForget(owner->trigger());
            });
        }
    }
    column->addWidget(m_action);
}

// Heading, description and button are given translation keys instead of finished texts, as this
// card has no rebuild to renew them. The button starts without a handler and gets it through
// setOnCreate(), the same way as a later change.
InviteBuildNeedsCodeCard::InviteBuildNeedsCodeCard(std::function<void()> onCreate, QWidget* parent)
    : InvitePanel(18, parent) {
    setObjectName(QStringLiteral("InviteBuildNeedsCodeCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addLayout(InviteText::rocketHeading("invite.build.title"));
    auto* desc = InviteText::make(QString(), InviteText::kBody, InviteText::secondary);
    desc->setTranslationKey(QStringLiteral("invite.build.needCode.desc"));
    column->addWidget(desc);
    m_button = new PrimaryButton(QString(), {});
    m_button->setLabelKey(QStringLiteral("invite.build.needCode.cta"));
    m_button->setFullWidth(true);
    column->addWidget(m_button);
    setOnCreate(std::move(onCreate));
}

void InviteBuildNeedsCodeCard::setOnCreate(std::function<void()> onCreate) {
    m_button->setOnTap(std::move(onCreate));
    // Asks for a repaint so that the button is drawn with its new handler in place, also when the
    // handler is set or removed after the card is on screen.
    m_button->update();
}

#include "moc_invite_build_view.cpp"
