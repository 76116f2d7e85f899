/*
 * Builds the activity sheet: a fixed header over a scrolling body with the check-in card, the
 * invite card and a short list of activities. ActivitySheet looks the services up in the registry
 * and hands them to its cards, which accept null and then show their default or hidden state. From
 * there the services' change signals drive refreshState and rebuild, so the widgets keep no state
 * of their own that a user can edit. Taps that navigate go through closeSheetAndOpen, while a
 * check-in runs as a coroutine that must outlive the card without touching it.
 */
#include "referral/ui/activity_sheet.h"

#include "account/user_controller.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/paint/progress_ring.h"
#include "home/open_named_route.h"
#include "referral/activity_service.h"
#include "referral/activity_ui_hooks.h"
#include "referral/checkin_service.h"
#include "referral/ui/activity_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {
const TextStyle kTitleStyle{15, 600, 1.35, {}};
const TextStyle kSubtitleStyle{12, 400, 1.4, {}};
const TextStyle kChipStyle{12, 500, 1.3, {}};
const TextStyle kHeaderStyle{17, 600, 1.35, {}};
const TextStyle kSectionStyle{14, 600, 1.4, {}};
const TextStyle kSheetLinkStyle{13, 500, 1.4, {}};
// Shared by the painted background and tapShape, so the tap area follows the visible corners.
constexpr qreal kCardRadius = 16;
constexpr int kIconDisc = 40;

// Takes the colour by value, so the palette entry stays as it is. The alpha is replaced, not
// multiplied by the one the colour had.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

// The trailing chevron.
class Chevron : public QWidget {
public:
    explicit Chevron(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        AppIcons::paint(painter, QRectF(rect()), ActivityIcons::chevronRight, 20, AppPalette::of(this).textSecondary);
    }
};

// An icon in the brand colour.
class BrandIcon : public QWidget {
public:
    explicit BrandIcon(AppIcon icon, QWidget* parent = nullptr) : QWidget(parent), m_icon(icon) {
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        AppIcons::paint(painter, QRectF(rect()), m_icon, 24, AppPalette::of(this).brand);
    }

private:
    AppIcon m_icon;
};

// A small brand spinner.
QWidget* smallSpinner() {
    // Made without a parent; setTrailing's addWidget hands it to the card.
    auto* ring = new ProgressRing(18, 2);
    ring->followBrandColor();
    return ring;
}

// A text link with a trailing chevron in the brand colour.
class ViewAllLink : public TappableWidget {
public:
    explicit ViewAllLink(QWidget* parent = nullptr) : TappableWidget(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Room for the text plus 26 px: a text 50.2 wide gives 51 + 8 + 18 = 77. paintEvent then
    // starts the text at x 4, lets it use 77 - 20 = 57 and puts the 18 px chevron at x 57, so
    // these numbers must change together.
    QSize sizeHint() const override {
        PlainTextLayout layout(appText(QStringLiteral("activity.center.sheet.viewAll")), kSheetLinkStyle);
        layout.setWrap(false);
        return {static_cast<int>(std::ceil(layout.naturalWidth())) + 8 + 18, 28};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor brand = AppPalette::of(this).brand;
        PlainTextLayout layout(appText(QStringLiteral("activity.center.sheet.viewAll")),
                               kSheetLinkStyle.withColor(brand));
        layout.setWrap(false);
        const QSizeF size = layout.layout(width() - 20);
        layout.paint(painter, QPointF(4, height() / 2.0 - size.height() / 2));
        AppIcons::paint(painter, QRectF(width() - 20, height() / 2.0 - 9, 18, 18), ActivityIcons::chevronRight, 18,
                        brand);
    }
    void changeEvent(QEvent* event) override {
        // The width comes from the translated text and the size policy is fixed, so the layout has
        // to ask for the hint again.
        if (event->type() == QEvent::LanguageChange) updateGeometry();
        TappableWidget::changeEvent(event);
    }
};
}  // namespace

