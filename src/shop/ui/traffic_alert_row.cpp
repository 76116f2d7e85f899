/*
 * Derives the tone and title from the low flag and passes them to the CardActionRow base, with the
 * same icon and action text in both cases.
 */
#include "shop/ui/traffic_alert_row.h"

#include "core/app_translations.h"
#include "shop/ui/shop_icons.h"

TrafficAlertRow::TrafficAlertRow(std::function<void()> onTap, bool low, QWidget* parent)
    : CardActionRow(
          ShopIcons::dataUsage, low ? CardTone::amber : CardTone::error,
          appText(low ? QStringLiteral("home.sub.lowTraffic.title") : QStringLiteral("home.sub.depleted.title")),
          std::move(onTap), appText(QStringLiteral("home.sub.depleted.action")), parent),
      m_low(low) {}

#include "moc_traffic_alert_row.cpp"
