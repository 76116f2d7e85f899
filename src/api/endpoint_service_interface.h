#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The endpoints of the endpoint service's current selector.
struct EndpointSelectorView {
    // The current base URL; none before the first race.
    std::optional<QString> baseUrl;
    QStringList relayDomains;
    // The edge hosts.
    QStringList directDomains;
    QString defaultHost;
};

// What the proxy-core configuration needs of the endpoint service: the
// service's own endpoints, which must bypass the tunnel. The endpoint
// service implements it and is registered under this type as well.
class EndpointServiceInterface {
public:
    virtual ~EndpointServiceInterface() = default;

    virtual EndpointSelectorView currentSelector() const = 0;
};
