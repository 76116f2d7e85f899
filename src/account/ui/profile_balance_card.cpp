/*
 * Draws the profile's two money tiles and keeps their amounts in step with the user info. The card
 * builds both tiles with an amount of 0, then refresh() fills them, at once and again on each
 * userInfoChanged. Painting is layered: the card draws the surface, border and dividing line, a
 * tile adds its tap ink, and its label, amount and chip sit on top. Label and amount let the mouse
 * through to the tile, while the chip takes its own taps; both lead to the same action.
 */
#include "account/ui/profile_balance_card.h"

#include "account/ui/account_icons.h"
#include "account/user_controller.h"
#include "core/app_format.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/ui/top_up.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace {
constexpr qreal kChipIcon = 14;
constexpr int kChipPadding = 10;
constexpr int kChipIconGap = 4;
constexpr qreal kTileIcon = 18;
const TextStyle kChipStyle{12, 600, 1.3, {}};
const TextStyle kBalanceLabelStyle{13, 400, 1.35, {}};
const TextStyle kAmountStyle{22, 700, 1.25, {}};

// The commission's screen, pushed straight through the navigator.
void openInvite() {
    // Without a navigator the tap does nothing.
    if (AppNavigator* navigator = AppNavigator::instance()) navigator->push(QStringLiteral("/invite"));
}

void openTopUpSheet() {
    // Starts the top-up coroutine without waiting, which lets it serve as a plain void tap
    // callback.
    fireAndForget(openTopUp());
}

// The tile's icon and label on one line.
class TileLabel final : public QWidget {
public:
    TileLabel(AppIcon icon, QString key, QWidget* parent) : QWidget(parent), m_icon(icon), m_key(std::move(key)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Presses on the icon or label fall through to the tile underneath, which owns the tap.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The taller of icon and text line sets the height, rounded up so that neither loses a
    // fraction of a pixel.
    QSize sizeHint() const override { return QSize(120, qCeil(std::max<qreal>(kTileIcon, kBalanceLabelStyle.lineHeight()))); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        const QRectF icon(0, (height() - kTileIcon) / 2, kTileIcon, kTileIcon);
        AppIcons::paint(painter, icon, m_icon, kTileIcon, palette.brand);
        PlainTextLayout text(appText(m_key), kBalanceLabelStyle.withColor(palette.textSecondary));
        text.setMaxLines(1);
        // A tile narrower than the icon and its gap would give a zero or negative width: at 20
        // wide, 20 - 18 - 6 = -4, so 1 is used.
        const QSizeF size = text.layout(std::max<qreal>(1, width() - kTileIcon - 6));
        text.paint(painter, QPointF(kTileIcon + 6, (height() - size.height()) / 2));
    }
    void changeEvent(QEvent* event) override {
        // The text is looked up on each paint and the size hint does not depend on it, so a
        // repaint is enough.
        if (event->type() == QEvent::LanguageChange) update();
        QWidget::changeEvent(event);
    }

private:
    AppIcon m_icon;
    QString m_key;
};
}  // namespace

BalanceActionChip::BalanceActionChip(BalanceAction action, QWidget* parent)
    : TappableWidget(parent), m_action(std::move(action)) {
    // Reads the member, because the parameter `action` has already been moved from.
    setOnTap(m_action.onTap);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString BalanceActionChip::label() const {
    return appText(m_action.labelKey);
}

QSize BalanceActionChip::sizeHint() const {
    PlainTextLayout text(label(), kChipStyle);
    // The fixed parts take 10 * 2 + 14 + 4 = 38 pixels; a label 40.2 wide gives 78.2, rounded up
    // to 79.
    return QSize(qCeil(kChipPadding * 2 + kChipIcon + kChipIconGap + text.naturalWidth()), kHeight);
}

QPainterPath BalanceActionChip::tapShape() const {
    QPainterPath path;
    // A radius of half the height makes the ends full half circles: 13 at the height of 26.
    path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return path;
}

void BalanceActionChip::changeEvent(QEvent* event) {
    // The chip is as wide as its label, so a new language needs a new layout and not just a
    // repaint.
    if (event->type() == QEvent::LanguageChange) updateGeometry();
    TappableWidget::changeEvent(event);
}

void BalanceActionChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(palette.brand, 0.12));
    painter.drawPath(tapShape());
    // Set before the ink, which would otherwise spill past the rounded ends.
    painter.setClipPath(tapShape());
    paintInk(painter, palette.brand);
    const QRectF icon(kChipPadding, (height() - kChipIcon) / 2.0, kChipIcon, kChipIcon);
    AppIcons::paint(painter, icon, m_action.icon, kChipIcon, palette.brand);
    PlainTextLayout text(label(), kChipStyle.withColor(palette.brand));
    text.setMaxLines(1);
    const qreal left = icon.right() + kChipIconGap;
    // The extra 1 is slack against rounding: a label 40 wide makes the chip 78 wide, the text
    // starts at 28, and 78 - 28 - 10 + 1 = 41 leaves room for it on one line.
    const QSizeF size = text.layout(std::max<qreal>(1, width() - left - kChipPadding + 1));
    text.paint(painter, QPointF(left, (height() - size.height()) / 2));
}

