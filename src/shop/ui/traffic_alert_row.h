#pragma once

#include "shop/ui/card_action_row.h"

// The row that warns of used-up or nearly used-up traffic: the data-usage
// icon, the title ("home.sub.lowTraffic.title" in amber when low, else
// "home.sub.depleted.title" in the error colour), "home.sub.depleted.action"
// and a chevron. A tap opens the traffic-depleted sheet.
class TrafficAlertRow : public CardActionRow {
    Q_OBJECT

public:
    TrafficAlertRow(std::function<void()> onTap, bool low, QWidget* parent = nullptr);

    bool isLow() const { return m_low; }

private:
    bool m_low;
};