// The close comes first, so the new route is pushed with the sheet already told to go; `inside` is
// not used after that. With a null `inside` only the navigation happens, and a route that gives no
// task starts nothing. The push is not awaited.
void closeSheetAndOpen(QWidget* inside, const QString& route) {
    if (inside) ModalLayer::closeEnclosing(inside);
    if (auto pushed = openNamedRoute(route)) fireAndForget(std::move(*pushed));
}

// ---- status chip

CheckinStatusChip::CheckinStatusChip(QString key, QWidget* parent) : QWidget(parent), m_key(std::move(key)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CheckinStatusChip::sizeHint() const {
    PlainTextLayout layout(appText(m_key), kChipStyle);
    layout.setWrap(false);
    // From the left: 10 of padding, the 14 px icon, a gap of 4, the text, 10 of padding. The first
    // three make the x of 28 used in paintEvent. A text 40.3 wide gives 41 + 38 = 79, and painting
    // then allows it 79 - 36 = 43, so it fits with a little to spare.
    return {static_cast<int>(std::ceil(layout.naturalWidth())) + 10 + 14 + 4 + 10, 24};
}

void CheckinStatusChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = AppPalette::of(this);
    // Half a pixel in on each side keeps the 1 px border inside the widget and on whole pixels:
    // for a height of 24 the outline runs from 0.5 to 23.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.brandTint, 1));
    painter.setBrush(palette.surfaceVariant);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    AppIcons::paint(painter, QRectF(10, box.center().y() - 7, 14, 14), ActivityIcons::check, 14, palette.textSecondary);
    PlainTextLayout layout(appText(m_key), kChipStyle.withColor(palette.textSecondary));
    layout.setWrap(false);
    const QSizeF size = layout.layout(width() - 28 - 8);
    layout.paint(painter, QPointF(28, box.center().y() - size.height() / 2));
}

// ---- entry card

ActivityEntryCard::ActivityEntryCard(AppIcon icon, ColorRole colour, const QString& titleKey, QWidget* parent)
    : TappableWidget(parent), m_icon(icon), m_colour(std::move(colour)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_row = new QHBoxLayout(this);
    // The icon disc is painted, not laid out, so the left margin keeps its place free: 16 + 40 +
    // 12 = 68. paintEvent draws the disc at the same x of 16.
    m_row->setContentsMargins(16 + kIconDisc + 12, 14, 16, 14);
    m_row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new PlainTextView(QString(), kTitleStyle);
    m_title->setTranslationKey(titleKey);
    m_subtitle = new PlainTextView(QString(), kSubtitleStyle);
    m_subtitle->setColorRole([](const AppPalette& p) { return p.textSecondary; });
    // Presses on the texts must reach the card itself, which is the tappable widget.
    for (PlainTextView* view : {m_title, m_subtitle}) view->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    m_row->addLayout(texts, 1);
    // Comes last because it sets the title's colour and so needs m_title.
    setEnabledCard(true);
}

void ActivityEntryCard::setSubtitleKey(const QString& key) {
    m_subtitleKey = key;
    m_subtitle->setTranslationKey(key);
}

// m_enabled is stored before refreshTapState, because isTapEnabled reads it. The title's role
// captures the flag by value, so each call has to install a new role.
void ActivityEntryCard::setEnabledCard(bool enabled) {
    m_enabled = enabled;
    m_title->setColorRole([enabled](const AppPalette& p) { return enabled ? p.textPrimary : p.textSecondary; });
    refreshTapState();
    update();
}

void ActivityEntryCard::setTrailing(QWidget* trailing) {
    // Deleted later, not at once, so an event still running in the old element can finish. Passing
    // null just removes the current element.
    if (m_trailing) m_trailing->deleteLater();
    m_trailing = trailing;
    if (m_trailing) {
        // Like the texts, the trailing element lets presses through, so a tap on a chip or chevron
        // counts as a tap on the card.
        m_trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    }
}

