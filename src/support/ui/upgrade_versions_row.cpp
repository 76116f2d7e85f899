/*
 * Places two version pills of equal width at the row's edges and paints an arrow in the gap
 * between them. pillWidth() is the one source of that split for measuring, placing and painting,
 * so a change there moves all three together.
 */
#include "support/ui/upgrade_versions_row.h"

#include "core/ui/kit/app_palette.h"
#include "support/ui/upgrade_icons.h"
#include "support/ui/version_pill.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr qreal kArrowIcon = 22;
}

UpgradeVersionsRow::UpgradeVersionsRow(const QString& currentVersion, const QString& latestVersion, QWidget* parent)
    : QWidget(parent),
      m_current(new VersionPill(
          QStringLiteral("upgrade.currentVersion"), currentVersion,
          [](const AppPalette& palette) { return palette.textPrimary; },
          [](const AppPalette& palette) { return palette.surfaceVariant; }, this)),
      m_latest(new VersionPill(
          QStringLiteral("upgrade.latestVersion"), latestVersion,
          [](const AppPalette& palette) { return palette.brand; },
          [](const AppPalette& palette) { return palette.brandTint; }, this)) {
    setObjectName(QStringLiteral("UpgradeVersionsRow"));
    m_current->setObjectName(QStringLiteral("CurrentVersionPill"));
    m_latest->setObjectName(QStringLiteral("LatestVersionPill"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int UpgradeVersionsRow::pillWidth(int width) const {
    // Width 400 gives (400 - 32) / 2 = 184 for each pill. The floor of 1 keeps the width positive
    // when the row is narrower than the arrow's gap.
    return std::max(1, (width - kArrowWidth) / 2);
}

int UpgradeVersionsRow::heightForWidth(int width) const {
    const int pill = pillWidth(width);
    // The taller pill sets the height, and resizeEvent() stretches both to it.
    return std::max(m_current->heightForWidth(pill), m_latest->heightForWidth(pill));
}

QSize UpgradeVersionsRow::sizeHint() const {
    return QSize(400, heightForWidth(400));
}

void UpgradeVersionsRow::resizeEvent(QResizeEvent*) {
    const int pill = pillWidth(width());
    m_current->setGeometry(0, 0, pill, height());
    // Aligned to the right edge, so the odd pixel lost in the division goes to the gap: at width
    // 401 the pills stay 184 and the arrow gets 33.
    m_latest->setGeometry(width() - pill, 0, pill, height());
}

void UpgradeVersionsRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int pill = pillWidth(width());
    const QRectF arrow(pill, 0, width() - 2 * pill, height());
    AppIcons::paint(painter, arrow, UpgradeIcons::chevronRight, kArrowIcon, AppPalette::of(this).textSecondary);
}

#include "moc_upgrade_versions_row.cpp"
