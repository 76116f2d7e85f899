/*
 * Draws a tinted, outlined box with an icon on the left and a wrapped message beside it. The
 * message is a child widget that resizeEvent places, while paintEvent draws the box and the icon;
 * both rely on the same padding and icon sizes. The height follows from the message's wrapping at
 * the width left over.
 */
#include "support/ui/download_error_view.h"

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kViewPadding = 12;
constexpr int kIcon = 20;
constexpr int kIconGap = 10;
constexpr qreal kViewRadius = 12;
const TextStyle kMessageStyle{14, 400, 1.45, {}};
}  // namespace

DownloadErrorView::DownloadErrorView(QWidget* parent)
    : QWidget(parent), m_message(new PlainTextView(QString(), kMessageStyle, this)) {
    setObjectName(QStringLiteral("DownloadErrorView"));
    m_message->setColorRole([](const AppPalette& palette) { return palette.error; });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void DownloadErrorView::setMessageKey(const QString& key) {
    m_message->setTranslationKey(key);
    // The new text may wrap to another number of lines, so a surrounding layout has to ask for the
    // height again.
    updateGeometry();
}

QString DownloadErrorView::messageText() const {
    return m_message->text();
}

int DownloadErrorView::heightForWidth(int width) const {
    // A width of 400 leaves 400 - 24 - 20 - 10 = 346 for the text; resizeEvent must use the same
    // sum, or the text would wrap differently from what was measured.
    const int textW = std::max(1, width - 2 * kViewPadding - kIcon - kIconGap);
    return 2 * kViewPadding + std::max(kIcon, m_message->heightForWidth(textW));
}

QSize DownloadErrorView::sizeHint() const {
    return QSize(400, heightForWidth(400));
}

void DownloadErrorView::resizeEvent(QResizeEvent*) {
    const int textW = std::max(1, width() - 2 * kViewPadding - kIcon - kIconGap);
    m_message->setGeometry(kViewPadding + kIcon + kIconGap, kViewPadding, textW, m_message->heightForWidth(textW));
}

void DownloadErrorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // Half a pixel inwards, so the outline, 1 wide, lies wholly inside the widget and is not cut
    // at its edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(palette.error, 0.45), 1));
    painter.setBrush(withOpacity(palette.error, 0.08));
    painter.drawRoundedRect(box, kViewRadius, kViewRadius);
    // The icon sits on the first line of the message.
    const qreal lineH = kMessageStyle.lineHeight();
    // A line lower than the icon gives an offset of 0, so the icon never rises into the padding.
    const QRectF icon(kViewPadding, kViewPadding + std::max<qreal>(0, (lineH - kIcon) / 2), kIcon, kIcon);
    AppIcons::paint(painter, icon, AppIcons::errorOutline, kIcon, palette.error);
}

#include "moc_download_error_view.cpp"
