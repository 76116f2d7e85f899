/*
 * Draws the tiles of the find-best sheet and the grid that arranges them. TileGrid gives its tiles
 * equal cells and works out its height from their number, so adding a tile both places them anew
 * and asks the parent layout for a new height. The tiles paint surface, ink and border over one
 * shared rounded shape, which is also their tap shape, and hand taps to the callback given at
 * construction. Where a tile has a selection, it changes only through setSelected(). Layout sums
 * are made once for measuring and again for placing or painting, and the two must agree.
 */
#include "nodes/ui/find_best_tiles.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/two_way_toggle.h"
#include "nodes/latency_format.h"
#include "nodes/ui/country_flag_view.h"
#include "nodes/ui/latency_color.h"
#include "nodes/ui/nodes_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr int kSpacing = 8;
constexpr qreal kRadius = 12;
const TextStyle kCountryStyle{13, 600, 1.3, {}};
constexpr int kCountryPad = 8;
constexpr int kCountryNameLines = 2;
const TextStyle kTilesCountStyle{11, 500, 1.3, {}};
const TextStyle kModeTitleStyle{14, 600, 1.4, {}};
const TextStyle kModeDescriptionStyle{12, 400, 1.45, {}};
const TextStyle kNodeStyle{13, 500, 1.3, {}};
const TextStyle kLatencyStyle{11, 600, 1.3, {}};
constexpr int kModePad = 14;
constexpr int kModeIcon = 22;
constexpr std::chrono::milliseconds kSelect{180};

// Half a pixel in from each edge, so that a 1 px border centred on the path fills whole pixels and
// is not cut off by the widget's edge.
QPainterPath roundedShape(const QWidget* widget) {
    QPainterPath path;
    path.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    return path;
}

// The line limit and alignment are set before layout(), whose measured height then centres the
// line vertically in the box.
void paintTileLine(QPainter& painter, const QString& text, const TextStyle& style, const QRectF& box,
                   Qt::Alignment alignment = Qt::AlignLeft) {
    PlainTextLayout layout(text, style);
    layout.setMaxLines(1);
    layout.setAlignment(alignment);
    const QSizeF size = layout.layout(box.width());
    layout.paint(painter, QPointF(box.left(), box.center().y() - size.height() / 2));
}
}  // namespace

// ---- TileGrid

TileGrid::TileGrid(std::function<int(int)> columnsFor, qreal aspectRatio, QWidget* parent)
    : QWidget(parent), m_columnsFor(std::move(columnsFor)), m_aspect(aspectRatio) {
    // For a given set of tiles the height depends on the width alone, so the vertical policy is
    // fixed: a layout with room to spare must not stretch the grid past its rows.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The grid becomes the tile's parent and so its owner. Nothing takes a tile out of m_tiles again,
// so a tile must not be deleted while the grid is in use.
void TileGrid::addTile(QWidget* tile) {
    tile->setParent(this);
    // setParent() hides a widget that moves to a new parent, so without this call the tile would
    // stay invisible.
    tile->show();
    m_tiles.append(tile);
    // The new tile may start another row. place() is called directly because an unchanged grid
    // size brings no resizeEvent().
    updateGeometry();
    place();
}

// Rounds up to whole rows. Five tiles in 2 columns at width 416 have cells (416 - 8) / 2 = 204
// wide and (5 + 1) / 2 = 3 rows; with an aspect of 3 the height is 3 * 204 / 3 + 2 * 8 = 220.
int TileGrid::heightForWidth(int width) const {
    if (m_tiles.isEmpty()) return 0;
    const int columns = columnsFor(width);
    const qreal cell = (width - kSpacing * (columns - 1)) / static_cast<qreal>(columns);
    const int rows = static_cast<int>((m_tiles.size() + columns - 1) / columns);
    return static_cast<int>(std::ceil(rows * cell / m_aspect + (rows - 1) * kSpacing));
}

QSize TileGrid::sizeHint() const {
    return QSize(420, heightForWidth(420));
}

// Repeats the cell sum of heightForWidth(); changing only one of them would cut tiles off or leave
// a gap below. Rows fill from the left: index 4 in 2 columns goes to row 2, column 0, which with
// cells of 204 by 68 is at y = 2 * (68 + 8) = 152.
void TileGrid::place() {
    const int columns = columnsFor(width());
    const qreal cell = (width() - kSpacing * (columns - 1)) / static_cast<qreal>(columns);
    const qreal tile = cell / m_aspect;
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        const int row = static_cast<int>(i / columns);
        const int column = static_cast<int>(i % columns);
        // Positions stay fractional up to this point, so rounding does not add up across the
        // columns.
        m_tiles[i]->setGeometry(QRectF(column * (cell + kSpacing), row * (tile + kSpacing), cell, tile).toRect());
    }
}

