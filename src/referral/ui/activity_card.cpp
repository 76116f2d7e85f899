/*
 * Shows an activity as a tappable card and supplies the pieces it is built from, along with a row
 * for a single grant. The card's constructor takes ownership of the Activity, builds the header
 * and a summary that depends on the type, and resolves the call to action into a label, an icon
 * and a closure. A tap on that strip runs the caller's hook first and the closure second. The
 * pieces that paint themselves ask the palette at paint time, while the card's own border and
 * shadow are set each time it is shown.
 */
#include "referral/ui/activity_card.h"

#include "core/app_format.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/in_flight_guard.h"
#include "core/service_registry.h"
#include "core/timer_service.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_snack_bar.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/paint/box_shadow.h"
#include "home/main_shell_interface.h"
#include "home/open_named_route.h"
#include "referral/activity_service.h"
#include "referral/new_user_coupon_text.h"
#include "referral/activity_ui_hooks.h"
#include "shop/ui/top_up.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {
// The colour slot of these styles stays empty; the colour comes later, from withColor() or from a
// view's colour role.
const TextStyle kPillStyle{12, 600, 1.3, {}};
const TextStyle kNameStyle{15, 600, 1.35, {}};
const TextStyle kMetaStyle{12, 400, 1.4, {}};
const TextStyle kSummaryStyle{13, 600, 1.4, {}};
const TextStyle kNoteStyle{12, 400, 1.4, {}};
const TextStyle kCtaStyle{13, 600, 1.35, {}};
const TextStyle kGrantTitleStyle{14, 600, 1.35, {}};
const TextStyle kGrantTimeStyle{12, 400, 1.4, {}};
constexpr qreal kCtaRadius = 12;
// The strip's margins, its height calculation and its painting all use these sizes, so text and
// icons stay aligned when a value changes here.
constexpr int kCtaPaddingX = 14;
constexpr int kCtaPaddingY = 10;
constexpr int kCtaIcon = 18;

// Replaces the alpha outright instead of scaling it, so any translucency the palette colour had is
// lost.
QColor tinted(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

// Lets a plain function such as &secondary convert to a ColorRole through the return type. The
// palette is still read on each call, so the resulting colour follows the theme.
ActivityPill::ColorRole fixed(QColor (*pick)(const AppPalette&)) {
    return pick;
}

QColor secondary(const AppPalette& palette) {
    return palette.textSecondary;
}

// A text view that strikes its text through while told to.
class StruckTextView : public PlainTextView {
public:
    using PlainTextView::PlainTextView;
    void setStruck(bool struck) {
        m_struck = struck;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        PlainTextView::paintEvent(event);
        if (!m_struck) return;
        QPainter painter(this);
        // Lays the text out a second time to learn how many lines there are. The limit of 2 has to
        // match the setMaxLines(2) of the grant row, or the strokes would not fit the painted
        // lines.
        PlainTextLayout layout(text(), textStyle());
        layout.setMaxLines(2);
        layout.layout(width());
        const qreal lineHeight = textStyle().lineHeight();
        QPen pen(AppPalette::of(this).textSecondary, 1.2);
        painter.setPen(pen);
        for (int line = 0; line < layout.lineCount(); ++line) {
            // One pixel below the middle of each line: with a line height of 20 the strokes lie at
            // 11 and 31.
            const qreal y = lineHeight * line + lineHeight / 2 + 1;
            // Lines before the last are struck across the full width; the last one stops at the
            // layout's natural width, capped at the widget's.
            const qreal w = line + 1 == layout.lineCount() ? std::min<qreal>(layout.naturalWidth(), width()) : width();
            painter.drawLine(QPointF(0, y), QPointF(w, y));
        }
    }

private:
    bool m_struck = false;
};
}  // namespace

// Shared by the badge, the type chip, the invite bar, the call-to-action strip and the card's
// border, so one change here recolours them together. There is no default label: an unhandled type
// leaves the switch and gets the secondary text colour.
QColor activityTypeColor(ActivityType type, const AppPalette& palette) {
    switch (type) {
        case ActivityType::rechargeBonus:
            return palette.brand;
        case ActivityType::purchaseGift:
            return palette.accent;
        case ActivityType::purchaseCashback:
            return palette.purple;
        case ActivityType::inviteReward:
            return palette.success;
        case ActivityType::newUserCoupon:
            return palette.error;
        case ActivityType::unknown:
            break;
    }
    return palette.textSecondary;
}

