/*
 * Lays out one activity in full for a sheet: its type and time window, a link to its notice, a
 * section that depends on the type, and its call to action. build() makes these from the view's
 * own copy of the activity and runs again after a language change, because many texts are
 * translated when their widgets are created. The call to action sits in a separate action row,
 * which the sheet receives next to the content. A tap on it closes the sheet and then runs the
 * action. The function at the end creates the view, shows it and waits for the sheet.
 */
#include "referral/ui/activity_detail_view.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/in_flight_guard.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "referral/activity_presentation.h"
#include "referral/new_user_coupon_text.h"
#include "referral/ui/activity_card.h"
#include "referral/ui/new_user_coupon_card.h"
#include "referral/ui/notices_ui.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
const TextStyle kHeadingStyle{14, 600, 1.4, {}};
const TextStyle kLineStyle{13, 400, 1.45, {}};
const TextStyle kValueStyle{13, 600, 1.4, {}};
const TextStyle kLinkStyle{14, 500, 1.4, {}};
const TextStyle kDiscountStyle{24, 700, 1.3, {}};

QColor secondaryColor(const AppPalette& palette) {
    return palette.textSecondary;
}

// Only the JSON value true counts (1 and "true" do not).
bool requiresPaid(const Activity& activity) {
    // The checks run in an order that keeps each later step valid: find() needs an object, and
    // get<bool>() is reached only for a boolean. {"require_paid": true} gives true;
    // {"require_paid": "true"} stops at is_boolean() and gives false, as does a missing key.
    if (!activity.conditions || !activity.conditions->is_object()) return false;
    const auto found = activity.conditions->find("require_paid");
    return found != activity.conditions->end() && found->is_boolean() && found->get<bool>();
}

// Takes a translation key and hands it to the view, unlike line(), which takes a finished text.
PlainTextView* heading(const QString& key) {
    auto* view = new PlainTextView(QString(), kHeadingStyle);
    view->setTranslationKey(key);
    view->setColorRole([](const AppPalette& p) { return p.textPrimary; });
    view->setObjectName(QStringLiteral("heading"));
    return view;
}

// The text arrives already translated, so it stays in the old language until build() creates the
// line again.
PlainTextView* line(const QString& text) {
    auto* view = new PlainTextView(text, kLineStyle);
    view->setColorRole(&secondaryColor);
    return view;
}
}  // namespace

// ---- notice link

ActivityNoticeLink::ActivityNoticeLink(qint64 noticeId, QWidget* parent)
    : TappableWidget(parent), m_noticeId(noticeId) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(44);
    // The closure copies the id instead of capturing the link, so it does not depend on the link
    // still existing.
    setOnTap([id = m_noticeId] { fireAndForget(openNoticeById(id)); });
}

QSize ActivityNoticeLink::sizeHint() const {
    return {240, 44};
}

QPainterPath ActivityNoticeLink::tapShape() const {
    QPainterPath path;
    // The same rectangle and radius as the fill in paintEvent(); change both together, or the tap
    // shape no longer fits what is drawn.
    path.addRoundedRect(QRectF(rect()), 12, 12);
    return path;
}

void ActivityNoticeLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = AppPalette::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandTint);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    // Drawn after the fill and before the icons and text, so the ink covers the background but not
    // the content.
    paintInk(painter, palette.brand);
    const qreal mid = height() / 2.0;
    AppIcons::paint(painter, QRectF(12, mid - 10, 20, 20), ActivityIcons::campaign, 20, palette.brand);
    // The text is looked up at each paint, so a repaint is enough to show a new language.
    PlainTextLayout text(appText(QStringLiteral("activity.center.detail.viewNotice")),
                         kLinkStyle.withColor(palette.brand));
    text.setWrap(false);
    text.setEllipsis(true);
    // The text starts at 44, after the icon that ends at 32 and a gap of 12. The 36 on the right
    // hold the arrow, which starts at width − 32, and a gap of 4. At width 240 the text gets 160
    // and ends at 204, with the arrow at 208. Below a width of 80 the limit is held at 0 instead
    // of turning negative.
    const QSizeF size = text.layout(std::max(0, width() - 44 - 36));
    text.paint(painter, QPointF(44, mid - size.height() / 2));
    AppIcons::paint(painter, QRectF(width() - 32, mid - 10, 20, 20), ActivityIcons::chevronRight, 20, palette.brand);
}

// ---- reward row

