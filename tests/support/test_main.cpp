#include "core/ui/frame/app_application.h"
#include "support/state_leak_check.h"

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
    // Nor is the desktop's opener: a link or file a test hands on without a
    // recorder of its own meets a bare desktop, whose xdg-open opens nothing
    // ("no method available"), and never starts the machine's browser.
    QTemporaryDir bareDesktop;
    if (!bareDesktop.isValid()) return 1;
    QFile opener(bareDesktop.filePath(QStringLiteral("xdg-open")));
    if (!opener.open(QIODevice::WriteOnly) || opener.write("#!/bin/sh\nexit 3\n") < 0) return 1;
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(bareDesktop.path()) + ':' + qgetenv("PATH"));
    AppApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    StateLeakCheck::install();
    return RUN_ALL_TESTS();
}
