#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "home/quick_link.h"

#include <QList>
#include <QWidget>

#include <chrono>

class BackgroundVeil;
class EntranceOnce;
class QuickLinkTile;

// How many links a panel of a given size shows: columns of 72 and rows of
// 74 (under a 28-high header), at most 6 × 5; when the links outnumber the
// cells, the last cell is the tile for the rest.
struct QuickLinksPanelSizing {
    int columns = 1;
    int rows = 1;
    int capacity = 1;
    bool overflow = false;
    int shown = 0;

    static QuickLinksPanelSizing of(qreal width, qreal height, int linkCount);
};

// The tile that stands for the links beyond the panel's cells: a 40 × 40
// rounded box with three dots over "common.expand", 60 wide.
class QuickLinksMoreTile : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 60;
    static constexpr int kBox = 40;

    explicit QuickLinksMoreTile(std::function<void()> onTap, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
};

// The quick links beside the connection area: the header "home.quickLinks.title"
// with a chevron, then as many tiles as fit, left-aligned in rows that
// wrap, 8 apart, and the "more" tile when they do not all fit; the header
// and that tile open the sheet of all links. It enters once, as it is made:
// over 260 ms it slides in from 30 % of its width to the right (ease-out
// cubic) while it fades in (ease-in).
class QuickLinksPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kEntrance{260};
    static constexpr int kTileSize = 36;
    static constexpr int kSpacing = 8;
    static constexpr int kHeaderHeight = 20;

    explicit QuickLinksPanel(QList<QuickLink> links, QWidget* parent = nullptr);

    const QList<QuickLink>& links() const { return m_links; }
    QuickLinksPanelSizing sizing() const { return m_sizing; }
    QList<QuickLinkTile*> tiles() const { return m_tiles; }
    // nullptr while every link has its own tile.
    QuickLinksMoreTile* moreTile() const { return m_more; }
    TappableWidget* header() const { return m_header; }
    // The entrance now: how far right of its place and at what opacity.
    qreal slideOffset() const;
    double opacity() const;
    EntranceOnce* entrance() const { return m_entrance; }

    // Opens the sheet with every link.
    void openSheet() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildTiles();
    void place();

    QList<QuickLink> m_links;
    QuickLinksPanelSizing m_sizing;
    QWidget* m_content;
    TappableWidget* m_header;
    QList<QuickLinkTile*> m_tiles;
    QuickLinksMoreTile* m_more = nullptr;
    EntranceOnce* m_entrance;
    BackgroundVeil* m_veil;
};