// Also the starting icon of a call to action, which resolveActivityCta replaces for buying and for
// claiming a coupon.
AppIcon activityTypeIcon(ActivityType type) {
    switch (type) {
        case ActivityType::rechargeBonus:
            return ActivityIcons::wallet;
        case ActivityType::purchaseGift:
            return ActivityIcons::giftCard;
        case ActivityType::purchaseCashback:
            return ActivityIcons::savings;
        case ActivityType::inviteReward:
            return ActivityIcons::groupAdd;
        case ActivityType::newUserCoupon:
            return ActivityIcons::localOffer;
        case ActivityType::unknown:
            break;
    }
    return ActivityIcons::localActivity;
}

// Groups rewards by what is given, not by the unit: cents and percent of balance share the wallet,
// bytes and percent of traffic share the bolt. An unknown kind gets the gift card.
AppIcon activityRewardIcon(ActivityRewardKind kind) {
    switch (kind) {
        case ActivityRewardKind::balanceCents:
        case ActivityRewardKind::balancePercent:
            return ActivityIcons::wallet;
        case ActivityRewardKind::planDays:
            return ActivityIcons::schedule;
        case ActivityRewardKind::trafficBytes:
        case ActivityRewardKind::trafficPercent:
            return ActivityIcons::bolt;
        case ActivityRewardKind::coupon:
            return ActivityIcons::localOffer;
        case ActivityRewardKind::unknown:
            break;
    }
    return ActivityIcons::giftCard;
}

// Switches the tab before the routes above the shell are popped. If no shell is registered, only
// the popping takes place.
void goToShellTab(int tab) {
    if (auto* shell = ServiceRegistry::instance().find<MainShellInterface>()) shell->switchTab(tab);
    popRootUntil(&isShellRoute);
}

// Waits on the timer service between the tab change and the top-up. It uses no state of the card,
// so it carries on even if popping the routes destroys the card that started it.
QCoro::Task<> rechargeFromCta() {
    goToShellTab(MainShellInterface::kProfileTab);
    QCoro::Task<> waiting = TimerService::instance().sleepFor(kTopUpDelay);
    co_await waiting;
    QCoro::Task<> opening = openTopUp();
    co_await opening;
}

// A missing service ends the claim silently, while a claim that yields no coupon is reported in a
// snack bar. With a coupon, the task completes once the dialog's task does.
QCoro::Task<> claimNewUserCouponFromCta() {
    auto* service = ServiceRegistry::instance().find<ActivityService>();
    if (!service) co_return;
    QCoro::Task<std::optional<NewUserCoupon>> claiming = service->claimNewUserCoupon();
    const std::optional<NewUserCoupon> coupon = co_await claiming;
    if (!coupon) {
        showSnackBar(appText(QStringLiteral("activity.newUserCoupon.claimFailTitle")),
                     appText(QStringLiteral("activity.newUserCoupon.claimFailBody")));
        co_return;
    }
    QCoro::Task<> showing = ActivityUi::showNewUserCouponDialog(*coupon);
    co_await showing;
}

// Gives nullopt when the activity has no call to action, and the card then shows no strip. The
// closures capture nothing, so they may outlive both the activity and the card.
std::optional<ActivityCta> resolveActivityCta(const Activity& activity) {
    const std::optional<ActivityCtaKind> kind = resolveActivityCtaKind(activity);
    if (!kind) return std::nullopt;
    ActivityCta cta{*kind, appText(activityCtaLabelKey(*kind)), activityTypeIcon(activity.type), {}};
    switch (*kind) {
        case ActivityCtaKind::recharge:
            cta.action = [] { fireAndForget(rechargeFromCta()); };
            break;
        case ActivityCtaKind::buy:
            cta.icon = ActivityIcons::shoppingBag;
            cta.action = [] { goToShellTab(MainShellInterface::kPlansTab); };
            break;
        case ActivityCtaKind::useCoupon:
            cta.action = [] { goToShellTab(MainShellInterface::kPlansTab); };
            break;
        case ActivityCtaKind::invite:
            cta.action = [] {
                // Without a pushed route there is no task to start, and the tap ends here.
                if (auto pushed = openNamedRoute(QStringLiteral("/invite"))) fireAndForget(std::move(*pushed));
            };
            break;
        case ActivityCtaKind::claimCoupon:
            cta.icon = ActivityIcons::redeem;
            cta.action = [] { fireAndForget(claimNewUserCouponFromCta()); };
            break;
    }
    return cta;
}

