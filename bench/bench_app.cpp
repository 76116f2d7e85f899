#include "bench_app.h"

#include <QCoreApplication>

QCoreApplication& ensureBenchApp() {
    if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
    // QCoreApplication keeps references to argc and argv: both live as long as it.
    static int argc = 1;
    static char name[] = "vesk_bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}
