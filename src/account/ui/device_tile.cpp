/*
 * Builds and paints the card for one device and picks the icon for a platform text. The
 * constructor lays out the badge, title, chip, small texts and trailing widget once from the
 * values it is given. After that the one setter changes the selection, and it does so by driving
 * an animation value between 0 and 1. Each change of that value repaints the card, and paintEvent
 * works out the border's width and colour from it. The chip and the card ask for the palette at
 * every paint.
 */
#include "account/ui/device_tile.h"

#include "account/device_labels.h"
#include "account/ui/account_icons.h"
#include "account/ui/tinted_icon_square.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/paint/app_animation.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace {
constexpr qreal kRadius = 14;
constexpr qreal kSelectedBorder = 1.2;
constexpr qreal kIdleBorder = 0.8;

// The "this device" chip beside the title.
class CurrentChip : public QWidget {
public:
    explicit CurrentChip(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    QSize sizeHint() const override {
        PlainTextLayout text(label(), style());
        // Room for 8 px on each side of the text and 2 px above and below it: a text 60.2 wide
        // gives 61 + 16 = 77. The fixed size policy makes this the chip's real size.
        return QSize(qCeil(text.naturalWidth()) + 16, qCeil(style().lineHeight()) + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette.brand, 0.14));
        // A radius of half the height turns the short sides into half circles.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        PlainTextLayout text(label(), style().withColor(palette.brand));
        text.setAlignment(Qt::AlignHCenter);
        const QSizeF size = text.layout(width());
        // Centres the laid-out text vertically: a chip 19 high with text 15 high starts it at y =
        // 2.
        text.paint(painter, QPointF(0, (height() - size.height()) / 2));
    }
    void changeEvent(QEvent* event) override {
        // The label is looked up on each measure and paint, so nothing is stored to refresh. The
        // layout must still ask for the size again, or the new text would be drawn in the old
        // width.
        if (event->type() == QEvent::LanguageChange) updateGeometry();
        QWidget::changeEvent(event);
    }

private:
    static QString label() { return appText(QStringLiteral("devices.current.tag")); }
    static TextStyle style() { return TextStyle{11, 600, 1.3, QColor()}; }
};

PlainTextView* smallText(const QString& text, QWidget* parent) {
    auto* view = new PlainTextView(text, TextStyle{12, 400, 1.35, QColor()}, parent);
    view->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    return view;
}
}  // namespace

// The match is exact and case-sensitive, so "iOS" gets the generic icon. An empty optional equals
// none of the texts and ends there too.
AppIcon devicePlatformIcon(const std::optional<QString>& platform) {
    if (platform == u"ios" || platform == u"macos") return AccountIcons::laptopMac;
    if (platform == u"android") return AccountIcons::android;
    if (platform == u"windows") return AccountIcons::desktopWindows;
    if (platform == u"linux") return AccountIcons::terminal;
    if (platform == u"web") return AccountIcons::publicGlobe;
    return AccountIcons::devices;
}

DeviceTile::DeviceTile(DeviceInfo device, std::optional<QString> nickname, bool isCurrent, bool selected,
                       std::function<void()> onTap, QWidget* trailing, QWidget* parent)
    : TappableWidget(parent),
      m_device(std::move(device)),
      m_selected(selected),
      m_border(new AppAnimation(kBorderDuration, easeOutCurve(), this)) {
    // The start value goes in before the connection, so a tile created as selected starts with its
    // full border instead of growing into it.
    m_border->setValue(selected ? 1 : 0);
    connect(m_border, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setOnTap(std::move(onTap));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(new TintedIconSquare(devicePlatformIcon(m_device.platform), 40, 22, this), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    // The `device` argument has been moved from by now, so everything below reads m_device. The
    // title is settled here once; a new nickname needs a new tile.
    m_title = new PlainTextView(deviceRowTitle(m_device, nickname), TextStyle{15, 600, 1.35, QColor()}, this);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_title->setMaxLines(1);
    // The title takes the spare width, while the chip beside it keeps its own size.
    titleRow->addWidget(m_title, 1);
    if (isCurrent) titleRow->addWidget(new CurrentChip(this), 0, Qt::AlignVCenter);
    column->addLayout(titleRow);
    column->addWidget(smallText(appText(QStringLiteral("devices.meta.lastSeen"),
                                        {{QStringLiteral("time"), formatRelativeTime(m_device.lastSeenAt)}}),
                                this));
    const QString meta = deviceMetaLine(m_device);
    // An empty meta line adds no view, so the column has no blank row or extra 2 px gap.
    if (!meta.isEmpty()) column->addWidget(smallText(meta, this));
    row->addLayout(column, 1);
    // Adding it to the row makes this tile the parent of `trailing`, so it is destroyed with the
    // tile.
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

void DeviceTile::setSelected(bool selected) {
    // Setting the same state again leaves a running animation alone. On a real change m_selected
    // flips at once and the border follows.
    if (m_selected == selected) return;
    m_selected = selected;
    m_border->animateTo(selected ? 1 : 0);
}

QString DeviceTile::title() const {
    return m_title->text();
}

qreal DeviceTile::borderWidth() const {
    // Linear between the two widths: halfway, 0.8 + 0.4 * 0.5 = 1.0.
    return kIdleBorder + (kSelectedBorder - kIdleBorder) * m_border->value();
}

QColor DeviceTile::borderColor() const {
    const AppPalette palette = AppPalette::of(this);
    const double t = m_border->value();
    const QColor from = palette.brandTint;
    const QColor to = palette.brand;
    // Each channel, alpha included, moves on its own from brandTint at 0 to brand at 1. A red of
    // 0.2 heading for 0.6 is 0.3 at t = 0.25.
    return QColor::fromRgbF(
        from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
        from.blueF() + (to.blueF() - from.blueF()) * t, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

QPainterPath DeviceTile::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void DeviceTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const qreal border = borderWidth();
    // The pen is centred on its path, so the box shrinks by half the border on each side. A border
    // of 1.2 gives an inset of 0.6; without it the outer half of the stroke would be cut off.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(QPen(borderColor(), border));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(box, kRadius, kRadius);
    // Clipping comes after the box is drawn, so it limits just the ink, which would otherwise run
    // over the rounded corners.
    painter.setClipPath(tapShape());
    paintInk(painter, palette.brand);
}

#include "moc_device_tile.cpp"