void TileGrid::resizeEvent(QResizeEvent*) {
    place();
}

// ---- FindBestCountryTile

FindBestCountryTile::FindBestCountryTile(const QString& countryCode, const QString& name, int nodeCount,
                                         std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent),
      m_code(countryCode),
      m_name(name),
      m_count(nodeCount),
      m_flag(new CountryFlagView(countryCode, QSize(36, 26), 5, this)) {
    setObjectName(QStringLiteral("FindBestCountryTile"));
    setOnTap(std::move(onTap));
}

QPainterPath FindBestCountryTile::tapShape() const {
    return roundedShape(this);
}

// Lays the name out with the width and line limit that paintEvent() uses, so the flag is placed
// for the lines really drawn. An empty name still counts as one line, and the width is kept at 1
// or more for a tile narrower than its padding.
int FindBestCountryTile::nameLines() const {
    PlainTextLayout layout(m_name, kCountryStyle);
    layout.setMaxLines(kCountryNameLines);
    layout.layout(std::max(1, width() - 2 * kCountryPad));
    return std::max(1, layout.lineCount());
}

void FindBestCountryTile::resizeEvent(QResizeEvent*) {
    // Flag, name and count line with their gaps form one block, centred vertically. When the block
    // is taller than the tile, top stays at 0 so that the flag is not pushed above the edge.
    const qreal content = 26 + 6 + nameLines() * kCountryStyle.lineHeight() + 4 + kTilesCountStyle.lineHeight();
    const int top = static_cast<int>(std::max<qreal>(0, (height() - content) / 2));
    m_flag->setGeometry((width() - 36) / 2, top, 36, 26);
}

void FindBestCountryTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QPainterPath shape = tapShape();
    painter.fillPath(shape, palette.surface);
    paintInk(painter, palette.textPrimary);
    painter.strokePath(shape, QPen(palette.brandTint, 1));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a flag with its top at
    // 10 has its bottom at 35, and the name starts at 42. Reading the flag's position keeps the
    // text in step with resizeEvent().
    const qreal nameTop = m_flag->geometry().bottom() + 1 + 6;
    // A name too long for the tile's width takes a second line.
    PlainTextLayout name(m_name, kCountryStyle.withColor(palette.textPrimary));
    name.setMaxLines(kCountryNameLines);
    name.setAlignment(Qt::AlignHCenter);
    const QSizeF nameSize = name.layout(std::max(1, width() - 2 * kCountryPad));
    name.paint(painter, QPointF(kCountryPad, nameTop));
    const QString count = QString::number(m_count);
    const QFontMetricsF metrics(kTilesCountStyle.font());
    // Icon and number are centred as one group, so the number has to be measured first. It is
    // drawn at left + 17, after the 14 px icon box and the 3 px gap.
    const qreal countWidth = 14 + 3 + metrics.horizontalAdvance(count);
    // The minimum of one line matches nameLines(), so the count keeps its place under an empty
    // name.
    const qreal countTop = nameTop + std::max(nameSize.height(), kCountryStyle.lineHeight()) + 4;
    const qreal left = (width() - countWidth) / 2;
    AppIcons::paint(painter, QRectF(left, countTop, 14, kTilesCountStyle.lineHeight()), AppIcons::dns, 13,
                    palette.textSecondary);
    painter.setFont(kTilesCountStyle.font());
    painter.setPen(palette.textSecondary);
    drawCachedText(painter, QRectF(left + 17, countTop, countWidth, kTilesCountStyle.lineHeight()),
                   Qt::AlignLeft | Qt::AlignVCenter, count);
}

// ---- FindBestModeTile