// Both are needed: an enabled card without an action does not react, nor does a disabled one that
// has an action.
bool ActivityEntryCard::isTapEnabled() const {
    return m_enabled && hasTapAction();
}

QPainterPath ActivityEntryCard::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    return path;
}

void ActivityEntryCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette& palette = AppPalette::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    // Painted after the background and before the disc, so the tap effect lies under the icon.
    paintInk(painter, palette.textPrimary);
    // An empty role falls back to the brand colour.
    const QColor colour = m_colour ? m_colour(palette) : palette.brand;
    // Centred on the card's height: on a card 68 high the disc covers y 14 to 54 and x 16 to 56.
    const QRectF disc(16, height() / 2.0 - kIconDisc / 2.0, kIconDisc, kIconDisc);
    painter.setBrush(withAlpha(colour, m_enabled ? 0.14 : 0.08));
    painter.drawEllipse(disc);
    AppIcons::paint(painter, disc, m_icon, 22, m_enabled ? colour : withAlpha(colour, 0.5));
}

// ---- check-in

CheckinCard::CheckinCard(CheckinService* service, UserController* user, QWidget* parent)
    : ActivityEntryCard(
          ActivityIcons::giftCard, [](const AppPalette& p) { return p.brand; },
          QStringLiteral("activity.checkin.title"), parent),
      m_service(service),
      m_user(user) {
    setObjectName(QStringLiteral("CheckinCard"));
    setOnTap([this] { fireAndForget(checkIn()); });
    if (m_service) {
        connect(m_service, &CheckinService::statusChanged, this, [this] { refreshState(); });
        connect(m_service, &CheckinService::loadingChanged, this, [this] { refreshState(); });
        connect(m_service, &CheckinService::loadedChanged, this, [this] { refreshState(); });
        connect(m_service, &CheckinService::checkingInChanged, this, [this] { refreshState(); });
    }
    if (m_user) {
        connect(m_user, &UserController::subscriptionChanged, this, [this] { refreshState(); });
        connect(m_user, &UserController::userInfoChanged, this, [this] { refreshState(); });
    }
    // Shows the state the services are already in; the signals only report later changes.
    refreshState();
}

// Works the whole state out again from the current values, so it does not matter which signal came
// or in what order. Without a service it passes a default status and false flags.
void CheckinCard::refreshState() {
    const bool loading = m_service ? m_service->loading() : false;
    const bool loaded = m_service ? m_service->loaded() : false;
    m_state = checkinCardState(loading, loaded, m_service ? m_service->status() : CheckinStatus{},
                               hasActivePlan(m_user), m_service && m_service->checkingIn());
    setSubtitleKey(m_state.subtitleKey);
    setEnabledCard(m_state.enabled);
    // The trailing element is replaced only when its kind changes; otherwise each signal would
    // make a new spinner and start its animation over. m_shownTrailing is empty at first, so the
    // first call gets past this check and fills the slot.
    if (m_shownTrailing == m_state.trailing) return;
    m_shownTrailing = m_state.trailing;
    using Trailing = CheckinCardState::Trailing;
    switch (m_state.trailing) {
        case Trailing::spinner:
            setTrailing(smallSpinner());
            break;
        case Trailing::doneChip:
            setTrailing(new CheckinStatusChip(QStringLiteral("activity.checkin.doneChip")));
            break;
        case Trailing::disabledChip:
            setTrailing(new CheckinStatusChip(QStringLiteral("activity.checkin.disabledChip")));
            break;
        case Trailing::needPlanChip:
            setTrailing(new CheckinStatusChip(QStringLiteral("activity.checkin.needPlanChip")));
            break;
        case Trailing::chevron:
            setTrailing(new Chevron);
            break;
    }
}

// Hands over to a static coroutine, so that the suspended code holds guarded pointers and not a
// bare `this`.
QCoro::Task<> CheckinCard::checkIn() {
    return runCheckIn(QPointer<CheckinCard>(this), m_service);
}

