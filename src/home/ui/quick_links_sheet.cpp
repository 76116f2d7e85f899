/*
 * Lays link tiles out in centred rows and reports the height they need. The constructor makes one
 * child tile per link. heightForWidth and resizeEvent both take their column count from perRow, so
 * both arrive at the same number of rows.
 */
#include "home/ui/quick_links_sheet.h"

#include "home/ui/quick_link_sheet_tile.h"

#include <algorithm>

namespace {
constexpr int kPadding = 16;
}

QuickLinksSheet::QuickLinksSheet(QList<QuickLink> links, QWidget* parent) : QWidget(parent) {
    for (QuickLink& link : links) m_tiles.append(new QuickLinkSheetTile(std::move(link), this));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int QuickLinksSheet::perRow(int width) const {
    const int room = std::max(0, width - 2 * kPadding);
    // n tiles need only n - 1 gaps, so one gap is added to the room before dividing. The floor of
    // 1 keeps heightForWidth from dividing by zero and the loop in resizeEvent moving on.
    return std::max(1, (room + kSpacingX) / (QuickLinkSheetTile::kWidth + kSpacingX));
}

int QuickLinksSheet::heightForWidth(int width) const {
    if (m_tiles.isEmpty()) return 0;
    // Rounds up: 7 tiles at 3 a row give (7 + 3 - 1) / 3 = 3 rows.
    const int rows = int((m_tiles.size() + perRow(width) - 1) / perRow(width));
    const int tile = m_tiles.first()->sizeHint().height();
    return kPadding + rows * tile + (rows - 1) * kSpacingY + kPadding;
}

QSize QuickLinksSheet::sizeHint() const {
    constexpr int kWidth = 480;
    return QSize(kWidth, heightForWidth(kWidth));
}

void QuickLinksSheet::resizeEvent(QResizeEvent*) {
    const int columns = perRow(width());
    for (qsizetype start = 0; start < m_tiles.size(); start += columns) {
        const qsizetype count = std::min<qsizetype>(columns, m_tiles.size() - start);
        // Measured from the row's own tile count, so a short last row is centred too.
        const int rowWidth = int(count) * QuickLinkSheetTile::kWidth + int(count - 1) * kSpacingX;
        int x = (width() - rowWidth) / 2;
        const int row = int(start / columns);
        for (qsizetype i = start; i < start + count; ++i) {
            QuickLinkSheetTile* tile = m_tiles[i];
            tile->move(x, kPadding + row * (tile->height() + kSpacingY));
            x += tile->width() + kSpacingX;
        }
    }
}

#include "moc_quick_links_sheet.cpp"
