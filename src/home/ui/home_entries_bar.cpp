/*
 * Lays the header's entry buttons out in a row and dims and disables that row during the account's
 * first load. The user controller's signals lead to rebuild, which switches input at once and
 * starts the dim animation; the animation drives a veil lying over the row. The bar paints only
 * its own rounded background, beneath both.
 */
#include "home/ui/home_entries_bar.h"

#include "account/user_controller.h"
#include "core/async.h"
#include "core/in_flight_guard.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"
#include "home/account_first_load.h"
#include "home/home_controller.h"
#include "home/ui/background_veil.h"
#include "home/ui/home_entry_actions.h"
#include "home/ui/home_entry_button.h"
#include "home/ui/home_icons.h"
#include "home/ui/home_refresh_button.h"
#include "home/ui/notifications_entry.h"
#include "home/ui/support_entry.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
constexpr int kPadding = 4;
}

EntryDivider::EntryDivider(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EntryDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppPalette palette = AppPalette::of(this);
    // At width 9 the line runs from x = 4 to 5, exactly one logical pixel in the middle.
    painter.fillRect(QRectF(width() / 2.0 - 0.5, 0, 1, height()), withOpacity(palette.textSecondary, 0.25));
}

HomeEntriesBar::HomeEntriesBar(HomeController& home, QWidget* parent)
    : QWidget(parent),
      m_home(&home),
      m_row(new QWidget(this)),
      m_dim(new AppAnimation(kDimDuration, easeOutCubicCurve(), this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_support = new SupportEntry(m_row);
    m_notifications = new NotificationsEntry(m_row);
    m_tv = new HomeEntryButton(
        HomeIcons::tv, QStringLiteral("tv_push.title"), [] { runOncePerFrame([] { openTvPush(); }); }, {}, m_row);
    m_activity = new HomeEntryButton(
        HomeIcons::confirmationNumber, QStringLiteral("home.entries.activity"),
        [] { runOncePerFrame([] { fireAndForget(openActivityCentre()); }); }, QString::fromLatin1(kActivityKey), m_row);
    m_refresh = new HomeRefreshButton(home, m_row);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(kPadding, 0, kPadding, 0);
    row->setSpacing(0);
    const QList<QWidget*> entries{m_support, m_notifications, m_tv, m_activity, m_refresh};
    // A divider goes before every entry but the first, so five entries get four dividers.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0) row->addWidget(new EntryDivider(m_row), 0, Qt::AlignVCenter);
        row->addWidget(entries[i], 0, Qt::AlignVCenter);
    }
    // Made after the row, so it lies above it. It is not set to block input: that is done by
    // disabling the row.
    m_veil = new BackgroundVeil(this);
    // The animation runs from 0 (clear) to 1 (fully dimmed). Halfway, the opacity is 1 - 0.5 * 0.7
    // = 0.65; at 1 it is 0.3.
    connect(m_dim, &AppAnimation::valueChanged, this,
            [this](double dim) { m_veil->setContentOpacity(1 - dim * (1 - kFirstLoadOpacity)); });
    const UserController& user = home.user();
    // Any of these three changes can begin or end the first load, so each of them evaluates it
    // again.
    connect(&user, &UserController::loadingChanged, this, &HomeEntriesBar::rebuild);
    connect(&user, &UserController::subscriptionChanged, this, &HomeEntriesBar::rebuild);
    connect(&user, &UserController::userInfoChanged, this, &HomeEntriesBar::rebuild);
    // The width comes from the row's hint, so the size can be fixed only after all entries are in
    // the row.
    setFixedSize(sizeHint());
    // Sets the state for a load that was already running, or already done, before the signals were
    // connected.
    rebuild();
}

QSize HomeEntriesBar::sizeHint() const {
    return QSize(m_row->sizeHint().width(), kHeight);
}

double HomeEntriesBar::opacity() const {
    return m_veil->contentOpacity();
}

bool HomeEntriesBar::acceptsInput() const {
    // Also false while an ancestor is disabled, since Qt passes that state down.
    return m_row->isEnabled();
}

void HomeEntriesBar::rebuild() {
    const bool firstLoad = m_home && isAccountFirstLoad(*m_home);
    // Disabling the row disables every entry in it, without touching them one by one.
    m_row->setEnabled(!firstLoad);
    m_dim->animateTo(firstLoad ? 1 : 0);
}

void HomeEntriesBar::resizeEvent(QResizeEvent*) {
    // The bar has no layout of its own, so the row and the veil are both fitted to it here.
    m_row->setGeometry(rect());
    m_veil->setGeometry(rect());
}

void HomeEntriesBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // The half-pixel inset keeps the 1-wide border inside the widget and on whole pixels. At 44
    // high the box is 43 and the radius 21.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    painter.setPen(QPen(withOpacity(palette.textSecondary, 0.12), 1));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(box, radius, radius);
}

#include "moc_home_entries_bar.cpp"
