/*
 * Supplies the small building blocks of the invite page: text factories, icon glyphs, panels,
 * dividers and brand marks. Colours are passed as roles or read from the palette during painting,
 * so no widget stores a finished colour. The decorative widgets let mouse events through, which
 * keeps a tappable panel beneath them responsive over its whole area. The panel is the one
 * tappable part, and it draws tap ink just while it has an action.
 */
#include "referral/ui/invite_page_parts.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace InviteText {
QColor primary(const AppPalette& palette) {
    return palette.textPrimary;
}
QColor secondary(const AppPalette& palette) {
    return palette.textSecondary;
}
QColor brand(const AppPalette& palette) {
    return palette.brand;
}

PlainTextView* make(const QString& value, const TextStyle& style, PlainTextView::ColorRole role, int maxLines) {
    auto* view = new PlainTextView(value, style);
    view->setColorRole(std::move(role));
    // Zero or less leaves the view's own line limit untouched.
    if (maxLines > 0) view->setMaxLines(maxLines);
    return view;
}

QString of(const char* key) {
    return appText(QString::fromLatin1(key));
}

// Returns a layout without a parent; the caller must add it to another layout, which then takes it
// over with its widgets. The title gets its key, not a finished text.
QHBoxLayout* rocketHeading(const char* titleKey) {
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new InviteGlyph(InvitePageIcons::rocket, 20, brand), 0, Qt::AlignVCenter);
    auto* title = make(QString(), kTitle, primary, 1);
    title->setTranslationKey(QString::fromLatin1(titleKey));
    heading->addWidget(title, 1, Qt::AlignVCenter);
    return heading;
}
}  // namespace InviteText

InviteGlyph::InviteGlyph(AppIcon icon, int size, ColorRole color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(std::move(color)) {
    // Leaves 2 on each side of the glyph, so a glyph of 14 takes up 18.
    setFixedSize(size + 4, size + 4);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void InviteGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // An empty colour role falls back to the primary text colour.
    AppIcons::paint(painter, QRectF(rect()), m_icon, m_size, m_color ? m_color(palette) : palette.textPrimary);
}

InvitePanel::InvitePanel(qreal radius, QWidget* parent) : TappableWidget(parent), m_radius(radius) {}

void InvitePanel::setTinted(bool tinted) {
    if (m_tinted == tinted) return;
    m_tinted = tinted;
    update();
}

void InvitePanel::setOutlined(bool outlined) {
    if (m_outlined == outlined) return;
    m_outlined = outlined;
    update();
}

void InvitePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the whole outline inside:
    // at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(m_outlined ? QPen(palette.brand, 1) : QPen(withOpacity(palette.textSecondary, 0.12), 1));
    painter.setBrush(m_tinted ? palette.brandTint : palette.surface);
    painter.drawRoundedRect(box, m_radius, m_radius);
    if (hasTapAction()) {
        QPainterPath shape;
        shape.addRoundedRect(box, m_radius, m_radius);
        // Without the clip the ink would spill over the rounded corners.
        painter.setClipPath(shape);
        paintInk(painter, palette.brand);
    }
}

// Just the thickness is fixed; the length comes from the surrounding layout.
InviteDivider::InviteDivider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void InviteDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(AppPalette::of(this).textSecondary, 0.2));
}

namespace {
QString markPath(const QString& mark) {
    return QStringLiteral(":/icons/brand_marks/%1.svg").arg(mark);
}
}  // namespace

InviteBrandMark::InviteBrandMark(const QString& mark, int size, QWidget* parent)
    : QWidget(parent), m_mark(mark), m_size(size) {
    setFixedSize(size + 4, size + 4);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool InviteBrandMark::isLoaded() const {
    // Reads and parses the SVG anew on every call, independently of painting.
    return QSvgRenderer(markPath(m_mark)).isValid();
}

// Draws the mark into an image of its own first, because the recolouring must not affect what is
// already painted behind the widget. A mark that cannot be read leaves the widget blank.
void InviteBrandMark::paintEvent(QPaintEvent*) {
    QSvgRenderer renderer(markPath(m_mark));
    if (!renderer.isValid()) return;
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels for sharp edges: a mark of 20 at ratio 2 gets a 40 by 40 image that
    // still counts as 20 wide when drawn.
    QImage image(QSize(m_size, m_size) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter shape(&image);
        shape.setRenderHint(QPainter::Antialiasing);
        renderer.render(&shape, QRectF(0, 0, m_size, m_size));
        // SourceIn keeps the alpha of the drawn shape and replaces its colours, so the fill tints
        // the mark and leaves the rest transparent.
        shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
        shape.fillRect(QRectF(0, 0, m_size, m_size), AppPalette::of(this).textPrimary);
    }
    QPainter painter(this);
    // The offset of 2 centres the image in the widget, which is 4 larger than the mark.
    painter.drawImage(QPointF(2, 2), image);
}

#include "moc_invite_page_parts.cpp"