// ---- pills

ActivityPill::ActivityPill(ActivityText text, Look look, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_look(std::move(look)) {
    // Fixed both ways, so a layout gives the pill its size hint; whatever changes the text or the
    // icon must therefore call updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ActivityPill::setPill(ActivityText text, Look look) {
    m_text = std::move(text);
    m_look = std::move(look);
    updateGeometry();
    update();
}

// Colours the icon and the text, and is the base of the fill when the look brings none: the pill
// is then filled with this colour at 12% alpha.
QColor ActivityPill::textColor() const {
    return m_look.text ? m_look.text(AppPalette::of(this)) : AppPalette::of(this).textSecondary;
}

// Two side paddings, 14 px of icon plus a 4 px gap if there is an icon, and the text on one line.
// A text of 40.3 px with an icon needs 58.3 px besides the paddings; rounding up keeps the
// fraction from cutting the text. paintEvent steps by the same 18 px after the icon.
QSize ActivityPill::sizeHint() const {
    PlainTextLayout layout(text(), kPillStyle);
    layout.setWrap(false);
    const qreal icon = m_look.icon.isNull() ? 0 : 14 + 4;
    return {static_cast<int>(std::ceil(2 * kPaddingX + icon + layout.naturalWidth())), static_cast<int>(kHeight)};
}

void ActivityPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = AppPalette::of(this);
    const QColor color = textColor();
    // The half-pixel inset puts a 1 px border on whole pixels. A widget taller than kHeight keeps
    // the pill at its height and centres it.
    const QRectF box = QRectF(0.5, (height() - kHeight) / 2 + 0.5, width() - 1, kHeight - 1);
    painter.setBrush(m_look.fill ? m_look.fill(palette) : tinted(color, 0.12));
    if (m_look.border)
        painter.setPen(QPen(m_look.border(palette), 1));
    else
        painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    qreal x = kPaddingX;
    if (!m_look.icon.isNull()) {
        AppIcons::paint(painter, QRectF(x, box.center().y() - 7, 14, 14), m_look.icon, 14, color);
        x += 18;
    }
    PlainTextLayout layout(text(), kPillStyle.withColor(color));
    layout.setWrap(false);
    // The extra pixel is slack, so that a text which exactly fills the hinted width still fits.
    const QSizeF size = layout.layout(width() - x - kPaddingX + 1);
    layout.paint(painter, QPointF(x, box.center().y() - size.height() / 2));
}

// Another language can change the width of the text, so the size hint is renewed along with the
// picture.
void ActivityPill::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

namespace {
ActivityPill::Look windowLook(bool urgent) {
    if (urgent)
        return {[](const AppPalette& p) { return p.error; }, [](const AppPalette& p) { return tinted(p.error, 0.10); },
                {}, {}};
    return {fixed(&secondary), [](const AppPalette& p) { return p.surfaceVariant; }, {}, {}};
}

// Gives only a text colour, from which the pill derives its fill. The default branch takes pending
// and unknown alike, so both are amber.
ActivityPill::Look statusLook(ActivityGrantStatus status) {
    switch (status) {
        case ActivityGrantStatus::granted:
            return {[](const AppPalette& p) { return p.success; }, {}, {}, {}};
        case ActivityGrantStatus::revoked:
            return {fixed(&secondary), {}, {}, {}};
        default:
            return {[](const AppPalette& p) { return p.amber; }, {}, {}, {}};
    }
}
}  // namespace

ActivityWindowChip::ActivityWindowChip(const Activity& activity, QWidget* parent)
    : ActivityPill({}, {}, parent), m_urgent(activityWindowState(activity).urgent) {
    // The window state is read here, at construction, and fixes the text and the look together.
    const ActivityWindowState state = activityWindowState(activity);
    setPill(state.text, windowLook(state.urgent));
}

GrantStatusChip::GrantStatusChip(ActivityGrantStatus status, QWidget* parent)
    : ActivityPill({grantStatusKey(status), {}}, statusLook(status), parent), m_status(status) {}

