/*
 * Paints the notice by hand: a hairline on top, then an icon with one or two lines of text,
 * centred as one block. Whether m_updatedAt holds a value decides both the height and the second
 * line, so heightForWidth and paintEvent add up the same line heights and must change together.
 * The texts are looked up on each paint rather than stored.
 */
#include "support/ui/ticket_closed_bar.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "support/ui/ticket_icons.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
const TextStyle kTitleStyle{14, 600, 1.35, {}};
const TextStyle kSubtitleStyle{12, 400, 1.35, {}};
constexpr qreal kIconGap = 12;
constexpr qreal kLineGap = 2;
}  // namespace

TicketClosedBar::TicketClosedBar(std::optional<qint64> updatedAt, QWidget* parent)
    : QWidget(parent), m_updatedAt(updatedAt) {
    setObjectName(QStringLiteral("TicketClosedBar"));
}

void TicketClosedBar::setUpdatedAt(std::optional<qint64> updatedAt) {
    if (m_updatedAt == updatedAt) return;
    m_updatedAt = updatedAt;
    // The height depends on whether a time is present, so the parent layout has to ask again; a
    // repaint alone would squeeze two lines into the old height.
    updateGeometry();
    update();
}

QString TicketClosedBar::titleText() const {
    return appText(QStringLiteral("tickets.closedBar.title"));
}

QString TicketClosedBar::subtitleText() const {
    if (!m_updatedAt) return {};
    return appText(QStringLiteral("tickets.closedBar.subtitle"),
                   {{QStringLiteral("time"), formatDateTimeOrDash(m_updatedAt)}});
}

int TicketClosedBar::heightForWidth(int) const {
    qreal height = kTitleStyle.lineHeight();
    if (m_updatedAt) height += kLineGap + kSubtitleStyle.lineHeight();
    // The icon sets a floor: however low the text, the bar is at least 2 * 16 + 20 = 52 high.
    return static_cast<int>(std::ceil(2 * kPadding + std::max<qreal>(height, kIcon)));
}

QSize TicketClosedBar::sizeHint() const {
    return QSize(320, heightForWidth(320));
}

void TicketClosedBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    painter.fillRect(rect(), palette.surface);
    painter.fillRect(QRectF(0, 0, width(), 1), palette.brandTint);
    qreal textHeight = kTitleStyle.lineHeight();
    if (m_updatedAt) textHeight += kLineGap + kSubtitleStyle.lineHeight();
    PlainTextLayout title(titleText(), kTitleStyle.withColor(palette.textPrimary));
    title.setMaxLines(1);
    const qreal textWidth = title.naturalWidth();
    PlainTextLayout subtitle(subtitleText(), kSubtitleStyle.withColor(palette.textSecondary));
    subtitle.setMaxLines(1);
    // The block is as wide as its content but keeps the side padding. In a 320 wide bar, 200 wide
    // text gives 20 + 12 + 200 = 232 and left = 44; 300 wide text is capped at 288, so left = 16
    // and the text gets 256.
    const qreal blockWidth =
        std::min<qreal>(width() - 2 * kPadding, kIcon + kIconGap + std::max(textWidth, subtitle.naturalWidth()));
    const qreal left = (width() - blockWidth) / 2;
    const qreal top = (height() - textHeight) / 2;
    AppIcons::paint(painter, QRectF(left, (height() - kIcon) / 2, kIcon, kIcon), TicketIcons::done, kIcon,
                    palette.textSecondary);
    const qreal textLeft = left + kIcon + kIconGap;
    title.layout(blockWidth - kIcon - kIconGap);
    title.paint(painter, QPointF(textLeft, top));
    if (!m_updatedAt) return;
    subtitle.layout(blockWidth - kIcon - kIconGap);
    subtitle.paint(painter, QPointF(textLeft, top + kTitleStyle.lineHeight() + kLineGap));
}

void TicketClosedBar::changeEvent(QEvent* event) {
    // Both texts are held to one line, so a new language cannot change the height and a repaint is
    // enough.
    if (event->type() == QEvent::LanguageChange) update();
    QWidget::changeEvent(event);
}

#include "moc_ticket_closed_bar.cpp"
