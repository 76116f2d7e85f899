/*
 * Stacks the header, the body and a veil over the body, and follows the account's loading state.
 * Signals of the user controller lead to rebuild, which switches the body's input off or on and
 * starts the dim animation; its values reach the veil as a content opacity. Geometry flows from
 * resizeEvent to the body, the refresh view and the veil, and placeContent then sizes what the
 * scroll view holds. A pull goes through refreshHome to the home controller.
 */
#include "home/ui/home_page.h"

#include "account/user_controller.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_logo.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/background_surface.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/paint/app_animation.h"
#include "home/account_first_load.h"
#include "home/home_controller.h"
#include "home/ui/background_veil.h"
#include "home/ui/desktop_layout.h"
#include "home/ui/home_entries_bar.h"
#include "home/ui/new_user_coupon_banner_factory.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int kSidePadding = 16;
constexpr int kBottomPadding = 12;

// The pull action: the home controller's full refresh, not silent. It
// answers false on failure after its own toast, so the cooldown holds.
QCoro::Task<> refreshHome(QPointer<HomeController> home) {
    // The pointer is weak, so a pull after the controller is gone ends at once.
    if (!home) co_return;
    QCoro::Task<bool> refreshing = home->refresh(false);
    co_await refreshing;
}
}  // namespace

HomePage::HomePage(HomeController& home, QWidget* parent)
    : QWidget(parent),
      m_home(&home),
      m_logo(new AppLogo(kLogoSize, false, false, this)),
      m_entries(new HomeEntriesBar(home, this)),
      m_body(new QWidget(this)),
      m_dim(new AppAnimation(kDimDuration, easeOutCubicCurve(), this)) {
    BackgroundSurface::install(this);
    setObjectName(QStringLiteral("HomePage"));
    m_logo->setFixedSize(kLogoSize, kLogoSize);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area leaves the content's size alone; placeContent sets it by hand.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_column = new QWidget;
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both the maker and its banner may be null; the layout then has the column to itself. The 8
    // below is passed to the banner, as the column's own spacing is 0.
    if (auto* coupons = ServiceRegistry::instance().find<NewUserCouponBannerFactory>()) {
        m_coupon = coupons->createNewUserCouponBanner(m_column, QMargins(0, 0, 0, 8));
        if (m_coupon) column->addWidget(m_coupon);
    }
    m_layout = new DesktopLayout(home, m_column);
    column->addWidget(m_layout, 1);
    m_centred = new CenteredMaxWidth(m_column, kMaxContentWidth, m_content, 0);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_scroll->setWidget(m_content);
    m_scroll->viewport()->installEventFilter(this);
    m_refresh = new CooldownRefreshView(
        m_scroll, [owner = QPointer<HomeController>(&home)] { return refreshHome(owner); }, m_body);
    m_refresh->setCooldown(kRefreshCooldown);
    // Made after the body, so it stacks above it as a later sibling.
    m_veil = new BackgroundVeil(this);
    // Dim 0 gives opacity 1, dim 0.5 gives 1 - 0.5 × 0.6 = 0.7, dim 1 gives 0.4.
    connect(m_dim, &AppAnimation::valueChanged, this,
            [this](double dim) { m_veil->setContentOpacity(1 - dim * (1 - kFirstLoadOpacity)); });

    const UserController& user = home.user();
    connect(&user, &UserController::loadingChanged, this, &HomePage::rebuild);
    connect(&user, &UserController::subscriptionChanged, this, &HomePage::rebuild);
    connect(&user, &UserController::userInfoChanged, this, &HomePage::rebuild);
    // Sets the starting state, since the signals only tell of later changes; it needs the veil and
    // the animation made above.
    rebuild();
}

double HomePage::bodyOpacity() const {
    return m_veil->contentOpacity();
}

bool HomePage::bodyAcceptsInput() const {
    return m_body->isEnabled();
}

void HomePage::rebuild() {
    // With the controller gone this counts as loaded, so the body is not left disabled.
    const bool firstLoad = m_home && isAccountFirstLoad(*m_home);
    // No tap, pull, wheel or key reaches the body meanwhile.
    m_body->setEnabled(!firstLoad);
    m_veil->setBlocksInput(firstLoad);
    m_dim->animateTo(firstLoad ? 1 : 0);
}

void HomePage::resizeEvent(QResizeEvent*) {
    const int headerTop = 0;
    // In a wide window the header moves in with the centred column below it.
    const int inset = CenteredMaxWidth::centringInset(width() - 2 * kSidePadding, kMaxContentWidth, 0);
    m_logo->move(kSidePadding + inset, headerTop + (kHeaderHeight - kLogoSize) / 2);
    m_entries->move(width() - kSidePadding - inset - m_entries->width(),
                    headerTop + (kHeaderHeight - m_entries->height()) / 2);
    const QRect body(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
    m_body->setGeometry(body);
    // The refresh view is placed in the body's own coordinates, the veil in the page's, where the
    // body starts at 60.
    m_refresh->setGeometry(m_body->rect());
    m_veil->setGeometry(body);
    placeContent();
}

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    // The content follows the viewport's own resize as well, since that can come at another time
    // than the page's.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) placeContent();
    return QWidget::eventFilter(watched, event);
}

void HomePage::placeContent() {
    // The single child is exactly the body's height; the pull view takes
    // the drag itself.
    const QSize view = m_scroll->viewport()->size();
    m_content->resize(view);
    // The lower bound keeps the size from going negative in a window narrower than the two
    // paddings of 16.
    m_centred->setGeometry(kSidePadding, 0, std::max(0, view.width() - 2 * kSidePadding),
                           std::max(0, view.height() - kBottomPadding));
}

void HomePage::paintEvent(QPaintEvent*) {
    BackgroundSurface::paint(this);
}

#include "moc_home_page.cpp"
