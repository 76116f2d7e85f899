/*
 * Paints the local proxy address as one tappable row and copies it on a tap. The address is never
 * stored: address() works it out on each call, so measuring, painting and copying all read the
 * port of that moment. rebuild() therefore only sets the visibility and asks for a new layout and
 * repaint, whenever the status, the tunnel mode or a port changes. sizeHint(), rowRect() and
 * paintEvent() have to agree on the same widths, gaps and fonts.
 */
#include "connection/ui/local_proxy_address_card.h"

#include "connection/ui/connection_icons.h"
#include "connection/ui/show_in_place.h"
#include "connection/vpn_connection_controller.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/text_style.h"

#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal kIconSize = 16;
constexpr qreal kGap = 8;
constexpr qreal kBoxPaddingX = 10;
constexpr qreal kBoxHeight = 26;
constexpr qreal kFontSize = 12;
constexpr qreal kPillPaddingX = 8;

QFont prefixFont() {
    return TextStyle{kFontSize, 500, 1.3, {}}.font();
}

QFont addressFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system font does not pass through TextStyle, so the text scale is applied here. Pixel
    // sizes are whole numbers: a scale of 1.3 gives 15.6, rounded to 16.
    font.setPixelSize(static_cast<int>(std::lround(kFontSize * TextStyle::textScale())));
    font.setWeight(QFont::DemiBold);
    return font;
}

// Measures with the two fonts that paintEvent() draws with; changing a font in one place only
// would make the text miss the box.
qreal boxWidth(const QString& address) {
    return kBoxPaddingX * 2 +
           QFontMetricsF(prefixFont()).horizontalAdvance(QString::fromLatin1(LocalProxyAddressCard::kPrefix)) +
           QFontMetricsF(addressFont()).horizontalAdvance(address);
}
}  // namespace

LocalProxyAddressCard::LocalProxyAddressCard(QWidget* parent) : TappableWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Looked up once. If no controller is registered at this point, m_vpn stays null and the card
    // stays hidden.
    m_vpn = ServiceRegistry::instance().find<VpnConnectionController>();
    if (m_vpn) {
        connect(m_vpn, &VpnConnectionController::statusChanged, this, &LocalProxyAddressCard::rebuild);
        connect(m_vpn, &VpnConnectionController::tunnelModeChanged, this, &LocalProxyAddressCard::rebuild);
        connect(m_vpn, &VpnConnectionController::mixedPortInUseChanged, this, &LocalProxyAddressCard::rebuild);
    }
    // The configured port matters only while the connection reports none, but a change can still
    // alter the address and so the width.
    if (auto* settings = ServiceRegistry::instance().find<VpnSettingsController>())
        connect(settings, &VpnSettingsController::mixedPortChanged, this, &LocalProxyAddressCard::rebuild);
    setOnTap([this] { copyAddress(); });
    rebuild();
}

QString LocalProxyAddressCard::address() const {
    std::optional<int> port;
    if (m_vpn) port = m_vpn->mixedPortInUse();
    // The port in use comes first because the configured one can differ from it during a
    // connection. With neither known, the text ends after the colon.
    if (!port) {
        if (auto* settings = ServiceRegistry::instance().find<VpnSettingsController>()) port = settings->mixedPort();
    }
    return QStringLiteral("127.0.0.1:") + (port ? QString::number(*port) : QString());
}

QString LocalProxyAddressCard::displayText() const {
    return QString::fromLatin1(kPrefix) + address();
}

void LocalProxyAddressCard::rebuild() {
    const bool shown =
        m_vpn && m_vpn->status() == VpnStatus::connected && m_vpn->tunnelMode() == TunnelMode::systemProxy;
    m_shown = shown;
    showInPlace(this, shown);
    // The width depends on the number of digits in the port, so the layout is told even when the
    // visibility stays the same.
    updateGeometry();
    update();
}