// The colour roles capture the type by value because the pill keeps calling them long after this
// constructor has returned.
ActivityTypeChip::ActivityTypeChip(ActivityType type, QWidget* parent)
    : ActivityPill({activityTypeLabelKey(type), {}},
                   {[type](const AppPalette& p) { return activityTypeColor(type, p); },
                    [type](const AppPalette& p) { return tinted(activityTypeColor(type, p), 0.12); },
                    {},
                    {}},
                   parent) {}

MilestoneLockedChip::MilestoneLockedChip(QWidget* parent)
    : ActivityPill({QStringLiteral("activity.center.status.locked"), {}},
                   {fixed(&secondary), [](const AppPalette& p) { return p.surface; },
                    [](const AppPalette& p) { return p.brandTint; }, {}},
                   parent) {}

// ---- badge

ActivityTypeBadge::ActivityTypeBadge(ActivityType type, QWidget* parent) : QWidget(parent), m_type(type) {
    setFixedSize(kSize, kSize);
}

void ActivityTypeBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = activityTypeColor(m_type, AppPalette::of(this));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tinted(color, 0.12));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    AppIcons::paint(painter, QRectF(rect()), activityTypeIcon(m_type), 22, color);
}

// ---- invite bar

InviteProgressBar::InviteProgressBar(qint64 inviteCount, QList<InviteMilestone> milestones, ActivityType colourOf,
                                     QWidget* parent)
    : QWidget(parent), m_count(inviteCount), m_milestones(std::move(milestones)), m_type(colourOf) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without milestones there is no scale to draw against: the bar hides, its size hints report
    // no height and paintEvent returns early.
    if (m_milestones.isEmpty()) hide();
}

double InviteProgressBar::fraction() const {
    return inviteProgressFraction(m_count, m_milestones);
}

// Pixels of the track to fill in a widget of the given width. The track lies kInset from both
// edges, so with 100 px between them a fraction of 0.5 fills 50. A widget narrower than the two
// insets gives 0, not a negative width.
double InviteProgressBar::fillWidth(double width) const {
    return fraction() * std::max(0.0, width - 2 * kInset);
}

// Gives the left edge of each disc, in the order of the milestones, which paintEvent relies on
// when it pairs them by index. Counts are scaled to the span: with a maximum of 10 and a span of
// 200, the counts 2, 5 and 10 land at 40, 100 and 200. The division needs a maximum above zero as
// soon as there is a milestone.
QList<double> InviteProgressBar::markerLefts(double width) const {
    QList<double> lefts;
    const double max = static_cast<double>(inviteProgressMax(m_milestones));
    const double span = std::max(0.0, width - 2 * kInset);
    for (const InviteMilestone& milestone : m_milestones)
        lefts.append(std::clamp(static_cast<double>(milestone.count), 0.0, max) / max * span);
    return lefts;
}

QSize InviteProgressBar::sizeHint() const {
    return {200, m_milestones.isEmpty() ? 0 : kHeight};
}

QSize InviteProgressBar::minimumSizeHint() const {
    return {static_cast<int>(2 * kMarker), m_milestones.isEmpty() ? 0 : kHeight};
}

void InviteProgressBar::paintEvent(QPaintEvent*) {
    if (m_milestones.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = AppPalette::of(this);
    const QColor color = activityTypeColor(m_type, palette);
    const qreal w = width();
    const qreal mid = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surfaceVariant);
    // Painted from back to front: the whole track, the filled part over it, then the discs on top
    // of both.
    painter.drawRoundedRect(QRectF(kInset, mid - kTrack / 2, std::max<qreal>(0, w - 2 * kInset), kTrack), 3, 3);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(kInset, mid - kTrack / 2, fillWidth(w), kTrack), 3, 3);
    const QList<double> lefts = markerLefts(w);
    for (int i = 0; i < m_milestones.size(); ++i) {
        const InviteMilestone& milestone = m_milestones.at(i);
        const QRectF disc(lefts.at(i) + 0.5, mid - kMarker / 2 + 0.5, kMarker - 1, kMarker - 1);
        if (inviteMilestoneDone(milestone)) {
            painter.setPen(Qt::NoPen);
            // A done milestone whose grantStatus is 1 takes the success colour; the other done
            // ones keep the colour of the activity type.
            painter.setBrush(milestone.grantStatus == 1 ? palette.success : color);
            painter.drawEllipse(disc);
            AppIcons::paint(painter, disc, ActivityIcons::check, 15, Qt::white);
        } else {
            // A milestone not yet done is an outlined disc that carries its invite count instead
            // of the tick.
            painter.setPen(QPen(palette.brandTint, 1));
            painter.setBrush(palette.surface);
            painter.drawEllipse(disc);
            PlainTextLayout label(QString::number(milestone.count), TextStyle{10, 600, 1.2, palette.textSecondary});
            label.setWrap(false);
            const QSizeF size = label.layout(disc.width());
            label.paint(painter, QPointF(disc.center().x() - label.naturalWidth() / 2,
                                         disc.center().y() - size.height() / 2));
        }
    }
}

