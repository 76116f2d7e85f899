/*
 * Shows one coupon from the wallet as a tappable strip and keeps that choice current. The wallet's
 * and the activity service's change signals both lead to rebuild, which runs pick, stores the
 * result in m_coupon, and creates, updates or deletes the countdown child to match. Painting,
 * geometry and the tap read m_coupon or m_countdown, so a change to either has to go through
 * rebuild to keep visibility, layout and pixels in step. A tap opens the coupon's dialog, and the
 * countdown's end refreshes the wallet.
 */
#include "referral/ui/new_user_coupon_banner.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/saturating_math.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/text_style.h"
#include "referral/activity_service.h"
#include "referral/ui/new_user_coupon_dialog.h"
#include "shop/coupon_wallet_controller.h"
#include "shop/ui/coupon_countdown.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <chrono>

namespace {
constexpr AppIcon kLocalOffer{0xe54e};
constexpr AppIcon kTimer{0xe425};
constexpr AppIcon kChevronRight{0xe5cc};
constexpr int kBadge = 28;
constexpr int kInset = 10;
constexpr int kPillPadding = 8;
constexpr int kPillIcon = 16;
constexpr int kChevron = 18;
constexpr qreal kRadius = 14;
const TextStyle kTextStyle{13, 600, 1.3, {}};

QCoro::Task<> refreshWallet(QPointer<CouponWalletController> wallet) {
    if (!wallet) co_return;
    QCoro::Task<> refreshing = wallet->refresh();
    co_await refreshing;
}

// Holds its own copy of the coupon, because rebuild may replace the banner's m_coupon while the
// dialog is still open.
QCoro::Task<> openWalletCoupon(Coupon coupon) {
    QCoro::Task<> showing = showWalletCouponDialog(std::move(coupon));
    co_await showing;
}
}  // namespace

