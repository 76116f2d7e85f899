#pragma once

#include "home/quick_link.h"

#include <QList>
#include <QWidget>

class QuickLinkSheetTile;

// Every quick link as a sheet tile, in rows that wrap and are centred, 14
// apart across and 20 down.
class QuickLinksSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacingX = 14;
    static constexpr int kSpacingY = 20;

    explicit QuickLinksSheet(QList<QuickLink> links, QWidget* parent = nullptr);

    QList<QuickLinkSheetTile*> tiles() const { return m_tiles; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int perRow(int width) const;

    QList<QuickLinkSheetTile*> m_tiles;
};