// ---- CTA strip

ActivityCtaButton::ActivityCtaButton(ActivityType type, AppIcon icon, const QString& label, QWidget* parent)
    : TappableWidget(parent), m_type(type), m_icon(icon) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_label = new PlainTextView(label, kCtaStyle, this);
    m_label->setMaxLines(2);
    m_label->setColorRole([type](const AppPalette& p) { return activityTypeColor(type, p); });
    // Lets mouse events pass through the label, so a tap on the text reaches the strip itself.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    // Keeps 14 + 18 + 8 = 40 px free on each side for the type icon and the arrow, which
    // paintEvent draws and the layout knows nothing about.
    row->setContentsMargins(kCtaPaddingX + kCtaIcon + 8, kCtaPaddingY, kCtaPaddingX + kCtaIcon + 8, kCtaPaddingY);
    row->addWidget(m_label);
}

QString ActivityCtaButton::label() const {
    return m_label->text();
}

QSize ActivityCtaButton::sizeHint() const {
    return {240, heightForWidth(240)};
}

// Repeats the margins of the constructor's row and must change with them. A width of 240 leaves
// 160 for the label; a label 36 px high then gives 56, while one of 18 gives 38 and is raised to
// the minimum of 40.
int ActivityCtaButton::heightForWidth(int width) const {
    const int inner = std::max(40, width - 2 * (kCtaPaddingX + kCtaIcon + 8));
    return std::max(40, m_label->heightForWidth(inner) + 2 * kCtaPaddingY);
}

QPainterPath ActivityCtaButton::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCtaRadius, kCtaRadius);
    return path;
}

void ActivityCtaButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = activityTypeColor(m_type, AppPalette::of(this));
    painter.setPen(QPen(tinted(color, 0.16), 1));
    painter.setBrush(tinted(color, 0.08));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCtaRadius, kCtaRadius);
    // The ink comes after the background and before the icons, so the tap feedback does not cover
    // them.
    paintInk(painter, tinted(color, 0.12));
    const qreal mid = height() / 2.0;
    AppIcons::paint(painter, QRectF(kCtaPaddingX, mid - kCtaIcon / 2.0, kCtaIcon, kCtaIcon), m_icon, kCtaIcon, color);
    AppIcons::paint(painter, QRectF(width() - kCtaPaddingX - kCtaIcon, mid - kCtaIcon / 2.0, kCtaIcon, kCtaIcon),
                    ActivityIcons::arrowForward, kCtaIcon, color);
}

// ---- card

