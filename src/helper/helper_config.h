#pragma once

#include <QtGlobal>

// Static values of the helper's service.
struct HelperConfig {
    HelperConfig() = delete;

    // The name clients look the service up by; on Linux also the name of the
    // listening socket inside the socket directory.
    static constexpr char machServiceName[] = "Q7ZT2M9KXD.group.com.veskvpn.veskvpn.helper";
    // Second value of the version reply; raised when the calls change shape.
    static constexpr qint64 protocolVersion = 1;
};