QCoro::Task<> CheckinCard::runCheckIn(QPointer<CheckinCard> self, QPointer<CheckinService> service) {
    // checkIn is public and can be called without a tap, so the enabled state is checked here as
    // well as in isTapEnabled.
    if (!self || !service || !self->m_state.enabled) co_return;
    // The named task lives in the coroutine's frame until the wait is over.
    QCoro::Task<std::optional<CheckinResult>> checking = service->checkIn();
    const std::optional<CheckinResult> result = co_await checking;
    // A result after the sheet closed shows nothing.
    if (!result || !self || !self->isVisible()) co_return;
    // The texts are looked up after the wait, so they are in the language in use when the dialog
    // opens. Neither the card nor the service is used from here on, so both may go while the
    // dialog is showing.
    ActivityUi::RewardDialogContent content{appText(QStringLiteral("activity.checkin.rewardTitle")),
                                            appText(QStringLiteral("activity.checkin.rewardSubtitle")),
                                            checkinRewardLabels(*result),
                                            appText(QStringLiteral("activity.checkin.rewardNone"))};
    QCoro::Task<> showing = ActivityUi::showRewardDialog(std::move(content));
    co_await showing;
}

// ---- invite

InviteActivityCard::InviteActivityCard(QWidget* parent)
    : ActivityEntryCard(
          ActivityIcons::groupAdd, [](const AppPalette& p) { return p.accent; },
          QStringLiteral("activity.invite.title"), parent) {
    setObjectName(QStringLiteral("InviteActivityCard"));
    setSubtitleKey(QStringLiteral("activity.invite.subtitle"));
    setTrailing(new Chevron);
    setOnTap([this] { closeSheetAndOpen(this, QStringLiteral("/invite")); });
}

// ---- section

ActivitySheetSection::ActivitySheetSection(ActivityService* service, QWidget* parent)
    : QWidget(parent), m_service(service) {
    setObjectName(QStringLiteral("ActivitySheetSection"));
    m_column = new QVBoxLayout(this);
    // The top gap belongs to the section, so it disappears with it when the section is hidden.
    m_column->setContentsMargins(0, 8, 0, 0);
    m_column->setSpacing(12);
    if (m_service) {
        connect(m_service, &ActivityService::activitiesChanged, this, [this] { rebuild(); });
        connect(m_service, &ActivityService::currentNewUserCouponChanged, this, [this] { rebuild(); });
    }
    rebuild();
}

// Counts the cards of the latest rebuild, so at most kShown.
int ActivitySheetSection::cardCount() const {
    return static_cast<int>(m_cards.size());
}

void ActivitySheetSection::changeEvent(QEvent* event) {
    // The service signals rebuild at once; a language change goes through queueRebuild, with
    // m_rebuildQueued as its flag, so the children are not replaced in the middle of the event.
    if (event->type() == QEvent::LanguageChange) queueRebuild(this, m_rebuildQueued, [this] { rebuild(); });
    QWidget::changeEvent(event);
}

void ActivitySheetSection::rebuild() {
    // The old content goes later: a tap of its own may be what changed the service.
    if (m_content) {
        // A hidden widget takes no room in the layout, so the old content does not push the new
        // one down while it waits to be deleted.
        m_content->hide();
        m_content->deleteLater();
    }
    m_cards.clear();
    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_column->addWidget(m_content);
    // The old link goes with the old content, so the pointer must not outlive it. It stays null
    // when there is nothing to show.
    m_viewAll = nullptr;
    const QList<Activity> visible = m_service ? m_service->visibleActivities() : QList<Activity>{};
    // With no visible activity the whole section is hidden and the body closes up. The empty
    // m_content stays in place, and the next rebuild disposes of it like any other.
    setVisible(!visible.isEmpty());
    if (visible.isEmpty()) return;
    auto* heading = new QHBoxLayout;
    auto* title = new PlainTextView(QString(), kSectionStyle);
    title->setTranslationKey(QStringLiteral("activity.center.sheet.section"));
    title->setColorRole([](const AppPalette& p) { return p.textPrimary; });
    heading->addWidget(title, 1, Qt::AlignVCenter);
    m_viewAll = new ViewAllLink;
    m_viewAll->setOnTap([this] { closeSheetAndOpen(this, QStringLiteral("/activity-center")); });
    heading->addWidget(m_viewAll, 0, Qt::AlignVCenter);
    column->addLayout(heading);
    // Five visible activities give three cards, two give two. The explicit int is needed because
    // size() has a wider type than kShown.
    for (int i = 0; i < std::min<int>(kShown, visible.size()); ++i) {
        // The card's callbacks may run after the section is gone. The first then passes null,
        // which skips the close but still opens the route; the second does nothing.
        QPointer<ActivitySheetSection> self(this);
        auto* card = new ActivityCard(
            visible.at(i), [self] { closeSheetAndOpen(self, QStringLiteral("/activity-center")); },
            [self] {
                if (self) ModalLayer::closeEnclosing(self);
            });
        m_cards.append(card);
        column->addWidget(card);
    }
}

