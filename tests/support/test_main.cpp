#include "core/ui/frame/app_application.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Every test executable runs with the client's application object
// (offscreen platform), so services and widgets alike can be built, their
// event loop pumped, and exceptions from event handlers caught as in the app.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's configuration stays out of reach: a start turns launch at
    // login on, and must never write the autostart folder of the machine.
    QTemporaryDir configHome;
    if (!configHome.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    AppApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
