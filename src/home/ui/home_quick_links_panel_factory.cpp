/*
 * Makes a new quick-links panel from the given links and parent.
 */
#include "home/ui/home_quick_links_panel_factory.h"

#include "home/ui/quick_links_panel.h"

QWidget* HomeQuickLinksPanelFactory::createQuickLinksPanel(const QList<QuickLink>& links, QWidget* parent) {
    return new QuickLinksPanel(links, parent);
}
