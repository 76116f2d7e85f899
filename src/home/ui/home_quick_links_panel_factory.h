#pragma once

#include "connection/ui/home_connect_section.h"

// The home area's maker of the connection section's quick-links panel.
class HomeQuickLinksPanelFactory final : public QuickLinksPanelFactory {
public:
    QWidget* createQuickLinksPanel(const QList<QuickLink>& links, QWidget* parent) override;
};
