#pragma once

#include <QString>

// The helper's few diagnostics: one line on standard error per message,
// "<UTC time> com.veskvpn.veskvpn.helper[<pid>]: <message>". Requests and
// clients are never logged; only start-up problems are, and a system proxy
// the start found left on a dead port and turned off.
class HelperLog {
public:
    static void error(const QString& message);
    static void notice(const QString& message);
};
