#include "core/ui/frame/app_application.h"

#include <gtest/gtest.h>

// Every test executable runs with the client's application object
// (offscreen platform), so services and widgets alike can be built, their
// event loop pumped, and exceptions from event handlers caught as in the app.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    AppApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
