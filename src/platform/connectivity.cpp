/*
 * Searches a report for a link; an empty report has none.
 */
#include "platform/connectivity.h"

bool reportMeansLink(const ConnectivityReport& report) {
    for (const ConnectivityKind kind : report)
        if (kind != ConnectivityKind::none) return true;
    return false;
}

#include "moc_connectivity.cpp"
