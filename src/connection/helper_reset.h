#pragma once

#include <QCoro/QCoroTask>

// Asks the native side to restart the privileged helper ("compat.resetHelper"
// on the tunnel channel). Its answer is ignored; a platform error is logged
// as a warning with its code and message and passed on, so a dialog that
// runs it stays open and shows the error.
QCoro::Task<> resetPrivilegedHelper();