void queueRebuild(QObject* owner, bool& queued, std::function<void()> rebuild) {
    // Merges requests: the first one posts a rebuild and later ones return until it has run.
    // `queued` is captured by reference, so it must live at least as long as `owner`; Qt drops the
    // posted call if `owner` is destroyed first.
    if (queued) return;
    queued = true;
    // Queued even on the same thread, so the rebuild runs from the event loop and not in the
    // middle of the handler that asked for it.
    QMetaObject::invokeMethod(
        owner,
        [&queued, rebuild = std::move(rebuild)] {
            // Cleared before the rebuild, so that a request made during it queues another pass
            // instead of being lost.
            queued = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

// Created with an empty text that the translation key fills. Without a parent, the caller has to
// put it in a layout that adopts it.
PlainTextView* makeOnetimeNote(QWidget* parent) {
    auto* note = new PlainTextView(QString(), kNoteStyle, parent);
    note->setTranslationKey(QStringLiteral("activity.center.reward.onetimeNote"));
    note->setColorRole([](const AppPalette& p) { return p.amber; });
    return note;
}

ActivityCard::ActivityCard(Activity activity, std::function<void()> onOpen, std::function<void()> beforeCta,
                           QWidget* parent)
    : SectionCard(new QWidget, QMargins(16, 16, 16, 16), parent),
      m_activity(std::move(activity)),
      m_beforeCta(std::move(beforeCta)) {
    setObjectName(QStringLiteral("ActivityCard"));
    setOnTap(std::move(onOpen));
    // `activity` has been moved from by now; everything from here on must read m_activity.
    const ActivityType type = m_activity.type;
    auto* content = child();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    // Top alignment keeps the badge, and the window chip on the other side, level with the first
    // line when the name wraps to two.
    top->addWidget(new ActivityTypeBadge(type), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* name = new PlainTextView(m_activity.name, kNameStyle);
    name->setMaxLines(2);
    name->setColorRole([](const AppPalette& p) { return p.textPrimary; });
    titles->addWidget(name);
    m_meta = new PlainTextView(activityCardMeta(m_activity), kMetaStyle);
    m_meta->setMaxLines(2);
    m_meta->setColorRole(&secondary);
    m_meta->setVisible(!m_meta->text().isEmpty());
    titles->addWidget(m_meta);
    top->addLayout(titles, 1);
    m_window = new ActivityWindowChip(m_activity);
    top->addWidget(m_window, 0, Qt::AlignTop);
    column->addLayout(top);

    // Null means there is nothing to summarise; an empty widget in its place would still cost the
    // column's 12 px spacing.
    if (QWidget* summary = buildSummary()) column->addWidget(summary);

    m_ctaAction = resolveActivityCta(m_activity);
    if (m_ctaAction) {
        m_cta = new ActivityCtaButton(type, m_ctaAction->icon, m_ctaAction->label);
        m_cta->setOnTap([this] { tapCta(); });
        column->addWidget(m_cta);
    }
}

// The closure holds copies of both callbacks and no `this`, so it still works if the card is
// destroyed on the way, for instance when the hook or the navigation takes down the screen the
// card is on.
void ActivityCard::tapCta() {
    if (!m_ctaAction) return;
    std::function<void()> before = m_beforeCta;
    std::function<void()> action = m_ctaAction->action;
    runOncePerFrame([before, action] {
        if (before) before();
        if (action) action();
    });
}

void ActivityCard::showEvent(QShowEvent* event) {
    applyTypeColours();
    SectionCard::showEvent(event);
}

// Border and shadows are stored as finished colours, unlike the pieces that ask the palette while
// painting. They are therefore worked out again at each show, where the palette in force is picked
// up.
void ActivityCard::applyTypeColours() {
    const QColor color = activityTypeColor(m_activity.type, AppPalette::of(this));
    setBorder(Border{tinted(color, 0.22), 1});
    setShadows({BoxShadow{tinted(color, 0.06), QPointF(0, 4), 16, 0}});
}

// Follows the order in which buildSummary added the views. The one-time note is included; the
// invite bar is not a text view and is left out.
QStringList ActivityCard::summaryTexts() const {
    QStringList texts;
    for (const PlainTextView* view : m_summary) texts.append(view->text());
    return texts;
}

// Returns a widget without a parent for the caller to place, or null when the activity has nothing
// to summarise. Its text views are also recorded in m_summary.
QWidget* ActivityCard::buildSummary() {
    const ActivityType type = m_activity.type;
    const ActivityProgress& progress = m_activity.progress;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Captures by reference, so it may only be used within this call.
    auto addLine = [&](const QString& text, const TextStyle& style, PlainTextView::ColorRole role) {
        auto* line = new PlainTextView(text, style);
        line->setMaxLines(4);
        line->setColorRole(std::move(role));
        column->addWidget(line);
        m_summary.append(line);
        return line;
    };
    // Captures the type by value, since the views keep this role after the function has returned.
    auto typeColour = [type](const AppPalette& p) { return activityTypeColor(type, p); };
    switch (type) {
        case ActivityType::rechargeBonus:
            // Leaving a case before anything is added keeps the column empty, which turns into the
            // null result below.
            if (progress.rechargeTiers.isEmpty()) break;
            addLine(appText(QStringLiteral("activity.center.card.recharge"),
                            {{QStringLiteral("v"), formatMoneyWithCurrency(largestRechargeBonus(m_activity))}}),
                    kSummaryStyle, typeColour);
            break;
        case ActivityType::purchaseGift:
        case ActivityType::purchaseCashback: {
            if (!m_activity.rewards) break;
            // The effective reward may be a fallback for the configured one, and the note under
            // the line then tells the user so. A reward of unknown kind gives no summary at all.
            const EffectiveActivityReward effective = effectiveActivityReward(*m_activity.rewards);
            if (effective.reward.kind == ActivityRewardKind::unknown) break;
            addLine(activityRewardText(effective.reward), kSummaryStyle, typeColour);
            if (effective.usesFallback) {
                PlainTextView* note = makeOnetimeNote();
                column->addWidget(note);
                m_summary.append(note);
            }
            break;
        }
        case ActivityType::inviteReward: {
            if (progress.milestones.isEmpty()) break;
            m_bar = new InviteProgressBar(progress.inviteCount, progress.milestones, type);
            column->addWidget(m_bar);
            // When there is no next line, the bar stands alone.
            if (const std::optional<ActivityText> next = inviteNextLine(progress.inviteCount, progress.milestones))
                addLine(next->text(), kMetaStyle, &secondary);
            break;
        }
        case ActivityType::newUserCoupon:
            // Shows the coupon's discount once the progress carries a coupon and a general text
            // until then, so this type does not end up without a summary.
            addLine(progress.coupon ? newUserCouponDiscountText(*progress.coupon)
                                    : appText(QStringLiteral("activity.newUserCoupon.summaryAvailable")),
                    kSummaryStyle, typeColour);
            break;
        case ActivityType::unknown:
            break;
    }
    if (column->count() == 0) {
        // The box has no parent yet, so nothing else would delete it. m_summary holds no pointer
        // into it, because each recorded view was also added to the column.
        delete box;
        return nullptr;
    }
    return box;
}

// ---- grant row

ActivityGrantRow::ActivityGrantRow(ActivityGrant grant, QWidget* parent) : QWidget(parent), m_grant(std::move(grant)) {
    setObjectName(QStringLiteral("ActivityGrantRow"));
    const bool revoked = m_grant.status == ActivityGrantStatus::revoked;
    auto* row = new QHBoxLayout(this);
    // The left margin of 68 px leaves room for the badge that paintEvent draws: 16 px from the
    // edge, 40 px wide, with a 12 px gap before the texts.
    row->setContentsMargins(16 + 40 + 12, 12, 16, 12);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new StruckTextView(QString(), kGrantTitleStyle);
    // Set through the local pointer, whose type is known only in this file. A revoked grant is
    // struck through and also loses the primary text colour.
    title->setStruck(revoked);
    m_title = title;
    m_title->setMaxLines(2);
    m_title->setColorRole([revoked](const AppPalette& p) { return revoked ? p.textSecondary : p.textPrimary; });
    m_subtitle = new PlainTextView(QString(), kGrantTimeStyle);
    m_subtitle->setMaxLines(1);
    m_subtitle->setColorRole(&secondary);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_chip = new GrantStatusChip(m_grant.status);
    row->addWidget(m_chip, 0, Qt::AlignVCenter);
    // Comes last because it writes into both views; a language change runs the same routine again.
    refreshTexts();
}

void ActivityGrantRow::refreshTexts() {
    m_title->setText(activityRewardText(m_grant.reward));
    // A grant without a grant time shows when it was created.
    const QString time = formatDateTimeOrDash(m_grant.grantedAt ? m_grant.grantedAt : m_grant.createdAt);
    const QString name = m_grant.activityName.value_or(QString());
    // A missing or empty activity name leaves the time alone, without a leading separator.
    m_subtitle->setText(name.isEmpty() ? time : name + QStringLiteral(" · ") + time);
}

void ActivityGrantRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = AppPalette::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
    const QRectF badge(16, height() / 2.0 - 20, 40, 40);
    painter.setBrush(palette.brandTint);
    painter.drawEllipse(badge);
    AppIcons::paint(painter, badge, activityRewardIcon(m_grant.reward.kind), 20, palette.brand);
}

void ActivityGrantRow::changeEvent(QEvent* event) {
    // The reward text and the subtitle are finished strings and have to be built again. The status
    // chip is a pill and answers the same event itself.
    if (event->type() == QEvent::LanguageChange) refreshTexts();
    QWidget::changeEvent(event);
}

#include "moc_activity_card.cpp"
