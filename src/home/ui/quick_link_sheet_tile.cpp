/*
 * Passes the shared tile the sheet's sizes; layout, painting and taps are inherited.
 */
#include "home/ui/quick_link_sheet_tile.h"

QuickLinkSheetTile::QuickLinkSheetTile(QuickLink link, QWidget* parent)
    : QuickLinkTile(std::move(link), Metrics{kWidth, kBox, 20, 13, true}, parent) {}

#include "moc_quick_link_sheet_tile.cpp"
