/*
 * Draws a coupon's code and edge itself and leaves the countdown, the expired text and the copy
 * button to child widgets. m_expired decides which children show and how the card is painted; the
 * constructor, setCoupon and markExpired set it, and rebuild then applies it to visibility and
 * geometry. The countdown reports its end through markExpired.
 */
#include "referral/ui/new_user_coupon_card.h"

#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "referral/new_user_coupon_countdown.h"
#include "referral/ui/new_user_coupon_dialog.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

namespace {
constexpr AppIcon kCardTimer{0xe425};
constexpr int kPadding = 14;
constexpr int kIconWidth = 20;
const TextStyle kCodeStyle{16, 700, 1.3, {}};
const TextStyle kSmallStyle{12, 600, 1.3, {}};

bool overAtStart(const NewUserCoupon& coupon) {
    return coupon.isExpired();
}
}  // namespace

// m_coupon is declared before m_expired, so it is already filled when overAtStart reads it; the
// parameter has been moved from by then.
NewUserCouponCard::NewUserCouponCard(NewUserCoupon coupon, QWidget* parent)
    : QWidget(parent), m_coupon(std::move(coupon)), m_expired(overAtStart(m_coupon)) {
    setObjectName(QStringLiteral("NewUserCouponCard"));
    m_expiredText = new PlainTextView(this);
    m_expiredText->setStyle(kSmallStyle);
    m_expiredText->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_expiredText->setTranslationKey(QStringLiteral("coupons.state.expired"));
    m_countdown = new CountdownLabel(
        m_coupon, kSmallStyle, [this] { markExpired(); }, this);
    m_countdown->setColorRole([](const AppPalette& palette) { return palette.error; });
    m_copy = new LinkButton(
        QString(),
        [this] {
            if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(m_coupon.code);
            AppToast::success(appText(QStringLiteral("activity.newUserCoupon.copied")), this);
        },
        this);
    m_copy->setLabelKey(QStringLiteral("common.copy"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
    rebuild();
}

// With the same code the expired flag stays as it was, whatever end the new data carries. The
// codes have to be compared before the move overwrites the old one.
void NewUserCouponCard::setCoupon(NewUserCoupon coupon) {
    const bool otherCode = coupon.code != m_coupon.code;
    m_coupon = std::move(coupon);
    if (otherCode) m_expired = overAtStart(m_coupon);
    m_countdown->setCoupon(m_coupon);
    rebuild();
}

void NewUserCouponCard::markExpired() {
    // Counts each report, also those the check below ignores.
    ++m_expiredReports;
    // A coupon without an end never expires; its countdown shows zero.
    if (!m_coupon.endedAt || m_expired) return;
    m_expired = true;
    rebuild();
}

// There is no layout: the children are placed by hand, and since the copy button hangs on the
// right edge, resizeEvent runs this too.
void NewUserCouponCard::rebuild() {
    m_expiredText->setVisible(m_expired);
    m_countdown->setVisible(!m_expired);
    m_copy->setVisible(!m_expired);
    const int lineTop = kPadding + static_cast<int>(kCodeStyle.lineHeight()) + 4;
    const int lineHeight = static_cast<int>(kSmallStyle.lineHeight()) + 2;
    m_expiredText->setGeometry(kPadding, lineTop, 200, lineHeight);
    // Starts 20 px further right than the expired text, leaving the slot where paintEvent puts the
    // timer icon.
    m_countdown->setGeometry(kPadding + kIconWidth, lineTop, m_countdown->sizeHint().width(), lineHeight);
    const QSize copy = m_copy->sizeHint();
    m_copy->setGeometry(width() - kPadding - copy.width(), (height() - copy.height()) / 2, copy.width(), copy.height());
    update();
}

QSize NewUserCouponCard::sizeHint() const {
    // The 6 is the 4 px gap above the second line plus the 2 px that rebuild adds to its height.
    return {280, 2 * kPadding + static_cast<int>(kCodeStyle.lineHeight() + kSmallStyle.lineHeight()) + 6};
}

void NewUserCouponCard::resizeEvent(QResizeEvent*) {
    rebuild();
}

void NewUserCouponCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    painter.setPen(QPen(withOpacity(palette.brand, m_expired ? 0.25 : 0.7), 1.2));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 12, 12);
    QFont font = kCodeStyle.font();
    font.setStrikeOut(m_expired);
    painter.setFont(font);
    painter.setPen(m_expired ? palette.textSecondary : palette.textPrimary);
    const QFontMetricsF metrics(font);
    // With a 280 px card and a 60 px button the code gets 280 - 28 - 68 = 184 px; once expired the
    // button is hidden and it gets 252.
    const qreal room = width() - 2 * kPadding - (m_expired ? 0 : m_copy->width() + 8);
    drawCachedText(painter, QRectF(kPadding, kPadding, room, kCodeStyle.lineHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(m_coupon.code, Qt::ElideRight, room));
    if (!m_expired)
        AppIcons::paint(painter, QRectF(kPadding, m_countdown->y(), 16, m_countdown->height()), kCardTimer, 14,
                        palette.error);
}

#include "moc_new_user_coupon_card.cpp"
