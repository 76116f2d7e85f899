/*
 * A zero-timeout poll tells a live peer from an exited one.
 */
#include "trusted_peer.h"

#include <poll.h>

bool TrustedPeer::isAlive() const {
    if (!pidfd.isValid()) return false;
    pollfd watch{pidfd.get(), POLLIN, 0};
    return poll(&watch, 1, 0) == 0;
}