FindBestModeTile::FindBestModeTile(AppIcon icon, QString title, QString description, bool selected,
                                   std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent),
      m_icon(icon),
      m_selected(selected),
      m_title(new PlainTextView(title, kModeTitleStyle, this)),
      m_description(new PlainTextView(description, kModeDescriptionStyle, this)),
      m_toggle(new TwoWayToggle(kSelect, easeOutCubicCurve(), selected, this)) {
    setObjectName(QStringLiteral("FindBestModeTile"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_description->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    // The texts are child widgets lying over the tile; transparent to the mouse, they let a press
    // reach the tile itself.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_description->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_toggle, &AnimationPattern::changed, this, qOverload<>(&QWidget::update));
    setOnTap(std::move(onTap));
}

// isSelected() answers with the new state at once, while the look follows m_toggle, whose changed
// signal repaints the tile.
void FindBestModeTile::setSelected(bool selected) {
    m_selected = selected;
    m_toggle->setOn(selected);
    update();
}

void FindBestModeTile::setDescription(const QString& description) {
    m_description->setText(description);
    // The new text may wrap to another number of lines, so the layout has to ask for the height
    // again.
    updateGeometry();
}

int FindBestModeTile::heightForWidth(int width) const {
    // The 24 px are kept free for the check, selected or not, so the text does not wrap anew on
    // selection. resizeEvent() must reach the same width: at 420 it is 420 - 28 - 22 - 12 - 24 =
    // 334 here and 420 - 48 - 14 - 24 = 334 there.
    const int text = width - 2 * kModePad - kModeIcon - 12 - 24;
    return kModePad * 2 + m_title->heightForWidth(text) + 2 + m_description->heightForWidth(text);
}

QSize FindBestModeTile::sizeHint() const {
    return QSize(420, heightForWidth(420));
}

void FindBestModeTile::resizeEvent(QResizeEvent*) {
    const int x = kModePad + kModeIcon + 12;
    const int text = width() - x - kModePad - 24;
    const int title = m_title->heightForWidth(text);
    m_title->setGeometry(x, kModePad, text, title);
    m_description->setGeometry(x, kModePad + title + 2, text, m_description->heightForWidth(text));
}

QPainterPath FindBestModeTile::tapShape() const {
    return roundedShape(this);
}

void FindBestModeTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // Background, border and check all follow this one value, so they move together. Halfway, at
    // 0.5, the background is at 2 %, the border 1.25 px wide and the check half opaque.
    const double t = m_toggle->value();
    const QPainterPath shape = tapShape();
    painter.fillPath(shape, palette.surface);
    painter.fillPath(shape, withOpacity(palette.brand, 0.04 * t));
    paintInk(painter, palette.textPrimary);
    painter.strokePath(shape, QPen(mixColors(palette.brandTint, palette.brand, t), 1 + 0.5 * t));
    AppIcons::paint(painter, QRectF(kModePad, kModePad, kModeIcon, kModeIcon), m_icon, kModeIcon, palette.brand);
    if (t > 0)
        AppIcons::paint(painter, QRectF(width() - kModePad - 20, (height() - 20) / 2.0, 20, 20), AppIcons::checkCircle,
                        20, withOpacity(palette.brand, t));
}

// ---- FindBestNodeTile

FindBestNodeTile::FindBestNodeTile(QString name, std::optional<int> latencyMs, bool selected,
                                   std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent), m_name(std::move(name)), m_latency(latencyMs), m_selected(selected) {
    setObjectName(QStringLiteral("FindBestNodeTile"));
    setOnTap(std::move(onTap));
}

void FindBestNodeTile::setSelected(bool selected) {
    m_selected = selected;
    update();
}

QString FindBestNodeTile::latencyText() const {
    // Tests whether a latency is present, not its value, so 0 still gives a text.
    return m_latency ? formatLatency(*m_latency) : QString();
}

QColor FindBestNodeTile::latencyTextColor() const {
    return latencyColor(m_latency, AppPalette::of(this));
}

QPainterPath FindBestNodeTile::tapShape() const {
    return roundedShape(this);
}

void FindBestNodeTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QPainterPath shape = tapShape();
    painter.fillPath(shape, m_selected ? withOpacity(palette.brand, 0.04) : palette.surface);
    paintInk(painter, palette.textPrimary);
    painter.strokePath(shape, m_selected ? QPen(palette.brand, 1.5) : QPen(palette.brandTint, 1));
    const QRectF check(10, (height() - 20) / 2.0, 20, 20);
    AppIcons::paint(painter, check, m_selected ? NodesIcons::checkBox : NodesIcons::checkBoxOutlineBlank, 20,
                    m_selected ? palette.brand : palette.textSecondary);
    // QRectF::right() is the true edge, here 30, so the text starts at 38. A tile 200 px wide
    // leaves it 200 - 38 - 10 = 152 px.
    const qreal x = check.right() + 8;
    const qreal width = this->width() - x - 10;
    // Name and latency are centred as one block; without a latency the name alone takes the
    // middle.
    if (m_latency) {
        const qreal nameHeight = kNodeStyle.lineHeight();
        const qreal total = nameHeight + kLatencyStyle.lineHeight();
        const qreal top = (height() - total) / 2;
        paintTileLine(painter, m_name, kNodeStyle.withColor(palette.textPrimary), QRectF(x, top, width, nameHeight));
        paintTileLine(painter, latencyText(), kLatencyStyle.withColor(latencyTextColor()),
                      QRectF(x, top + nameHeight, width, kLatencyStyle.lineHeight()));
    } else {
        paintTileLine(painter, m_name, kNodeStyle.withColor(palette.textPrimary),
                      QRectF(x, (height() - kNodeStyle.lineHeight()) / 2, width, kNodeStyle.lineHeight()));
    }
}

#include "moc_find_best_tiles.cpp"