ActivityRewardRow::ActivityRewardRow(const QString& label, const std::optional<ActivityReward>& reward, QWidget* chip,
                                     QWidget* parent)
    : QWidget(parent), m_chip(chip) {
    setObjectName(QStringLiteral("ActivityRewardRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    m_label = new PlainTextView(label, kLineStyle);
    m_label->setColorRole(&secondaryColor);
    // The value is the reward that effectiveActivityReward() chooses, which can be the fallback.
    // Without a reward the value is an empty text and the label still shows.
    m_value = new PlainTextView(reward ? activityRewardText(effectiveActivityReward(*reward).reward) : QString(),
                                kValueStyle);
    m_value->setAlignment(Qt::AlignRight);
    m_value->setColorRole([](const AppPalette& p) { return p.textPrimary; });
    // Label and value have the same stretch and share the free width; the chip has none and keeps
    // its own size. Adding the chip to the layout also makes it a child of this row.
    row->addWidget(m_label, 1);
    row->addWidget(m_value, 1);
    if (m_chip) row->addWidget(m_chip, 0, Qt::AlignVCenter);
}

QString ActivityRewardRow::label() const {
    return m_label->text();
}

QString ActivityRewardRow::value() const {
    return m_value->text();
}

void ActivityRewardRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surfaceVariant);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

// ---- detail view

ActivityDetailView::ActivityDetailView(Activity activity, QWidget* parent)
    : QWidget(parent), m_activity(std::move(activity)) {
    setObjectName(QStringLiteral("ActivityDetailView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The call to action, kept in view under the sheet's body.
    m_actions = new ActionColumn(this);
    m_actions->setMargins(QMargins(20, 0, 20, 4));
    outer->addWidget(m_actions);
    // Comes last because build() clears the action row and inserts into the outer layout, so both
    // must exist.
    build();
}

void ActivityDetailView::changeEvent(QEvent* event) {
    // The rebuild is queued, so the child widgets are not replaced while the change event is still
    // being delivered.
    if (event->type() == QEvent::LanguageChange) queueRebuild(this, m_rebuildQueued, [this] { build(); });
    QWidget::changeEvent(event);
}

void ActivityDetailView::build() {
    // Null on the first run. Later the old content is hidden at once, because its deletion waits
    // for the event loop and it would otherwise show beside the new one.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // Both pointers refer to widgets of the previous run and stay null if the activity has no call
    // to action or no notice.
    m_cta = nullptr;
    m_notice = nullptr;
    m_actions->clear();
    m_content = new QWidget;
    // Index 0 puts the content ahead of the action row. The cast relies on the constructor having
    // installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 4, 20, 2);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(new ActivityTypeChip(m_activity.type), 0, Qt::AlignVCenter);
    auto* window = line(activityWindowText(m_activity));
    window->setObjectName(QStringLiteral("window"));
    top->addWidget(window, 1, Qt::AlignVCenter);
    column->addLayout(top);

    if (m_activity.noticeId) {
        m_notice = new ActivityNoticeLink(*m_activity.noticeId);
        column->addWidget(m_notice);
    }
    buildSection(column);

    if (const std::optional<ActivityCta> cta = resolveActivityCta(m_activity)) {
        m_cta = new PrimaryButton(cta->label, [this] { tapCta(); });
        m_cta->setIcon(cta->icon);
        m_cta->setFullWidth(true);
        m_actions->addAction(m_cta);
    }
}

QWidget* ActivityDetailView::actionRow() const {
    return m_actions;
}

void ActivityDetailView::tapCta() {
    // Resolved again from the activity, since build() keeps only the button and not the action.
    const std::optional<ActivityCta> cta = resolveActivityCta(m_activity);
    if (!cta) return;
    // The closure may run when the view is already gone. Closing is then skipped, but the action
    // still runs from its own copy.
    QPointer<ActivityDetailView> self(this);
    std::function<void()> action = cta->action;
    runOncePerFrame([self, action] {
        // The sheet is closed before the action starts, so whatever the action opens or switches
        // to comes after the closing. The empty QVariant is the sheet's result.
        if (self) closeAppSheet(self, QVariant());
        if (action) action();
    });
}

// Appends the rows of the activity's type to the column that build() has begun. The switch has no
// default, so a compiler with switch warnings can point out a type that has no case.
void ActivityDetailView::buildSection(QVBoxLayout* column) {
    const ActivityProgress& progress = m_activity.progress;
    switch (m_activity.type) {
        case ActivityType::rechargeBonus:
            column->addWidget(heading(QStringLiteral("activity.center.detail.tiers")));
            for (const RechargeTier& tier : progress.rechargeTiers) {
                // The tier's bonus is a bare number; wrapped as a balanceCents reward it is
                // formatted by ActivityRewardRow like other rewards. A bonus of 500 becomes the
                // value 500.0, with no scaling here.
                ActivityReward bonus;
                bonus.kind = ActivityRewardKind::balanceCents;
                bonus.value = static_cast<double>(tier.bonus);
                column->addWidget(
                    new ActivityRewardRow(appText(QStringLiteral("activity.center.detail.recharge.tier"),
                                                  {{QStringLiteral("a"), formatMoneyWithCurrency(tier.amount)}}),
                                          bonus));
            }
            break;
        case ActivityType::purchaseGift:
        case ActivityType::purchaseCashback: {
            column->addWidget(heading(QStringLiteral("activity.center.detail.rewards")));
            if (m_activity.rewards) {
                // The result is kept because the row shows only a text, while the note below needs
                // to know whether the fallback was used. The row applies effectiveActivityReward()
                // again to the reward it gets, so a second pass must not change it.
                const EffectiveActivityReward effective = effectiveActivityReward(*m_activity.rewards);
                if (effective.reward.kind != ActivityRewardKind::unknown) {
                    column->addWidget(new ActivityRewardRow(rewardKindLabel(effective.reward.kind), effective.reward));
                    if (effective.usesFallback) column->addWidget(makeOnetimeNote());
                }
            }
            // Added whether or not a reward was shown, also for a count of zero.
            column->addWidget(line(appText(QStringLiteral("activity.center.detail.purchase.count"),
                                           {{QStringLiteral("n"), QString::number(progress.myGrantCount)}})));
            break;
        }
        case ActivityType::inviteReward: {
            column->addWidget(heading(QStringLiteral("activity.center.detail.progress")));
            column->addWidget(new InviteProgressBar(progress.inviteCount, progress.milestones, m_activity.type));
            column->addWidget(line(appText(QStringLiteral("activity.center.detail.invite.count"),
                                           {{QStringLiteral("n"), QString::number(progress.inviteCount)}})));
            if (requiresPaid(m_activity))
                column->addWidget(line(appText(QStringLiteral("activity.center.detail.invite.requirePaid"))));
            column->addWidget(heading(QStringLiteral("activity.center.detail.tiers")));
            bool anyFallback = false;
            for (const InviteMilestone& milestone : progress.milestones) {
                QWidget* chip = nullptr;
                // Locked needs both: not reached and no grant status. A milestone with a status
                // gets the status chip even if it is not marked reached, and a reached one without
                // a status leaves the choice to grantStatusOfCode().
                if (!milestone.reached && !milestone.grantStatus)
                    chip = new MilestoneLockedChip;
                else
                    chip = new GrantStatusChip(grantStatusOfCode(milestone.grantStatus));
                // Only remembered here, so that three milestones with a fallback still lead to a
                // single note after the list.
                if (milestone.reward && effectiveActivityReward(*milestone.reward).usesFallback) anyFallback = true;
                // A milestone without a reward still gets its row, with the label and chip but an
                // empty value.
                column->addWidget(
                    new ActivityRewardRow(appText(QStringLiteral("activity.center.detail.invite.tier"),
                                                  {{QStringLiteral("n"), QString::number(milestone.count)}}),
                                          milestone.reward, chip));
            }
            if (anyFallback) column->addWidget(makeOnetimeNote());
            break;
        }
        case ActivityType::newUserCoupon:
            column->addWidget(heading(QStringLiteral("activity.center.detail.rewards")));
            if (!progress.coupon) {
                // Without a coupon the state decides the line: available has its own text, and any
                // other state gets the unavailable one.
                column->addWidget(line(appText(progress.state == NewUserCouponState::available
                                                   ? QStringLiteral("activity.newUserCoupon.summaryAvailable")
                                                   : QStringLiteral("activity.newUserCoupon.summaryUnavailable"))));
            } else {
                auto* discount = new PlainTextView(newUserCouponDiscountText(*progress.coupon), kDiscountStyle);
                discount->setColorRole([](const AppPalette& p) { return p.brand; });
                column->addWidget(discount);
                column->addWidget(new NewUserCouponCard(*progress.coupon));
            }
            break;
        case ActivityType::unknown:
            // An unknown type adds no section; the top row, the notice link and the call to action
            // do not depend on this switch.
            break;
    }
}

QList<ActivityRewardRow*> ActivityDetailView::rewardRows() const {
    // Searches the current content only, so rows of a replaced content that still waits for
    // deletion are not returned.
    return m_content->findChildren<ActivityRewardRow*>();
}

QStringList ActivityDetailView::texts() const {
    QStringList texts;
    // Collects from nested widgets too, so the labels, values and chips inside reward rows are
    // included. Empty views, such as the value of a row without a reward, are left out. The notice
    // link paints its text itself and the button sits in the action row, so neither label appears
    // here.
    for (const QWidget* widget : m_content->findChildren<QWidget*>()) {
        if (auto* pill = qobject_cast<const ActivityPill*>(widget))
            texts.append(pill->text());
        else if (auto* view = qobject_cast<const PlainTextView*>(widget); view && !view->text().isEmpty())
            texts.append(view->text());
    }
    return texts;
}

QCoro::Task<> showActivityDetailSheet(Activity activity) {
    // Copied before the activity is moved into the view on the next line; afterwards the name
    // could be empty.
    const QString title = activity.name;
    auto* content = new ActivityDetailView(std::move(activity));
    // The task stays in this frame while the sheet is open. Its result is not used, so a caller
    // learns only that the sheet has finished.
    QCoro::Task<std::optional<QVariant>> showing = showAppSheet(content, title, true, content->actionRow());
    co_await showing;
}

#include "moc_activity_detail_view.cpp"
