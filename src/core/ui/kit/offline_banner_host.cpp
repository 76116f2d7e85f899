/*
 * Stacks a child widget under a painted strip that shows while a monitor object's offline property
 * is true. The property is looked up by name, so no monitor type is needed here. Its notify signal
 * leads to a re-read that lays the child out, repaints and then tells listeners. Layout, size hint
 * and painting take the strip's height from one function, so they agree.
 */
#include "core/ui/kit/offline_banner_host.h"

#include "core/app_translations.h"
#include "core/neighbour_services.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_layout.h"

#include <QEvent>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal kHostIcon = 14;
constexpr qreal kGap = 6;
constexpr int kSpacing = 6;
const TextStyle kTextStyle{12, 400, 1.3, {}};
constexpr char kOfflineProperty[] = "offline";
}  // namespace

OfflineBannerHost::OfflineBannerHost(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child) {
    child->setParent(this);
    m_monitor = NeighbourServices::networkMonitor();
    if (m_monitor) {
        const QMetaObject* meta = m_monitor->metaObject();
        const QMetaProperty property = meta->property(meta->indexOfProperty(kOfflineProperty));
        if (property.hasNotifySignal()) {
            // The text must match the invokable method's signature exactly: after a rename the
            // lookup would fail at run time, not at compile time.
            const QMetaMethod slot = metaObject()->method(metaObject()->indexOfMethod("readMonitor()"));
            connect(m_monitor, property.notifySignal(), this, slot);
        }
        // Set directly, so construction emits no change; the child gets its place at the first
        // resize.
        m_offline = m_monitor->property(kOfflineProperty).toBool();
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void OfflineBannerHost::readMonitor() {
    const bool offline = m_monitor && m_monitor->property(kOfflineProperty).toBool();
    // A notification without a real change stops here, sparing a layout and a signal.
    if (offline == m_offline) return;
    m_offline = offline;
    layoutChildren();
    update();
    // Emitted last, so listeners find the child already moved and the new safe area in force.
    emit offlineChanged(offline);
}

int OfflineBannerHost::safeAreaTop() const {
    const OverlayHost* host = OverlayHost::of(this);
    // Rounded up so that a fractional inset is fully cleared: 20.5 gives 21.
    return host ? static_cast<int>(std::ceil(host->insets().safeTop)) : 0;
}

int OfflineBannerHost::bannerHeight() const {
    if (!m_offline) return 0;
    // With a line height of 15.6 and a safe area of 24, this is 24 + 6 + 16 + 6 = 52.
    return safeAreaTop() + kSpacing + static_cast<int>(std::ceil(kTextStyle.lineHeight())) + kSpacing;
}

int OfflineBannerHost::childSafeAreaTop() const {
    return m_offline ? 0 : safeAreaTop();
}

QSize OfflineBannerHost::sizeHint() const {
    return m_child->sizeHint() + QSize(0, bannerHeight());
}

void OfflineBannerHost::layoutChildren() {
    const int banner = bannerHeight();
    // A host shorter than the strip gives the child height 0, not a negative one.
    m_child->setGeometry(0, banner, width(), std::max(0, height() - banner));
}

void OfflineBannerHost::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void OfflineBannerHost::changeEvent(QEvent* event) {
    // A new language or text scale can change the strip's height: the
    // content moves with it, so it never runs under the strip.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        layoutChildren();
        // The size hint includes the strip, so a parent layout has to ask for it again.
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

void OfflineBannerHost::paintEvent(QPaintEvent*) {
    const int banner = bannerHeight();
    if (banner == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    painter.fillRect(QRect(0, 0, width(), banner), palette.background);
    PlainTextLayout text(appText(QStringLiteral("network.offline")), kTextStyle.withColor(palette.error));
    text.setMaxLines(1);
    // Leaves room for the icon and gap: a 200 wide host gives the text at most 180.
    const qreal textWidth = std::min(text.naturalWidth(), width() - kHostIcon - kGap);
    const QSizeF size = text.layout(textWidth);
    const qreal rowWidth = kHostIcon + kGap + size.width();
    // Icon, gap and text are centred as one row: text 100 wide makes a row of 120, which starts at
    // 40 in a 200 wide host.
    const qreal left = (width() - rowWidth) / 2;
    const qreal top = safeAreaTop() + kSpacing;
    const qreal middle = top + kTextStyle.lineHeight() / 2;
    AppIcons::paint(painter, QRectF(left, middle - kHostIcon / 2, kHostIcon, kHostIcon), AppIcons::wifiOff, kHostIcon,
                    palette.error);
    text.paint(painter, QPointF(left + kHostIcon + kGap, top));
}

#include "moc_offline_banner_host.cpp"
