/*
 * Settles a link's picture once, at construction, from the first source that has it: a bundled
 * asset, then the image cache, then a download. Only the download is asynchronous, and when it
 * ends fetch() stores the result and asks for a repaint. Painting looks at nothing but m_image, so
 * the letter shows during the wait and stays if the load yields nothing.
 */
#include "home/ui/quick_link_icon.h"

#include "core/async.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/network_image_cache.h"
#include "home/quick_link_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

QuickLinkIcon::QuickLinkIcon(QuickLink link, TextStyle fallbackStyle, QWidget* parent)
    : QWidget(parent), m_link(std::move(link)), m_fallbackStyle(std::move(fallbackStyle)) {
    // Lets taps fall through to the parent widget, which the icon would otherwise cover.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (const std::optional<QString> asset = quickLinkAssetFor(quickLinkHost(m_link))) {
        m_image = QImage(QStringLiteral(":/") + *asset);
        return;
    }
    const QUrl url(quickLinkIconUrl(m_link));
    NetworkImageCache& cache = NetworkImageCache::instance();
    if (const std::optional<QImage> kept = cache.cached(url)) {
        m_image = *kept;
        return;
    }
    if (!NetworkImageCache::isFetchable(url)) return;
    m_loading = true;
    fireAndForget(fetch(QPointer<QuickLinkIcon>(this), url.toString()));
}

QCoro::Task<> QuickLinkIcon::fetch(QPointer<QuickLinkIcon> icon, QString url) {
    QCoro::Task<std::optional<QImage>> loading = NetworkImageCache::instance().load(QUrl(url));
    const std::optional<QImage> image = co_await loading;
    // The widget can be deleted during the wait; the QPointer is then null and no member may be
    // touched.
    if (!icon) co_return;
    icon->m_loading = false;
    if (image) icon->m_image = *image;
    icon->update();
}

QString QuickLinkIcon::fallbackLetter(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("?");
    // A character outside the basic plane takes two code units.
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    // Upper-casing can lengthen the text: "ß" becomes "SS".
    return name.left(length).toUpper();
}

void QuickLinkIcon::setClipRadius(qreal radius) {
    m_clipRadius = radius;
    update();
}

void QuickLinkIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    if (m_clipRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, m_clipRadius, m_clipRadius);
        painter.setClipPath(clip);
    }
    if (!m_image.isNull()) {
        // A 64 × 32 image in a 34 × 34 box becomes 34 × 17 and is centred at y 8.5.
        QSizeF size = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), size);
        target.moveCenter(box.center());
        painter.drawImage(target, m_image);
        return;
    }
    TextStyle style = m_fallbackStyle;
    // Resolved at each paint, so an unset colour follows the current palette.
    if (!style.color.isValid()) style.color = AppPalette::of(this).textSecondary;
    painter.setFont(style.font());
    painter.setPen(style.color);
    drawCachedText(painter, box, Qt::AlignCenter, fallbackLetter(m_link.name));
}

#include "moc_quick_link_icon.cpp"
