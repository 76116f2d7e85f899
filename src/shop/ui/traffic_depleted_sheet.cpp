/*
 * Builds the sheet of ways out of used-up traffic and runs the flows behind it.
 * showTrafficDepletedSheet takes the current subscription from the home controller and gives a
 * copy to TrafficDepletedSheet, whose constructor asks the static offers methods which
 * SheetOptionTile rows to create. Each row's callback carries its own copy or guarded pointer of
 * what it needs, because the sheet is closed as part of the action. The new-period row goes on to
 * runNewPeriodFlow, which asks in a dialog, sends the request as the dialog's confirm action and
 * then refreshes the subscription.
 */
#include "shop/ui/traffic_depleted_sheet.h"

#include "account/user_controller.h"
#include "account/user_repository.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/key_text.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/plain_text_view.h"
#include "home/home_controller.h"
#include "home/main_shell_interface.h"
#include "shop/renew_current_plan.h"
#include "shop/subscription_facts.h"
#include "shop/ui/shop_icons.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kIconBox = 36;
constexpr int kPaddingX = 4;
constexpr int kPaddingY = 12;
constexpr int kGap = 12;
constexpr int kChevron = 20;
const TextStyle kTitleStyle{14, 700, 1.35, {}};
const TextStyle kDescriptionStyle{12, 400, 1.4, {}};

// The new period's request as the dialog's confirm action: anything but
// "data": true is a failure, so the dialog stays open.
QCoro::Task<> startNewPeriodOrFail() {
    auto* user = ServiceRegistry::instance().find<UserController>();
    // Throws just like a refusal does, so the dialog cannot take an unregistered controller for a
    // success.
    if (!user) throw StateError("UserController is not registered");
    QCoro::Task<bool> starting = user->repository().startNewPeriod();
    if (!co_await starting) throw StateError("newPeriod was not accepted");
}
}  // namespace

