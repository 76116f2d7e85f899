/*
 * Accepts a TUN stack name only by exact, case-sensitive match.
 */
#include "connection/tun_settings.h"

bool isValidTunStack(const QString& stack) {
    return stack == u"system" || stack == u"gvisor" || stack == u"mixed";
}
