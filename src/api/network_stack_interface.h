#pragma once

#include "connection/connection_enums.h"

// The local IP stack as the network-stack service last measured it. The
// service implements it and is registered under this type as well, so the
// device metadata can read it.
class NetworkStackInterface {
public:
    virtual ~NetworkStackInterface() = default;

    virtual NetworkStack currentStack() const = 0;
};