// ---- header and sheet

ActivitySheetHeader::ActivitySheetHeader(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 16, 12, 8);
    row->setSpacing(10);
    row->addWidget(new BrandIcon(ActivityIcons::localActivity), 0, Qt::AlignVCenter);
    auto* title = new PlainTextView(QString(), kHeaderStyle);
    title->setTranslationKey(QStringLiteral("activity.title"));
    title->setColorRole([](const AppPalette& p) { return p.textPrimary; });
    row->addWidget(title, 1, Qt::AlignVCenter);
    // Finds the sheet to close from the button's own place in the widget tree, so the header needs
    // no pointer to the sheet.
    m_close = new IconBadgeButton(
        AppIcons::close, [this] { ModalLayer::closeEnclosing(this); },
        [] { return appText(QStringLiteral("common.close")); });
    row->addWidget(m_close, 0, Qt::AlignVCenter);
}

ActivitySheet::ActivitySheet(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ActivitySheet"));
    ServiceRegistry& registry = ServiceRegistry::instance();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new ActivitySheetHeader;
    column->addWidget(m_header);
    // Only the body goes into the scroll area, so the header and its close button stay in view.
    auto* scroll = new AppScrollArea;
    m_body = new QWidget;
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(16, 8, 16, 24);
    body->setSpacing(12);
    m_checkin = new CheckinCard(registry.find<CheckinService>(), registry.find<UserController>());
    m_invite = new InviteActivityCard;
    m_section = new ActivitySheetSection(registry.find<ActivityService>());
    body->addWidget(m_checkin);
    body->addWidget(m_invite);
    body->addWidget(m_section);
    // Takes up spare height, so the cards stay together at the top when the viewport is taller
    // than they are.
    body->addStretch(1);
    scroll->setWidget(m_body);
    column->addWidget(scroll, 1);
}

QSize ActivitySheet::sizeHint() const {
    return {480, heightForWidth(480)};
}

// Adds the header's height to the larger of two body heights: the one the layout needs at this
// width and the plain size hint. With a header of 60, a layout height of 300 and a hint of 320 the
// result is 380. The body's margins are already in both.
int ActivitySheet::heightForWidth(int width) const {
    const int body =
        m_body->layout()->hasHeightForWidth() ? m_body->layout()->heightForWidth(width) : m_body->sizeHint().height();
    return m_header->sizeHint().height() + std::max(body, m_body->sizeHint().height());
}

void ActivitySheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).background);
    QPainterPath path;
    // The shape reaches 20 px below the widget, so its lower rounding is cut off and only the top
    // corners look round. On a sheet 600 high the lower curves start at y 600, just outside.
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 20, 20);
    painter.drawPath(path);
}

// Without a parent the caller owns the sheet.
QWidget* ActivitySheetMaker::createActivityCentrePanel(QWidget* parent) {
    auto* sheet = new ActivitySheet;
    if (parent) sheet->setParent(parent);
    return sheet;
}

#include "moc_activity_sheet.cpp"
