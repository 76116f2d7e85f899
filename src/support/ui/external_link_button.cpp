/*
 * Opens http and https links in the browser and draws the button that does so. A tap runs the
 * handler set in the constructor, which passes the stored url to openUpgradeLink; the address is
 * checked at that moment, not when the button is built. The label is a child view placed by hand
 * in resizeEvent, while the box behind it is painted here.
 */
#include "support/ui/external_link_button.h"

#include "core/app_log.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/brand_links.h"
#include "core/ui/kit/plain_text_view.h"
#include "home/quick_link.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr qreal kButtonRadius = 12;
constexpr int kPaddingX = 16;
const TextStyle kButtonLabelStyle{15, 600, 1.35, {}};
}  // namespace

bool openUpgradeLink(const QString& url) {
    // The warning leaves the address itself out of the log.
    if (!isOpenableLinkUrl(url)) {
        AppLog::warn(QStringLiteral("upgrade link not opened: not an http or https address"));
        return false;
    }
    return launchExternalUrl(QUrl(url, QUrl::StrictMode));
}

ExternalLinkButton::ExternalLinkButton(const QString& labelKey, QString url, QWidget* parent)
    : TappableWidget(parent), m_label(new PlainTextView(QString(), kButtonLabelStyle, this)), m_url(std::move(url)) {
    setObjectName(QStringLiteral("ExternalLinkButton"));
    m_label->setTranslationKey(labelKey);
    m_label->setAlignment(Qt::AlignHCenter);
    m_label->setMaxLines(1);
    m_label->setColorRole([](const AppPalette& palette) { return palette.brand; });
    // Presses over the text go to the button beneath it.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setOnTap([this] { openUpgradeLink(m_url); });
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSizePolicy(policy);
}

QString ExternalLinkButton::label() const {
    return m_label->text();
}

int ExternalLinkButton::heightForWidth(int) const {
    return kHeight;
}

QSize ExternalLinkButton::sizeHint() const {
    return QSize(m_label->sizeHint().width() + 2 * kPaddingX, kHeight);
}

// Uses the radius of the painted box, so the two outlines agree.
QPainterPath ExternalLinkButton::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kButtonRadius, kButtonRadius);
    return path;
}

void ExternalLinkButton::resizeEvent(QResizeEvent*) {
    // At least 1, for a button narrower than both paddings: a width of 20 gives max(1, 20 - 32) =
    // 1.
    const int inner = std::max(1, width() - 2 * kPaddingX);
    const int h = m_label->heightForWidth(inner);
    m_label->setGeometry(kPaddingX, (height() - h) / 2, inner, h);
}

void ExternalLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    painter.setPen(QPen(withOpacity(palette.brand, 0.35), 1));
    painter.setBrush(palette.brandTint);
    // Inset by half the pen's width, so the 1-wide border is not cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kButtonRadius, kButtonRadius);
    paintInk(painter, palette.brand);
}

#include "moc_external_link_button.cpp"
