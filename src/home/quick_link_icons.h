#pragma once

#include "home/quick_link.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The web hosts of well-known sites whose icons ship with the app, each with
// its asset ("assets/images/quick_links/<site>.png", a Qt resource under
// ":/"), in table order.
const QList<std::pair<QString, QString>>& quickLinkAssetTable();
// The asset of the host, matched exactly as written (a host with or without
// a leading label such as "www" is another host); none for other hosts.
std::optional<QString> quickLinkAssetFor(const QString& host);
// The host of the link's address; "" when it has none.
QString quickLinkHost(const QuickLink& link);
// The site's part of a host for the favicon service: the host itself with at
// most two dot-separated labels, else its last two labels.
QString faviconDomainOf(const QString& host);
// The link's explicit icon when it has one, else the favicon service's
// address for its host: the base address (ending in "domain="), the domain
// and "&sz=64".
QString quickLinkIconUrl(const QuickLink& link);
