/*
 * Shows as many links as the panel's size allows and hands the full list to a sheet. A resize
 * computes the sizing, rebuilds the tiles only if their number or the "more" tile changes, then
 * calls place(). The entrance calls place() too, on every change, so position and opacity are
 * derived there from its current value rather than stored. Header, tiles and "more" tile live in
 * m_content, which slides as one block inside the unmoved panel.
 */
#include "home/ui/quick_links_panel.h"

#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/entrance_once.h"
#include "home/ui/background_veil.h"
#include "home/ui/home_icons.h"
#include "home/ui/quick_link_tile.h"
#include "home/ui/quick_links_sheet.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kColumnWidth = 72;
constexpr int kRowHeight = 74;
// Equals kHeaderHeight + kSpacing (20 + 8), the height at which place() starts the first row; the
// two must change together.
constexpr int kHeaderBlock = 28;
constexpr int kMaxColumns = 6;
constexpr int kMaxRows = 5;
constexpr double kSlideFraction = 0.3;
constexpr qreal kChevron = 16;

TextStyle titleStyle() {
    return TextStyle{13, 500, 1.3, {}};
}

// Takes the list by value, so the coroutine does not depend on the panel that started it still
// being there.
QCoro::Task<> showLinksSheet(QList<QuickLink> links) {
    QCoro::Task<std::optional<QVariant>> sheet =
        showAppSheet(new QuickLinksSheet(std::move(links)), appText(QStringLiteral("home.quickLinks.title")));
    co_await sheet;
}

// The panel's header: its title and a small chevron, tappable as a whole.
class LinksHeader final : public TappableWidget {
public:
    explicit LinksHeader(QWidget* parent) : TappableWidget(parent) { setCursor(Qt::PointingHandCursor); }

    QSize sizeHint() const override {
        const qreal text = QFontMetricsF(titleStyle().font()).horizontalAdvance(title());
        // Text, a gap of 2 and the chevron; paintEvent() uses the same offsets, so a change here
        // belongs there as well.
        return QSize(static_cast<int>(std::ceil(text + 2 + kChevron)), QuickLinksPanel::kHeaderHeight);
    }

protected:
    static QString title() { return appText(QStringLiteral("home.quickLinks.title")); }
    QPainterPath tapShape() const override {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        return path;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        paintInk(painter, palette.textSecondary);
        const QFont font = titleStyle().font();
        const QString text = title();
        const qreal width = QFontMetricsF(font).horizontalAdvance(text);
        painter.setFont(font);
        painter.setPen(palette.textSecondary);
        // One unit wider than measured, so rounding does not clip the last letter.
        drawCachedText(painter, QRectF(0, 0, width + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        AppIcons::paint(painter, QRectF(width + 2, (height() - kChevron) / 2, kChevron, kChevron),
                        HomeIcons::chevronRight, kChevron, palette.textSecondary);
    }
};
}  // namespace

// The added 8 makes up for the last column and row having no gap after them. At 300 × 250 that is
// floor(308 / 72) = 4 columns and floor(230 / 74) = 3 rows, so 12 cells: 12 links are all shown,
// while 15 give 11 tiles and the "more" tile. The lower bound of 1 keeps a tiny panel at one cell,
// which with two links holds just the "more" tile. These numbers decide how many tiles exist;
// place() wraps them by their real widths.
QuickLinksPanelSizing QuickLinksPanelSizing::of(qreal width, qreal height, int linkCount) {
    QuickLinksPanelSizing sizing;
    sizing.columns = std::clamp(static_cast<int>(std::floor((width + 8) / kColumnWidth)), 1, kMaxColumns);
    sizing.rows = std::clamp(static_cast<int>(std::floor((height - kHeaderBlock + 8) / kRowHeight)), 1, kMaxRows);
    sizing.capacity = sizing.columns * sizing.rows;
    sizing.overflow = sizing.capacity < linkCount;
    sizing.shown = sizing.overflow ? sizing.capacity - 1 : linkCount;
    return sizing;
}

QuickLinksMoreTile::QuickLinksMoreTile(std::function<void()> onTap, QWidget* parent) : TappableWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setOnTap(std::move(onTap));
}

QSize QuickLinksMoreTile::sizeHint() const {
    const TextStyle label{10, 400, 1.3, {}};
    return QSize(kWidth, kBox + QuickLinkTile::kLabelGap + static_cast<int>(std::ceil(label.lineHeight())));
}

QPainterPath QuickLinksMoreTile::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), QuickLinkTile::kRadius, QuickLinkTile::kRadius);
    return path;
}

void QuickLinksMoreTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    paintInk(painter, palette.textPrimary);
    // In a width of 60 this is x 10.5 and 39 wide, so the 1-wide border fills exactly the 40 box.
    const QRectF box((width() - kBox) / 2.0 + 0.5, 0.5, kBox - 1, kBox - 1);
    painter.setPen(QPen(withOpacity(palette.textSecondary, 0.18), 1));
    painter.setBrush(palette.surfaceVariant);
    painter.drawRoundedRect(box, QuickLinkTile::kRadius, QuickLinkTile::kRadius);
    AppIcons::paint(painter, box, HomeIcons::moreHoriz, 22, palette.textSecondary);
    TextStyle label{10, 400, 1.3, palette.textSecondary};
    const QFont font = label.font();
    const QRectF line(0, kBox + QuickLinkTile::kLabelGap, width(), label.lineHeight());
    painter.setFont(font);
    painter.setPen(label.color);
    drawCachedText(painter, line, Qt::AlignCenter,
                   QFontMetricsF(font).elidedText(appText(QStringLiteral("common.expand")), Qt::ElideRight, width()));
}

