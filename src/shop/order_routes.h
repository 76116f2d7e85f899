#pragma once

#include <QString>

// The pages of one order.
enum class OrderRoute { detail, checkout };

// "/orders/detail/" or "/orders/checkout/" + the trade number, the one way
// every caller builds these paths. The trade number is percent-encoded, so
// whatever it holds ("/", "?", "#", spaces) it stays one segment of the
// path; the router decodes it back into the route's "tradeNo".
QString orderRoutePath(OrderRoute route, const QString& tradeNo);
