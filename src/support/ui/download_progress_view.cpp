/*
 * Shows a label and a percentage in one row with a progress bar beneath. setProgress is the way
 * in: it stores the clamped value, renews the text, places the children again and asks for a
 * repaint, and paintEvent then draws the bar from m_progress. The bar keeps to the bottom edge,
 * and the row is centred in the height left above it.
 */
#include "support/ui/download_progress_view.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kBarGap = 8;
constexpr int kPercentGap = 12;
const TextStyle kLabelStyle{14, 500, 1.4, {}};
const TextStyle kPercentStyle{14, 600, 1.4, {}};
}  // namespace

DownloadProgressView::DownloadProgressView(QWidget* parent)
    : QWidget(parent),
      m_label(new PlainTextView(QString(), kLabelStyle, this)),
      m_percent(new PlainTextView(QString(), kPercentStyle, this)) {
    setObjectName(QStringLiteral("DownloadProgressView"));
    m_label->setTranslationKey(QStringLiteral("upgrade.downloading"));
    m_label->setMaxLines(2);
    m_label->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_percent->setMaxLines(1);
    m_percent->setColorRole([](const AppPalette& palette) { return palette.brand; });
    // Set here as well, because setProgress returns early when the value is unchanged and would
    // leave the text empty.
    m_percent->setText(percentText());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString DownloadProgressView::percentText() const {
    // Rounded to the nearest whole number: 0.424 shows 42%, and 0.996 already shows 100% while the
    // bar is not quite full.
    return QString::number(std::lround(m_progress * 100)) + QLatin1Char('%');
}

void DownloadProgressView::setProgress(double progress) {
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == m_progress) return;
    m_progress = progress;
    m_percent->setText(percentText());
    updateGeometry();
    // The new text may need another width while the widget keeps its size, and then no resize
    // event would come. The handler must go on ignoring its argument, which is null here.
    resizeEvent(nullptr);
    update();
}

int DownloadProgressView::heightForWidth(int width) const {
    // "100%" keeps its room, so the row never moves as the number grows.
    const int percentW = m_percent->sizeHint().width();
    const int labelW = std::max(1, width - percentW - kPercentGap);
    return std::max(m_label->heightForWidth(labelW), m_percent->sizeHint().height()) + kBarGap + kBarHeight;
}

QSize DownloadProgressView::sizeHint() const {
    return QSize(400, heightForWidth(400));
}

QRectF DownloadProgressView::barRect() const {
    return QRectF(0, height() - kBarHeight, width(), kBarHeight);
}

void DownloadProgressView::resizeEvent(QResizeEvent*) {
    const QSize percent = m_percent->sizeHint();
    const int labelW = std::max(1, width() - percent.width() - kPercentGap);
    // With 40 left for the row, a label of 40 starts at 0 and a percentage of 20 starts at 10.
    const int rowH = height() - kBarGap - kBarHeight;
    const int labelH = m_label->heightForWidth(labelW);
    m_label->setGeometry(0, (rowH - labelH) / 2, labelW, labelH);
    m_percent->setGeometry(width() - percent.width(), (rowH - percent.height()) / 2, percent.width(), percent.height());
}

void DownloadProgressView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const AppPalette palette = AppPalette::of(this);
    const QRectF bar = barRect();
    painter.setBrush(palette.brandTint);
    painter.drawRoundedRect(bar, kBarHeight / 2.0, kBarHeight / 2.0);
    if (m_progress > 0) {
        QRectF filled = bar;
        // Never narrower than the bar is high, so the rounded ends keep their shape at small
        // values. The test above keeps this minimum from showing as a dot at 0.
        filled.setWidth(std::max<qreal>(kBarHeight, bar.width() * m_progress));
        painter.setBrush(palette.brand);
        painter.drawRoundedRect(filled, kBarHeight / 2.0, kBarHeight / 2.0);
    }
}

#include "moc_download_progress_view.cpp"