void LocalProxyAddressCard::copyAddress() {
    // Copies only in the state in which the card is displayed, however the tap was triggered.
    if (!m_shown) return;
    QGuiApplication::clipboard()->setText(address());
    AppToast::success(appText(QStringLiteral("common.copied")), this);
}

QSize LocalProxyAddressCard::sizeHint() const {
    const qreal width = kIconSize + kGap + boxWidth(address()) + kGap + kIconSize;
    // For a box of 200.3 px the row is 248.3 px; with 8 px of pill padding on both sides that
    // makes 264.3, rounded up to 265, plus 2 px to spare: 267.
    return QSize(static_cast<int>(std::ceil(width + 2 * kPillPaddingX)) + 2, kHeight);
}

QRectF LocalProxyAddressCard::rowRect() const {
    const qreal width = kIconSize + kGap + boxWidth(address()) + kGap + kIconSize;
    // Centred in the width the widget really has: a 248 px row in 300 px starts at x = 26.
    // Painting and the tap shape both start from this rectangle.
    return QRectF((this->width() - width) / 2, 0, width, height());
}

QPainterPath LocalProxyAddressCard::tapShape() const {
    // A pill around the row, the shape of the address box it holds: the
    // hover, the ripple and the focus ring follow it.
    const QRectF pill = rowRect().adjusted(-kPillPaddingX, 0, kPillPaddingX, 0);
    QPainterPath path;
    path.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    return path;
}

void LocalProxyAddressCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // The ink goes first so that the icons, the box and the text lie on top of it.
    paintInk(painter, palette.textPrimary);
    const QRectF row = rowRect();
    const qreal middle = height() / 2.0;
    qreal x = row.left();
    AppIcons::paint(painter, QRectF(x, middle - kIconSize / 2, kIconSize, kIconSize), ConnectionIcons::lan, kIconSize,
                    palette.textSecondary);
    x += kIconSize + kGap;

    const QString addressText = address();
    // Centred on the row's middle: at a height of 32 px the 26 px box starts at y = 3.
    const QRectF box(x, middle - kBoxHeight / 2, boxWidth(addressText), kBoxHeight);
    painter.setPen(QPen(palette.brandTint, 1));
    painter.setBrush(palette.surfaceVariant);
    // A stroke is centred on its outline, so the inset of half a pixel keeps the 1 px border
    // within the box.
    const QRectF pill = box.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    const QString prefix = QString::fromLatin1(kPrefix);
    const QFont prefixF = prefixFont();
    const QFont addressF = addressFont();
    qreal textX = box.left() + kBoxPaddingX;
    painter.setFont(prefixF);
    painter.setPen(palette.textSecondary);
    const qreal prefixWidth = QFontMetricsF(prefixF).horizontalAdvance(prefix);
    // The rectangle has one spare pixel for the text, but textX moves on by the measured width
    // alone, so the address starts right where the prefix ends.
    drawCachedText(painter, QRectF(textX, box.top(), prefixWidth + 1, box.height()),
                   Qt::AlignVCenter | Qt::TextSingleLine, prefix);
    textX += prefixWidth;
    painter.setFont(addressF);
    painter.setPen(palette.textPrimary);
    // The rectangle runs to the edge of the box, so the right padding serves as slack for the
    // address.
    drawCachedText(painter, QRectF(textX, box.top(), box.right() - textX, box.height()),
                   Qt::AlignVCenter | Qt::TextSingleLine, addressText);
    x = box.right() + kGap;
    AppIcons::paint(painter, QRectF(x, middle - kIconSize / 2, kIconSize, kIconSize), ConnectionIcons::contentCopy,
                    kIconSize, palette.textSecondary);
}

void LocalProxyAddressCard::changeEvent(QEvent* event) {
    // A new parent leaves the widget hidden, so its state is worked out and applied again.
    if (event->type() == QEvent::ParentChange) rebuild();
    TappableWidget::changeEvent(event);
}

#include "moc_local_proxy_address_card.cpp"
