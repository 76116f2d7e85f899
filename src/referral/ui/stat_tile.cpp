#include "referral/ui/stat_tile.h"

namespace {
RewardRowContent contentOf(AppIcon icon, RewardTone tone, const QString& label, const QString& value) {
    const auto mapped = tone == RewardTone::accent ? RewardRowContent::Tone::accent : RewardRowContent::Tone::brand;
    return RewardRowContent{icon, mapped, label, value};
}
}  // namespace

StatTile::StatTile(AppIcon icon, RewardTone tone, const QString& label, const QString& value, QWidget* parent)
    : RewardRow(contentOf(icon, tone, label, value), parent) {
    setObjectName(QStringLiteral("StatTile"));
}

#include "moc_stat_tile.cpp"
