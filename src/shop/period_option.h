#pragma once

#include "shop/shop_enums.h"

#include <QList>
#include <QPair>
#include <QString>

// One row of the period table every shop screen uses.
struct PeriodOption {
    PeriodKey key = PeriodKey::month;
    // The translation key of its label.
    QString labelKey;
    // Its length; 0 for the one-time (lifetime) period.
    int months = 0;

    bool operator==(const PeriodOption&) const = default;
};

// A plan's prices by period, in the order month, quarter, halfYear, year,
// twoYear, threeYear, forever; only periods with a price above 0.
using PeriodPrices = QList<QPair<PeriodKey, qint64>>;

PeriodOption periodOptionOf(PeriodKey key);
// The plan's price field of the period ("half_year_price"), which an order
// request also sends as its period.
QString priceKey(PeriodKey key);
// The period a plan card starts from: the first present of year, halfYear,
// quarter, month, twoYear, threeYear, forever; month for no prices.
PeriodKey preferredPeriod(const PeriodPrices& prices);
