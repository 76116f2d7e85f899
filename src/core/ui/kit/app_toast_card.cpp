/*
 * Paints a toast as one tinted card and fades and slides it in and out. The visibility flag drives
 * it: its change signal reaches follow(), which gives two animations new targets, and their value
 * changes ask for repaints that read both. The widget itself stays where it is, since the slide is
 * a translation inside the painting. Measuring the height and painting lay out the same texts with
 * the same constants, so a change to one has to be made in the other.
 */
#include "core/ui/kit/app_toast_card.h"

#include "core/app_toast_visibility.h"
#include "core/frame_scheduler.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"

#include <QPainter>

#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr int kCardPaddingX = 16;
constexpr int kCardPaddingY = 12;
constexpr qreal kBadge = 24;
constexpr qreal kBadgeIcon = 15;
constexpr qreal kCardGap = 12;
constexpr qreal kDetailGap = 2;
// No colour is set here: paintEvent() adds it with withColor(), while cardHeightForWidth()
// measures with the bare styles.
const TextStyle kCardTitleStyle{14, 600, 1.4, {}};
const TextStyle kDetailStyle{13, 400, 1.4, {}};

// Dark and light differ only in alpha (115 against 31 of 255), so shadowMargins() can ask for
// either and get the same blur and offset.
BoxShadow shadowFor(bool dark) {
    return BoxShadow{QColor(0, 0, 0, dark ? 115 : 31), QPointF(0, 10), 24, 0};
}
}  // namespace

AppToastStyle AppToastStyle::of(AppToastType type, const AppPalette& palette) {
    switch (type) {
        case AppToastType::success:
            return {palette.success, QColor(0x2E, 0x7A, 0x52), AppIcons::check};
        case AppToastType::error:
            return {palette.error, QColor(0xB2, 0x33, 0x46), AppIcons::priorityHigh};
        case AppToastType::warning:
            return {palette.amber, QColor(0x9C, 0x6A, 0x1F), AppIcons::errorOutline};
        case AppToastType::info:
            break;
    }
    // Reached by info, and by any value outside the enum.
    return {palette.purple, palette.purple, AppIcons::infoOutline};
}

// "A\nB\nC" gives the title "A" and the detail "B\nC"; "A\n " gives no detail, as nothing is left
// after trimming. The title itself is not trimmed.
std::pair<QString, std::optional<QString>> AppToastCard::splitMessage(const QString& message) {
    const qsizetype lineBreak = message.indexOf(u'\n');
    if (lineBreak < 0) return {message, std::nullopt};
    const QString detail = message.mid(lineBreak + 1).trimmed();
    return {message.left(lineBreak), detail.isEmpty() ? std::nullopt : std::optional<QString>(detail)};
}

AppToastCard::AppToastCard(const QString& message, AppToastType type, AppToastVisibility* visibility, QWidget* parent)
    : OverlayCard(parent),
      m_type(type),
      m_visibility(visibility),
      m_opacity(new AppAnimation(180ms, easeOutCurve(), this)),
      m_shift(new AppAnimation(260ms, easeOutCubicCurve(), this)) {
    std::tie(m_title, m_detail) = splitMessage(message);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("AppToastCard"));
    // The card becomes the flag's parent, so the flag is deleted with the card.
    visibility->setParent(this);
    // Hidden at first: transparent and shifted down by a quarter.
    m_opacity->setValue(0);
    m_shift->setValue(0.25);
    connect(m_opacity, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_shift, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(visibility, &AppToastVisibility::shownChanged, this, &AppToastCard::follow);
    // The card, and the flag with it, may be gone before the callback runs; the guarded pointer is
    // then null and nothing is touched.
    QPointer<AppToastVisibility> watched(visibility);
    FrameScheduler::instance().addPostFrameCallback([watched] {
        if (watched) watched->setShown(true);
    });
}

double AppToastCard::opacity() const {
    return m_opacity->value();
}

double AppToastCard::offset() const {
    return m_shift->value() * cardRect().height();
}

