#pragma once

#include "referral/referral_enums.h"
#include "shop/ui/reward_row.h"

// One reward row of the reward dialog: the plans tab's reward line with the
// reward label's icon, tone (primary: the brand colour, accent: the accent),
// title and value text; one drawing for both dialogs.
class StatTile : public RewardRow {
    Q_OBJECT

public:
    StatTile(AppIcon icon, RewardTone tone, const QString& label, const QString& value, QWidget* parent = nullptr);
};
