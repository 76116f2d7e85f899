#pragma once

#include "core/wire_json.h"
#include "shop/order.h"

#include <QList>

// One page of the order list.
struct OrderPage {
    QList<Order> items;
    qint64 total = 0;

    // From an answer body: the items are its "data" when that is a list
    // (an element that is not an object fails the page with WireTypeError),
    // otherwise none; the total is its "total" when that is a number,
    // otherwise the number of items.
    static OrderPage fromJson(const WireJson& body);

    bool operator==(const OrderPage&) const = default;
};
