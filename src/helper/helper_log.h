#pragma once

#include <QString>

// The helper's few diagnostics: one line on standard error per message,
// "<UTC time> com.veskvpn.veskvpn.helper[<pid>]: <message>". Requests and
// clients are never logged; only start-up problems are.
class HelperLog {
public:
    static void error(const QString& message);
};
