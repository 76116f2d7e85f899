/*
 * Loads flag images by country code and draws them cropped into rounded boxes. The widget looks
 * its image up once per code change and keeps it, so painting does no lookup. A null image is the
 * one sign of a missing flag: it selects the fallback icon in paintEvent.
 */
#include "nodes/ui/country_flag_view.h"

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

QImage countryFlagImage(const QString& countryCode) {
    // Failed lookups are stored too, as null images, so an unknown code is not tried again. The
    // hash has no lock, so callers must stay on one thread.
    static QHash<QString, QImage> cache;
    const QString code = countryCode.toLower();
    const auto found = cache.constFind(code);
    if (found != cache.constEnd()) return *found;
    QImage image;
    // Only two letters name a file of the set; anything else has no flag.
    if (code.size() == 2 && code[0].isLetter() && code[1].isLetter())
        image.load(QStringLiteral(":/icons/flags/png250px/") + code + QStringLiteral(".png"));
    cache.insert(code, image);
    return image;
}

void paintFlagFallbackIcon(QPainter& painter, const QRectF& box, const AppPalette& palette, qreal size) {
    AppIcons::paint(painter, box, AppIcons::public_, size, palette.textSecondary);
}

void paintImageCover(QPainter& painter, const QImage& image, const QRectF& box, qreal radius) {
    if (image.isNull() || box.isEmpty()) return;
    const QSizeF source = image.size();
    // The larger ratio makes the image cover both sides. A 250×125 image in a 30×22 box scales by
    // max(0.12, 0.176) = 0.176, so a middle part about 170 wide and the full 125 high is drawn.
    const qreal scale = std::max(box.width() / source.width(), box.height() / source.height());
    const QSizeF cut(box.width() / scale, box.height() / scale);
    const QRectF from((source.width() - cut.width()) / 2, (source.height() - cut.height()) / 2, cut.width(),
                      cut.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(box, image, from);
    painter.restore();
}

CountryFlagView::CountryFlagView(QString countryCode, QSize size, qreal radius, QWidget* parent)
    : QWidget(parent), m_size(size), m_radius(radius) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCountryCode(countryCode);
}

void CountryFlagView::setCountryCode(const QString& countryCode) {
    m_code = countryCode;
    m_image = countryFlagImage(countryCode);
    update();
}

void CountryFlagView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    if (m_image.isNull()) {
        paintFlagFallbackIcon(painter, box, AppPalette::of(this), std::min(box.width(), box.height()) * 0.8);
        return;
    }
    paintImageCover(painter, m_image, box, m_radius);
    // A thin edge, so white flags stand apart from a light surface.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppPalette::of(this).brandTint, 0.5));
    painter.setBrush(Qt::NoBrush);
    // The inset is half the 0.5 pen width, which keeps the whole stroke inside the widget.
    painter.drawRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), m_radius, m_radius);
}

#include "moc_country_flag_view.cpp"