NewUserCouponBanner::NewUserCouponBanner(CouponWalletController& wallet, QMargins padding, QWidget* parent)
    : TappableWidget(parent), m_wallet(&wallet), m_padding(padding) {
    setObjectName(QStringLiteral("NewUserCouponBanner"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setOnTap([this] {
        if (m_coupon) fireAndForget(openWalletCoupon(*m_coupon));
    });
    connect(&wallet, &CouponWalletController::walletChanged, this, &NewUserCouponBanner::rebuild);
    if (auto* activity = ServiceRegistry::instance().find<ActivityService>())
        connect(activity, &ActivityService::currentNewUserCouponChanged, this, &NewUserCouponBanner::rebuild);
    rebuild();
}

// Two passes: the first looks for the available coupon with the earliest end inside the window,
// the second, reached when the first finds none, for the new-user code.
std::optional<Coupon> NewUserCouponBanner::pick(const QList<Coupon>& coupons, const std::optional<QString>& newUserCode,
                                                qint64 now) {
    const qint64 within = std::chrono::duration_cast<std::chrono::seconds>(kWithin).count();
    std::optional<Coupon> ending;
    for (const Coupon& coupon : coupons) {
        // With now at 1000, an end at 4600 leaves 3600 s and stays in, 4601 is skipped, and 900
        // gives -100, which also passes. The test for endedAt must come before the dereference.
        if (!isCouponAvailable(coupon) || !coupon.endedAt || saturatingSub(*coupon.endedAt, now) > within) continue;
        // The strict comparison keeps the earlier one in the list when two coupons end at the same
        // second.
        if (!ending || *coupon.endedAt < *ending->endedAt) ending = coupon;
    }
    if (ending) return ending;
    if (!newUserCode) return std::nullopt;
    // Here the end doesn't matter: a match may end days later, or have no end and so no pill.
    for (const Coupon& coupon : coupons)
        if (coupon.code == *newUserCode && isCouponAvailable(coupon)) return coupon;
    return std::nullopt;
}

QString NewUserCouponBanner::textOf(const Coupon& coupon) {
    const QString amount = coupon.isPercent ? appText(QStringLiteral("coupons.amount.percent"),
                                                      {{QStringLiteral("n"), QString::number(coupon.value)}})
                                            : appText(QStringLiteral("coupons.amount.fixed"),
                                                      {{QStringLiteral("v"), formatMoneyWithCurrency(coupon.value)}});
    const bool limited = !coupon.limitPlanIds.isEmpty() || !coupon.limitPeriods.isEmpty();
    return amount + QStringLiteral(" · ") +
           appText(limited ? QStringLiteral("activity.newUserCoupon.banner.limited")
                           : QStringLiteral("activity.newUserCoupon.banner.auto"));
}

QString NewUserCouponBanner::text() const {
    return m_coupon ? textOf(*m_coupon) : QString();
}

void NewUserCouponBanner::rebuild() {
    std::optional<QString> newUserCode;
    if (const auto* activity = ServiceRegistry::instance().find<ActivityService>())
        if (activity->currentNewUserCoupon()) newUserCode = activity->currentNewUserCoupon()->code;
    // A destroyed wallet counts as an empty one, so pick finds nothing and the banner hides.
    const QList<Coupon> coupons = m_wallet ? m_wallet->wallet().coupons : QList<Coupon>();
    m_coupon = pick(coupons, newUserCode, Clock::instance().epochSeconds());
    const bool pill = m_coupon && m_coupon->endedAt;
    if (pill && !m_countdown) {
        // The expiry callback captures a guarded pointer to the wallet, since the wallet isn't
        // owned here and may be gone when the countdown ends.
        QPointer<CouponWalletController> wallet = m_wallet;
        m_countdown = new CouponCountdown(
            *m_coupon, [wallet] { fireAndForget(refreshWallet(wallet)); }, this);
        // Lets presses on the digits fall through to the banner, whose tap opens the dialog.
        m_countdown->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else if (pill) {
        m_countdown->setCoupon(*m_coupon);
    } else if (m_countdown) {
        // The pointer is cleared together with the delete because pillRect and resizeEvent take a
        // null m_countdown to mean there is no pill.
        delete m_countdown;
        m_countdown = nullptr;
    }
    setVisible(m_coupon.has_value());
    updateGeometry();
    // The new countdown text may need a different width while the banner's own size stays the
    // same, so Qt would send no resize event; the handler ignores its argument, which makes null
    // fine here.
    resizeEvent(nullptr);
    update();
}

QRect NewUserCouponBanner::stripRect() const {
    return rect().marginsRemoved(m_padding);
}

QRect NewUserCouponBanner::pillRect() const {
    if (!m_countdown) return {};
    const QRect strip = stripRect();
    const QSize count = m_countdown->sizeHint();
    const int width = kPillPadding * 2 + kPillIcon + 4 + count.width();
    const int height = 24;
    // QRect::right() is left + width - 1, hence the + 1. For a 400 px strip at x 0 and a 50 px
    // countdown the pill is 8 + 8 + 16 + 4 + 50 = 86 px wide and starts at 399 - 10 - 18 - 6 - 86
    // + 1 = 280.
    return QRect(strip.right() - kInset - kChevron - 6 - width + 1, strip.top() + (strip.height() - height) / 2, width,
                 height);
}

void NewUserCouponBanner::resizeEvent(QResizeEvent*) {
    if (!m_countdown) return;
    const QRect pill = pillRect();
    const QSize count = m_countdown->sizeHint();
    m_countdown->setGeometry(pill.left() + kPillPadding + kPillIcon + 4,
                             pill.top() + (pill.height() - count.height()) / 2, count.width(), count.height());
}

void NewUserCouponBanner::changeEvent(QEvent* event) {
    // The countdown's width may change with the language. The strip's own text needs a repaint and
    // no more, as paintEvent composes it afresh.
    if (event->type() == QEvent::LanguageChange) {
        resizeEvent(nullptr);
        update();
    }
    TappableWidget::changeEvent(event);
}

QSize NewUserCouponBanner::sizeHint() const {
    return {m_padding.left() + m_padding.right() + 320, m_padding.top() + m_padding.bottom() + kHeight};
}

QSize NewUserCouponBanner::minimumSizeHint() const {
    return {m_padding.left() + m_padding.right() + 160, sizeHint().height()};
}

QPainterPath NewUserCouponBanner::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(stripRect()), kRadius, kRadius);
    return path;
}

void NewUserCouponBanner::paintEvent(QPaintEvent*) {
    if (!m_coupon) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF strip = QRectF(stripRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(strip.topLeft(), strip.topRight());
    fill.setColorAt(0, alphaBlend(withOpacity(palette.brand, 0.14), palette.surface));
    fill.setColorAt(1, alphaBlend(withOpacity(palette.accent, 0.10), palette.surface));
    painter.setPen(QPen(withOpacity(palette.brand, 0.22), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(strip, kRadius, kRadius);
    paintInk(painter, palette.brand);

    const QRectF badge(strip.left() + kInset, strip.top() + (strip.height() - kBadge) / 2, kBadge, kBadge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandGradient(badge));
    painter.drawRoundedRect(badge, 8, 8);
    AppIcons::paint(painter, badge, kLocalOffer, 16, Qt::white);

    const QRect pill = pillRect();
    const qreal chevronLeft = strip.right() - kInset - kChevron;
    AppIcons::paint(painter, QRectF(chevronLeft, strip.top(), kChevron, strip.height()), kChevronRight, kChevron,
                    palette.textSecondary);
    if (!pill.isNull()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette.error, 0.12));
        painter.drawRoundedRect(QRectF(pill), pill.height() / 2.0, pill.height() / 2.0);
        AppIcons::paint(painter, QRectF(pill.left() + kPillPadding, pill.top(), kPillIcon, pill.height()), kTimer, 14,
                        palette.error);
    }
    const qreal textLeft = badge.right() + 10;
    const qreal textRight = pill.isNull() ? chevronLeft - 6 : pill.left() - 8;
    // In a narrow banner the pill can reach past the badge; the clamp turns the negative width
    // into zero.
    const QRectF textBox(textLeft, strip.top(), std::max<qreal>(0, textRight - textLeft), strip.height());
    painter.setFont(kTextStyle.font());
    painter.setPen(palette.textPrimary);
    const QFontMetricsF metrics(kTextStyle.font());
    drawCachedText(painter, textBox, Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(text(), Qt::ElideRight, textBox.width()));
}

QWidget* NewUserCouponBannerMaker::createNewUserCouponBanner(QWidget* parent, QMargins padding) {
    // Without a wallet there is nothing to show, so callers must be ready for null.
    auto* wallet = ServiceRegistry::instance().find<CouponWalletController>();
    if (!wallet) return nullptr;
    return new NewUserCouponBanner(*wallet, padding, parent);
}

#include "moc_new_user_coupon_banner.cpp"
