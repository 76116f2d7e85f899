/*
 * Paints the signed-in user's card and the partner pill that can sit inside it. The card listens
 * to the user controller, and a change of record, subscription or language leads to a rebuild that
 * refreshes both text lines and creates, replaces or removes the pill. The texts are child views
 * placed by layouts while the box and avatar are painted by hand, so layout margins and painted
 * coordinates have to agree. The controller is held by reference and must outlive the card.
 */
#include "account/ui/profile_header.h"

#include "account/profile_view.h"
#include "account/ui/account_icons.h"
#include "account/user_controller.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/ui/card_gradient.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace {
constexpr int kAvatar = 56;
constexpr qreal kHeaderRadius = 20;
constexpr qreal kBadgeIcon = 13;
constexpr int kBadgePadding = 9;
constexpr int kBadgeIconGap = 4;
// Room for the badge's shadow around the pill.
constexpr int kShadowRoom = 3;
const TextStyle kBadgeStyle{11, 700, 1.3, {}};
const TextStyle kEmailStyle{17, 700, 1.35, {}};
const TextStyle kPlanStyle{13, 400, 1.45, {}};

QString badgeText() {
    return appText(QStringLiteral("plans.membership.badge"));
}
}  // namespace

MembershipBadge::MembershipBadge(qint64 promoterPlanId, QWidget* parent) : QWidget(parent), m_planId(promoterPlanId) {
    setObjectName(QStringLiteral("MembershipBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The fixed parts take 35 px (two paddings of 9, the 13 px icon, a gap of 4) and the text adds its
// natural width, rounded up. Shadow room of 3 px on each side comes on top, so the height is 22 +
// 6 = 28.
QSize MembershipBadge::sizeHint() const {
    PlainTextLayout text(badgeText(), kBadgeStyle);
    return QSize(qCeil(kBadgePadding * 2 + kBadgeIcon + kBadgeIconGap + text.naturalWidth()) + 2 * kShadowRoom,
                 kHeight + 2 * kShadowRoom);
}

void MembershipBadge::changeEvent(QEvent* event) {
    // The label is looked up again at each measure and paint, so nothing stored needs refreshing
    // here; the layout only has to learn the new width.
    if (event->type() == QEvent::LanguageChange) updateGeometry();
    QWidget::changeEvent(event);
}

void MembershipBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const CardGradient gradient = cardGradientFor(m_planId, true);
    const QRectF pill = QRectF(rect()).adjusted(kShadowRoom, kShadowRoom, -kShadowRoom, -kShadowRoom);
    const qreal radius = pill.height() / 2;
    // A soft shadow in the first colour at 35 %, fading outwards and a little down.
    painter.setPen(Qt::NoPen);
    // Layers run from the widest and faintest to the narrowest and strongest: alpha is 0.35 / 4 =
    // 0.0875 at step 3, 0.175 at step 2 and 0.2625 at step 1. They overlap, so the shade deepens
    // towards the pill.
    for (int step = kShadowRoom; step >= 1; --step) {
        QColor shade = gradient.from;
        shade.setAlphaF(0.35 / (kShadowRoom + 1) * (kShadowRoom + 1 - step));
        painter.setBrush(shade);
        const QRectF spread = pill.adjusted(-step, -step + 1, step, step + 1);
        painter.drawRoundedRect(spread, radius + step, radius + step);
    }
    painter.setBrush(gradient.toLinearGradient(pill));
    painter.drawRoundedRect(pill, radius, radius);
    const QRectF icon(pill.left() + kBadgePadding, pill.center().y() - kBadgeIcon / 2, kBadgeIcon, kBadgeIcon);
    AppIcons::paint(painter, icon, AccountIcons::workspacePremium, kBadgeIcon, Qt::white);
    PlainTextLayout text(badgeText(), kBadgeStyle.withColor(Qt::white));
    text.setMaxLines(1);
    const qreal left = icon.right() + kBadgeIconGap;
    // The extra pixel gives the text slack beyond its measured width; the lower bound of 1 keeps
    // the width positive when the pill is squeezed.
    const QSizeF size = text.layout(std::max<qreal>(1, pill.right() - kBadgePadding - left + 1));
    text.paint(painter, QPointF(left, pill.center().y() - size.height() / 2));
}

ProfileHeader::ProfileHeader(UserController& user, QWidget* parent) : QWidget(parent), m_user(user) {
    setObjectName(QStringLiteral("ProfileHeader"));
    auto* row = new QHBoxLayout(this);
    // The left margin of 20 is also the avatar's x in paintEvent. With the spacer the texts start
    // at 20 + 56 + 16 = 92, so the numbers must change together.
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(16);
    // The avatar is painted here; a spacer takes no layout spacing after it.
    row->addSpacing(kAvatar + 16);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_email = new PlainTextView(QString(), kEmailStyle, this);
    m_email->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_email->setMaxLines(1);
    column->addWidget(m_email);
    m_planRow = new QHBoxLayout;
    m_planRow->setSpacing(8);
    m_planLine = new PlainTextView(QString(), kPlanStyle, this);
    m_planLine->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_planLine->setMaxLines(2);
    m_planRow->addWidget(m_planLine, 0, Qt::AlignVCenter);
    m_planRow->addStretch(1);
    column->addLayout(m_planRow);
    row->addLayout(column, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    connect(&m_user, &UserController::userInfoChanged, this, [this] { rebuild(); });
    connect(&m_user, &UserController::subscriptionChanged, this, [this] { rebuild(); });
    rebuild();
}

void ProfileHeader::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

void ProfileHeader::rebuild() {
    const std::optional<UserInfo>& info = m_user.userInfo();
    // Until the account record loads the e-mail line holds a dash.
    m_email->setText(info && !info->email.isEmpty() ? info->email : QStringLiteral("—"));
    m_planLine->setText(profilePlanLine(info, m_user.subscription()));
    const bool badge = showsMembershipBadge(info);
    // A badge keeps its plan id for life, so another id means a new widget. The id is read only
    // when `badge` is true, which relies on showsMembershipBadge being true only for a record that
    // has a promoter plan.
    if (m_badge && (!badge || m_badge->promoterPlanId() != *info->promoterPlanId)) {
        // Deleting the widget also takes it out of m_planRow, and the null lets the next block
        // create a successor.
        delete m_badge;
        m_badge = nullptr;
    }
    if (badge && !m_badge) {
        m_badge = new MembershipBadge(*info->promoterPlanId, this);
        // Index 1 lies between the plan line and the stretch, so the badge follows the text and
        // the stretch takes the spare width.
        m_planRow->insertWidget(1, m_badge, 0, Qt::AlignVCenter);
    }
    updateGeometry();
}

void ProfileHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // The half-pixel inset keeps the 0.8 px outline inside the widget instead of clipping it at
    // the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.brandTint, 0.8));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(box, kHeaderRadius, kHeaderRadius);
    // The avatar: the person glyph on the brand gradient.
    const QRectF avatar(20, (height() - kAvatar) / 2.0, kAvatar, kAvatar);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandGradient(avatar));
    painter.drawEllipse(avatar);
    AppIcons::paint(painter, avatar, AppIcons::person, 30, Qt::white);
}

#include "moc_profile_header.cpp"