// The entrance runs linearly because slideOffset() and opacity() each apply their own curve to its
// value. The veil is created after m_content and therefore stacks above it.
QuickLinksPanel::QuickLinksPanel(QList<QuickLink> links, QWidget* parent)
    : QWidget(parent),
      m_links(std::move(links)),
      m_content(new QWidget(this)),
      m_header(new LinksHeader(m_content)),
      m_entrance(new EntranceOnce(kEntrance, QEasingCurve(QEasingCurve::Linear), this)),
      m_veil(new BackgroundVeil(this)) {
    m_header->setOnTap([this] { openSheet(); });
    m_header->resize(m_header->sizeHint());
    connect(m_entrance, &EntranceOnce::changed, this, &QuickLinksPanel::place);
    m_veil->setContentOpacity(opacity());
}

// A panel 200 wide starts 60 to the right and ends at 0.
qreal QuickLinksPanel::slideOffset() const {
    const double eased = easeOutCubicCurve().valueForProgress(std::clamp(m_entrance->value(), 0.0, 1.0));
    return kSlideFraction * width() * (1 - eased);
}

double QuickLinksPanel::opacity() const {
    return cubicCurve(0.42, 0.0, 1.0, 1.0).valueForProgress(std::clamp(m_entrance->value(), 0.0, 1.0));
}

// The sheet gets a copy of the whole list, including links that already have a tile.
void QuickLinksPanel::openSheet() const {
    fireAndForget(showLinksSheet(m_links));
}

// Reads m_sizing, which must be up to date before the call. The old widgets are deleted at once,
// so the list and m_more are reset with them; place() would otherwise move dangling pointers.
void QuickLinksPanel::rebuildTiles() {
    qDeleteAll(m_tiles);
    m_tiles.clear();
    delete m_more;
    m_more = nullptr;
    for (int i = 0; i < m_sizing.shown; ++i) {
        auto* tile = new QuickLinkTile(m_links[i], true, kTileSize, m_content);
        // A child added to a parent that is already visible stays hidden until shown explicitly.
        tile->show();
        m_tiles.append(tile);
    }
    if (m_sizing.overflow) {
        m_more = new QuickLinksMoreTile([this] { openSheet(); }, m_content);
        m_more->show();
    }
}

void QuickLinksPanel::resizeEvent(QResizeEvent*) {
    const QuickLinksPanelSizing sizing = QuickLinksPanelSizing::of(width(), height(), int(m_links.size()));
    // Going from 300 to 310 wide keeps 4 columns, so the tiles are kept and merely placed again.
    const bool changed = sizing.shown != m_sizing.shown || sizing.overflow != m_sizing.overflow ||
                         (m_tiles.isEmpty() && !m_more && !m_links.isEmpty());
    m_sizing = sizing;
    if (changed) rebuildTiles();
    place();
}

// Lays the cells out from the content's origin first, since the block can be centred only once its
// size is known.
void QuickLinksPanel::place() {
    QList<QWidget*> cells;
    for (QuickLinkTile* tile : m_tiles) cells.append(tile);
    if (m_more) cells.append(m_more);
    // Tiles wrap within the width, left-aligned; the block is centred.
    int x = 0;
    int y = kHeaderHeight + kSpacing;
    int rowHeight = 0;
    int blockWidth = m_header->width();
    for (QWidget* cell : cells) {
        // The x > 0 test lets a cell wider than the panel take a row of its own instead of leaving
        // an empty row before it. At a width of 150, tiles of 56 go to 0 and 64; the third would
        // end at 184 and wraps.
        if (x > 0 && x + cell->width() > width()) {
            x = 0;
            y += rowHeight + kSpacing;
            rowHeight = 0;
        }
        cell->move(x, y);
        x += cell->width() + kSpacing;
        rowHeight = std::max(rowHeight, cell->height());
        // x already includes the gap after the cell, which must not count towards the centred
        // width.
        blockWidth = std::max(blockWidth, x - kSpacing);
    }
    const int blockHeight = cells.isEmpty() ? kHeaderHeight : y + rowHeight;
    m_header->move(0, 0);
    // Content larger than the panel is pinned to the top left, so the header stays in view and the
    // excess runs off the far side.
    const int left = std::max(0, (width() - blockWidth) / 2);
    const int top = std::max(0, (height() - blockHeight) / 2);
    m_content->setGeometry(left + static_cast<int>(std::lround(slideOffset())), top, blockWidth, blockHeight);
    m_veil->setGeometry(rect());
    // The veil covers the whole panel, not just the block, so the fade also reaches content still
    // displaced by the slide.
    m_veil->setContentOpacity(opacity());
}

#include "moc_quick_links_panel.cpp"
