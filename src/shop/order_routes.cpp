/*
 * Puts the trade number behind the route's prefix; percent-encoded text is pure ASCII, so
 * fromLatin1 loses nothing.
 */
#include "shop/order_routes.h"

#include <QUrl>

QString orderRoutePath(OrderRoute route, const QString& tradeNo) {
    const QString base =
        route == OrderRoute::detail ? QStringLiteral("/orders/detail/") : QStringLiteral("/orders/checkout/");
    return base + QString::fromLatin1(QUrl::toPercentEncoding(tradeNo));
}
