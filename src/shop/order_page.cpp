/*
 * Turns an order list answer into items and a total, counting the items when no numeric total is
 * given.
 */
#include "shop/order_page.h"

#include "shop/shop_json.h"

OrderPage OrderPage::fromJson(const WireJson& body) {
    OrderPage page;
    page.items = readObjectList<Order>(jsonMember(body, "data"), "an order", &Order::fromJson);
    const WireJson& total = jsonMember(body, "total");
    page.total = total.is_number() ? jsonInt(total) : page.items.size();
    return page;
}
