/*
 * Passes an exit code to the installed handler, or to QCoreApplication::exit when there is none,
 * which makes the event loop return.
 */
#include "platform/app_exit.h"

#include <QCoreApplication>

namespace {
AppExit::Handler& installedHandler() {
    static AppExit::Handler handler;
    return handler;
}
}  // namespace

namespace AppExit {

void exit(int code) {
    if (const Handler& handler = installedHandler()) {
        handler(code);
        return;
    }
    QCoreApplication::exit(code);
}

void setHandler(Handler handler) {
    installedHandler() = std::move(handler);
}

}  // namespace AppExit
