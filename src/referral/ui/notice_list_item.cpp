/*
 * Lays out and paints one row of the notice list by hand, without a QLayout. The texts are child
 * PlainTextView widgets, while the badge and the trailing mark are drawn in paintEvent.
 * heightForWidth and resizeEvent repeat the same column arithmetic, so a change in one needs the
 * same change in the other. The unread flag comes in from outside and decides the title's weight,
 * the badge's colour and the trailing mark.
 */
#include "referral/ui/notice_list_item.h"

#include "core/app_format.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "referral/ui/notice_icons.h"
#include "referral/ui/notice_plain_text.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
const TextStyle kTitleStyle{15, 400, 1.35, {}};
constexpr int kUnreadWeight = 700;
constexpr int kReadWeight = 400;
const TextStyle kDateStyle{12, 400, 1.35 * 15 / 12, {}};
const TextStyle kPreviewStyle{13, 400, 1.45, {}};
constexpr double kBadgeTintOpacity = 0.12;
}  // namespace

NoticeListItem::NoticeListItem(const Notice& notice, bool unread, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent),
      m_notice(notice),
      m_unread(unread),
      m_title(new PlainTextView(notice.title, kTitleStyle, this)),
      m_preview(new PlainTextView(noticePlainText(notice.content), kPreviewStyle, this)) {
    setObjectName(QStringLiteral("NoticeListItem"));
    setOnTap(std::move(onTap));
    m_title->setMaxLines(2);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_preview->setMaxLines(4);
    m_preview->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    // Without a date m_date stays null, dateWidth is 0 and the title gets the whole text column.
    if (notice.createdAt >= 1) {
        m_date = new PlainTextView(formatDateOrDash(notice.createdAt), kDateStyle, this);
        m_date->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyWeight();
}

void NoticeListItem::setUnread(bool unread) {
    if (m_unread == unread) return;
    m_unread = unread;
    applyWeight();
    update();
}

// A bolder title has wider glyphs and may wrap onto another line, so the parts are placed again at
// once: if the row keeps its size, Qt sends no resize event. The null argument works because
// resizeEvent ignores its event.
void NoticeListItem::applyWeight() {
    m_title->setStyle(kTitleStyle.withWeight(m_unread ? kUnreadWeight : kReadWeight));
    updateGeometry();
    resizeEvent(nullptr);
}

int NoticeListItem::dateWidth() const {
    if (!m_date) return 0;
    return static_cast<int>(std::ceil(m_date->sizeHint().width()));
}

// At a width of 480 the text column starts at 68 and is 480 - 68 - 12 - 20 - 16 = 364 wide. The
// floor of 1 keeps a very narrow row from asking for a zero or negative width.
int NoticeListItem::textWidth(int width) const {
    return std::max(1, width - textLeft() - kGap - kTrailing - kPaddingX);
}

int NoticeListItem::heightForWidth(int width) const {
    const int text = textWidth(width);
    const int titleWidth = std::max(1, text - (m_date ? dateWidth() + kDateGap : 0));
    int height = m_title->heightForWidth(titleWidth);
    if (!m_preview->text().isEmpty()) height += kLineGap + m_preview->heightForWidth(text);
    // The badge sets the floor: a row with little text is still 2 * 14 + 40 = 68 high.
    return 2 * kPaddingY + std::max(kBadge, height);
}

QSize NoticeListItem::sizeHint() const {
    return QSize(480, heightForWidth(480));
}

void NoticeListItem::resizeEvent(QResizeEvent*) {
    const int text = textWidth(width());
    const int titleWidth = std::max(1, text - (m_date ? dateWidth() + kDateGap : 0));
    const int titleHeight = m_title->heightForWidth(titleWidth);
    m_title->setGeometry(textLeft(), kPaddingY, titleWidth, titleHeight);
    if (m_date) {
        // On the title's first line, at the end of the text column.
        const int dateHeight = m_date->heightForWidth(dateWidth());
        m_date->setGeometry(textLeft() + text - dateWidth(), kPaddingY, dateWidth(), dateHeight);
    }
    m_preview->setVisible(!m_preview->text().isEmpty());
    m_preview->setGeometry(textLeft(), kPaddingY + titleHeight + kLineGap, text, m_preview->heightForWidth(text));
}

void NoticeListItem::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    TappableWidget::enterEvent(event);
}

void NoticeListItem::leaveEvent(QEvent* event) {
    m_hovered = false;
    TappableWidget::leaveEvent(event);
}

void NoticeListItem::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintInk(painter, palette.brand);

    const QColor badgeColor = m_unread ? palette.brand : palette.textSecondary;
    const QRectF badge(kPaddingX, kPaddingY, kBadge, kBadge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(badgeColor, kBadgeTintOpacity));
    painter.drawRoundedRect(badge, kBadgeRadius, kBadgeRadius);
    AppIcons::paint(painter, badge, NoticeIcons::campaign, kBadgeIcon, badgeColor);

    // This area spans the row's full height, so the dot or chevron is centred vertically while the
    // badge stays level with the title.
    const QRectF trailing(width() - kPaddingX - kTrailing, 0, kTrailing, height());
    if (m_unread) {
        QRectF dot(0, 0, kDot, kDot);
        dot.moveCenter(trailing.center());
        painter.setBrush(palette.brand);
        painter.drawEllipse(dot);
    } else {
        AppIcons::paint(painter, trailing, NoticeIcons::chevronRight, kTrailing, palette.textSecondary);
    }
}

#include "moc_notice_list_item.cpp"
