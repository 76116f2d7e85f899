#include <QApplication>
#include <gtest/gtest.h>

// Every test executable runs with one QApplication (offscreen platform), so
// services and widgets alike can be built and their event loop pumped.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
