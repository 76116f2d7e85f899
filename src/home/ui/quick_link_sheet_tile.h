#pragma once

#include "home/ui/quick_link_tile.h"

// One quick link in the sheet of all links: a column 72 wide with a 48 × 48
// rounded box (radius 12, hairline border, clipped) holding the icon with a
// 20 pt semibold fallback letter, and the name in 13 pt under it, one line
// (set down to 80 % when slightly too long), cut with an ellipsis beyond
// that. A tap opens the link; the sheet stays open.
class QuickLinkSheetTile : public QuickLinkTile {
    Q_OBJECT

public:
    static constexpr int kWidth = 72;
    static constexpr int kBox = 48;

    explicit QuickLinkSheetTile(QuickLink link, QWidget* parent = nullptr);
};