BalanceTile::BalanceTile(QString labelKey, qint64 amount, AppIcon icon, std::function<void()> onTap,
                         BalanceAction action, QWidget* parent)
    : TappableWidget(parent) {
    setOnTap(std::move(onTap));
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    column->addWidget(new TileLabel(icon, std::move(labelKey), this));
    m_amount = new AmountText(formatMoney(amount), kAmountStyle, 1, this);
    m_amount->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    // Like the label above it, the amount must not swallow the tile's taps; the chip below is left
    // without this attribute because it has its own.
    m_amount->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_amount);
    m_chip = new BalanceActionChip(std::move(action), this);
    column->addWidget(m_chip, 0, Qt::AlignLeft);
}

void BalanceTile::setAmount(qint64 amount) {
    m_amount->setAmount(formatMoney(amount));
}

QPainterPath BalanceTile::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    return path;
}

void BalanceTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Paints the ink alone: the background comes from the card behind, and the clip keeps the ink
    // inside the tile's rounded corners.
    painter.setClipPath(tapShape());
    paintInk(painter, AppPalette::of(this).brand);
}

ProfileBalanceCard::ProfileBalanceCard(UserController& user, QWidget* parent) : QWidget(parent), m_user(user) {
    setObjectName(QStringLiteral("ProfileBalanceCard"));
    m_balance = new BalanceTile(QStringLiteral("profile.balance"), 0, AccountIcons::savings, openTopUpSheet,
                                BalanceAction{AccountIcons::add, QStringLiteral("profile.balance.topup"), openTopUpSheet},
                                this);
    m_commission =
        new BalanceTile(QStringLiteral("profile.commission"), 0, AccountIcons::handshake, openInvite,
                        BalanceAction{AccountIcons::tune, QStringLiteral("profile.commission.manage"), openInvite}, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(9);
    row->addWidget(m_balance, 1);
    row->addWidget(m_commission, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The card is the connection's context, so the connection ends with it. The controller is held
    // by reference and must outlive the card.
    connect(&m_user, &UserController::userInfoChanged, this, [this] { refresh(); });
    refresh();
}

void ProfileBalanceCard::refresh() {
    // Without user info, as when nobody is signed in, both tiles fall back to 0, so amounts of an
    // earlier user do not stay on screen.
    const std::optional<UserInfo>& info = m_user.userInfo();
    m_balance->setAmount(info ? info->balance : 0);
    m_commission->setAmount(info ? info->commissionBalance : 0);
}

void ProfileBalanceCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // The half-pixel inset keeps the border's stroke inside the widget, where it is not cut off at
    // the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.brandTint, 0.8));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(box, kRadius, kRadius);
    // The thin line between the two tiles.
    const qreal x = (m_balance->geometry().right() + m_commission->geometry().left()) / 2.0 + 0.5;
    // QRect::right() is the last pixel inside, hence the 0.5 in x. With tiles at 4 to 203 and from
    // 213, the gap covers 204 to 213 and x = (203 + 213) / 2 + 0.5 = 208.5, its exact middle.
    painter.setPen(QPen(palette.brandTint, 1));
    painter.drawLine(QPointF(x, height() * 0.22), QPointF(x, height() * 0.78));
}

#include "moc_profile_balance_card.cpp"