SheetOptionTile::SheetOptionTile(AppIcon icon, ColorRole colour, QString title, QString description,
                                 std::function<void()> onTap, bool enabled, std::optional<QString> disabledDescription,
                                 QWidget* parent)
    : TappableWidget(parent),
      m_icon(icon),
      m_colour(std::move(colour)),
      m_title(std::move(title)),
      m_description(std::move(description)),
      m_enabled(enabled),
      m_disabledDescription(std::move(disabledDescription)) {
    // A disabled tile drops its handler altogether, in addition to isTapEnabled() answering false.
    // The enabled state is set here once and has no setter, so a change of state needs a new tile.
    setOnTap(enabled ? std::move(onTap) : std::function<void()>());
    m_titleView = new PlainTextView(m_title, kTitleStyle, this);
    // The role captures the flag by value and receives the palette as an argument, so the faded or
    // full colour is worked out from whichever palette is passed in.
    m_titleView->setColorRole([enabled](const AppPalette& palette) {
        return enabled ? palette.textPrimary : withOpacity(palette.textPrimary, 0.5);
    });
    m_descriptionView = new PlainTextView(shownDescription(), kDescriptionStyle, this);
    m_descriptionView->setColorRole([enabled](const AppPalette& palette) {
        return enabled ? palette.textSecondary : withOpacity(palette.textSecondary, 0.4);
    });
    // The two text views cover much of the tile; without this they would receive the presses
    // themselves and a tap on the text would not start at the tile.
    m_titleView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_descriptionView->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString SheetOptionTile::shownDescription() const {
    if (!m_enabled && m_disabledDescription) return *m_disabledDescription;
    return m_description;
}

// Both must hold: the option's own state and whatever the base class requires.
bool SheetOptionTile::isTapEnabled() const {
    return m_enabled && TappableWidget::isTapEnabled();
}

// The text column is what remains beside the paddings, the icon box, two gaps and the chevron: at
// width 360 it is 360 - 8 - 36 - 24 - 20 = 272. Text heights of 19 and 17 with the 2 between them
// make 38, which exceeds the 36 of the icon box, so the tile is 38 + 24 = 62 high. The least
// height is 60. place() must use the same column width, or the wrapped text will not fit the
// height given here.
int SheetOptionTile::heightForWidth(int width) const {
    const int textWidth = std::max(0, width - 2 * kPaddingX - kIconBox - 2 * kGap - kChevron);
    const int texts = m_titleView->heightForWidth(textWidth) + 2 + m_descriptionView->heightForWidth(textWidth);
    return std::max(kIconBox, texts) + 2 * kPaddingY;
}

QSize SheetOptionTile::sizeHint() const {
    return {360, heightForWidth(360)};
}

void SheetOptionTile::resizeEvent(QResizeEvent* event) {
    TappableWidget::resizeEvent(event);
    place();
}

// Centres the two texts as one block in the actual height. The left edge is 4 + 36 + 12 = 52, and
// the width comes out the same as in heightForWidth(), 272 for a tile 360 wide. A tile too narrow
// for any text gets width 0 instead of a negative one.
void SheetOptionTile::place() {
    const int left = kPaddingX + kIconBox + kGap;
    const int textWidth = std::max(0, width() - left - kGap - kChevron - kPaddingX);
    const int titleHeight = m_titleView->heightForWidth(textWidth);
    const int descriptionHeight = m_descriptionView->heightForWidth(textWidth);
    const int top = (height() - titleHeight - 2 - descriptionHeight) / 2;
    m_titleView->setGeometry(left, top, textWidth, titleHeight);
    m_descriptionView->setGeometry(left, top + titleHeight + 2, textWidth, descriptionHeight);
}

void SheetOptionTile::paintEvent(QPaintEvent* event) {
    TappableWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QColor colour = m_enabled ? m_colour(palette) : withOpacity(palette.textSecondary, 0.4);
    const QRectF box(kPaddingX, (height() - kIconBox) / 2.0, kIconBox, kIconBox);
    painter.setPen(Qt::NoPen);
    // The disabled tint starts from the plain secondary colour, since `colour` has already been
    // faded for the icon.
    painter.setBrush(withOpacity(m_enabled ? colour : palette.textSecondary, 0.10));
    painter.drawRoundedRect(box, 10, 10);
    AppIcons::paint(painter, box, m_icon, 20, colour);
    // The chevron's space stays reserved when it is not drawn, so enabled and disabled rows wrap
    // their texts at the same width.
    if (m_enabled) {
        const QRectF chevron(width() - kPaddingX - kChevron, (height() - kChevron) / 2.0, kChevron, kChevron);
        AppIcons::paint(painter, chevron, ShopIcons::chevronRight, kChevron, palette.textSecondary);
    }
}

// A subscription without a plan counts as renewable here: event id 1 with no plan gives true,
// while event id 1 with a plan whose renew is 0 gives false.
bool TrafficDepletedSheet::offersRenew(const UserSubscription& subscription) {
    return subscription.renewOrderEventId == 1 && (!subscription.plan || subscription.plan->renew == 1);
}

// An absent reset price is read as 0, which is no offer, and so is a subscription without a plan.
bool TrafficDepletedSheet::offersResetPack(const UserSubscription& subscription) {
    return subscription.plan && subscription.plan->resetPrice.value_or(0) > 0;
}

bool TrafficDepletedSheet::offersNewPeriod(const UserSubscription& subscription) {
    return subscription.allowNewPeriod == 1;
}

TrafficDepletedSheet::TrafficDepletedSheet(UserSubscription subscription, HomeController* home, QWidget* parent)
    : QWidget(parent), m_subscription(std::move(subscription)), m_home(home) {
    setObjectName(QStringLiteral("TrafficDepletedSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 16);
    layout->setSpacing(0);
    // The callbacks hold the sheet and the home controller through QPointer, which turns null when
    // the object is destroyed, so each use is preceded by a check.
    QPointer<TrafficDepletedSheet> self(this);
    // Captured by value below: the rows act on the subscription as it was when the sheet was
    // built, even if the current one changes meanwhile.
    const UserSubscription held = m_subscription;
    const QPointer<HomeController> owner = m_home;
    const bool renew = offersRenew(held);
    const bool reset = offersResetPack(held);
    const bool newPeriod = offersNewPeriod(held);
    // The fallback row appears just when none of the three offers holds, so the sheet has at least
    // one row.
    if (!renew && !reset && !newPeriod) {
        m_rows.append(new SheetOptionTile(
            ShopIcons::shoppingCart, [](const AppPalette& palette) { return palette.brand; },
            text("home.sub.depleted.buyNew.title"), text("home.sub.depleted.buyNew.desc"),
            [self] {
                if (self) self->close();
                if (auto* shell = ServiceRegistry::instance().find<MainShellInterface>())
                    shell->switchTab(MainShellInterface::kPlansTab);
            },
            true, std::nullopt, this));
    }
    // The order of these blocks is the order on screen: renew, reset pack, new period.
    if (renew) {
        m_rows.append(new SheetOptionTile(
            ShopIcons::autorenew, [](const AppPalette& palette) { return palette.brand; },
            text("home.sub.depleted.renew.title"), text("home.sub.depleted.renew.desc"),
            [self, held, owner] {
                if (!self) return;
                RenewPlanOptions options;
                options.subscription = held;
                // Closing is handed to renewCurrentPlan as its `before` step rather than done at
                // once as in the other rows.
                options.before = [self] {
                    if (self) self->close();
                };
                // The home controller the sheet was opened with comes first; the registered
                // UserController stands in once it is gone. With neither, the tap does nothing and
                // the sheet stays open.
                if (owner) {
                    renewCurrentPlan(owner->user(), std::move(options));
                } else if (auto* user = ServiceRegistry::instance().find<UserController>()) {
                    renewCurrentPlan(*user, std::move(options));
                }
            },
            true, std::nullopt, this));
    }
    if (reset) {
        m_rows.append(new SheetOptionTile(
            AppIcons::refresh, [](const AppPalette& palette) { return palette.amber; },
            text("home.sub.depleted.resetPack.title"), text("home.sub.depleted.resetPack.desc"),
            [self, held] {
                if (self) self->close();
                resetTrafficOfCurrentPlan(held);
            },
            true, std::nullopt, this));
    }
    // Two separate questions: offersNewPeriod decides whether the row exists, canStartNewPeriod
    // whether it can be tapped. Both are answered once, so a row that runs out of time while the
    // sheet is open keeps its state.
    if (newPeriod) {
        m_rows.append(new SheetOptionTile(
            ShopIcons::skipNext, [](const AppPalette& palette) { return palette.textSecondary; },
            text("home.sub.depleted.newPeriod.title"), text("home.sub.depleted.newPeriod.desc"),
            [self, owner] {
                if (self) self->close();
                // The flow is started detached and gets the guarded home pointer, not the sheet,
                // because its dialog outlasts the sheet closed just before.
                fireAndForget(runNewPeriodFlow(owner));
            },
            canStartNewPeriod(held), text("home.sub.depleted.newPeriod.notEnoughTime"), this));
    }
    for (SheetOptionTile* row : m_rows) layout->addWidget(row);
}

// Hides QWidget::close(), so that self->close() in the callbacks goes through the sheet helper
// instead of closing this inner widget alone.
void TrafficDepletedSheet::close() {
    closeAppSheet(this, QVariant());
}

void TrafficDepletedSheet::paintEvent(QPaintEvent*) {
    // Thin dividers in the brand tint between rows.
    if (m_rows.size() < 2) return;
    QPainter painter(this);
    const QColor tint = withOpacity(AppPalette::of(this).brand, 0.14);
    for (int i = 1; i < m_rows.size(); ++i) {
        const QRect row = m_rows[i]->geometry();
        painter.fillRect(QRect(row.left() + 52, row.top(), row.width() - 52, 1), tint);
    }
}

// Without a home controller or a subscription it finishes at once and shows nothing. The sheet's
// result is not used; close() passes an empty QVariant.
QCoro::Task<> showTrafficDepletedSheet() {
    auto* home = ServiceRegistry::instance().find<HomeController>();
    if (!home) co_return;
    const std::optional<UserSubscription> subscription = home->user().subscription();
    if (!subscription) co_return;
    QCoro::Task<std::optional<QVariant>> sheet =
        showAppSheet<QVariant>(new TrafficDepletedSheet(*subscription, home), text("home.sub.depleted.sheet.title"));
    co_await sheet;
}

// Takes a QPointer because the home controller may be destroyed while the dialog is open; it is
// looked at again only after the answer.
QCoro::Task<> runNewPeriodFlow(QPointer<HomeController> home) {
    AppDialogOptions options;
    options.message = text("home.sub.depleted.newPeriod.confirm.body");
    options.confirmLabel = text("home.sub.depleted.newPeriod.confirm.ok");
    options.confirmAction = [] { return startNewPeriodOrFail(); };
    QCoro::Task<bool> asking = showAppDialog(text("home.sub.depleted.newPeriod.confirm.title"), std::move(options));
    // False ends the flow with no toast and no refresh. The request itself has already run inside
    // the dialog by the time true arrives, so nothing below sends it again.
    if (!co_await asking) co_return;
    AppToast::success(text("home.sub.depleted.newPeriod.success"));
    // The success toast does not depend on this lookup; without any controller just the refresh is
    // skipped.
    UserController* user = home ? &home->user() : ServiceRegistry::instance().find<UserController>();
    if (!user) co_return;
    QCoro::Task<> refreshing = refreshSubscriptionIfCurrent(*user);
    co_await refreshing;
}

#include "moc_traffic_depleted_sheet.cpp"