// The fade takes 180 ms and the slide 260 ms, so a hiding card is transparent before it stops
// moving.
void AppToastCard::follow(bool shown) {
    m_opacity->animateTo(shown ? 1 : 0);
    m_shift->animateTo(shown ? 0 : 0.25);
}

int AppToastCard::cardHeightForWidth(int width) const {
    // A width of 300 leaves 300 - 32 - 24 - 12 = 232 for the text, the width paintEvent() gets
    // from the card's edges. The lower bound of 1 keeps it positive on a very narrow card.
    const qreal textWidth = std::max<qreal>(1, width - 2 * kCardPaddingX - kBadge - kCardGap);
    PlainTextLayout title(m_title, kCardTitleStyle);
    qreal column = title.layout(textWidth).height();
    if (m_detail) {
        PlainTextLayout detail(*m_detail, kDetailStyle);
        column += kDetailGap + detail.layout(textWidth).height();
    }
    // The badge sets the least height: a column of 19.6 gives 24 + 24 = 48, while one of 39.2
    // rounds up to 40 and gives 64.
    return static_cast<int>(std::ceil(std::max(kBadge, column))) + 2 * kCardPaddingY;
}

QMargins AppToastCard::shadowMargins() const {
    const BoxShadow shadow = shadowFor(true);
    // The blur is taken to reach three sigmas. With a reach of 30 and an offset of 10, the margins
    // are 20 above, 40 below and 30 at the sides.
    const int blur = static_cast<int>(std::ceil(3 * shadow.sigma()));
    const int offsetY = static_cast<int>(shadow.offset.y());
    return QMargins(blur, std::max(0, blur - offsetY), blur, blur + offsetY);
}

void AppToastCard::paintEvent(QPaintEvent*) {
    const AppTheme theme = AppTheme::of(this);
    const AppPalette palette = theme.palette.value_or(AppPalette::light());
    const bool dark = theme.isDark();
    const AppToastStyle style = AppToastStyle::of(m_type, palette);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity->value());
    const QRectF card = QRectF(cardRect()).translated(0, offset());
    paintBoxShadow(painter, card, CornerRadii::all(kRadius), shadowFor(dark));
    const QColor background = alphaBlend(withOpacity(style.accent, dark ? 0.22 : 0.12), palette.surface);
    painter.setPen(QPen(withOpacity(style.accent, dark ? 0.45 : 0.35), 1));
    painter.setBrush(background);
    // The pen is centred on its path, so half a pixel inward keeps the border within the card.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);

    const QRectF badge(card.left() + kCardPaddingX, card.top() + kCardPaddingY, kBadge, kBadge);
    const qreal textLeft = badge.right() + kCardGap;
    const qreal textWidth = card.right() - kCardPaddingX - textLeft;
    PlainTextLayout title(m_title, kCardTitleStyle.withColor(dark ? palette.textPrimary : style.lightTextColor));
    const QSizeF titleSize = title.layout(textWidth);
    qreal column = titleSize.height();
    std::optional<PlainTextLayout> detail;
    if (m_detail) {
        detail.emplace(*m_detail, kDetailStyle.withColor(palette.textSecondary));
        column += kDetailGap + detail->layout(textWidth).height();
    }
    // The shorter of badge and text column is centred against the taller: a column of 40 moves the
    // circle down by 8, one of 20 moves the text down by 2.
    const qreal contentHeight = std::max(kBadge, column);
    const qreal top = card.top() + kCardPaddingY;
    const QRectF circle(badge.left(), top + (contentHeight - kBadge) / 2, kBadge, kBadge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.accent);
    painter.drawEllipse(circle);
    AppIcons::paint(painter, circle, style.icon, kBadgeIcon, Qt::white);
    const qreal columnTop = top + (contentHeight - column) / 2;
    title.paint(painter, QPointF(textLeft, columnTop));
    if (detail) detail->paint(painter, QPointF(textLeft, columnTop + titleSize.height() + kDetailGap));
}

#include "moc_app_toast_card.cpp"
