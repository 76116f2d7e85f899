#include "bench_app.h"

#include <QApplication>

QCoreApplication& ensureBenchApp() {
    if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
    // Screens are timed in the software raster of the offscreen platform,
    // unless a display is asked for.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv: both live as long as it.
    static int argc = 1;
    static char name[] = "vesk_bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

namespace {
QCoro::Task<> markDone(QCoro::Task<> task, bool* done, bool* failed) {
    try {
        co_await task;
    } catch (...) {
        *failed = true;
    }
    *done = true;
}
}  // namespace

bool driveTask(QCoro::Task<> task) {
    bool done = false;
    bool failed = false;
    QCoro::Task<> watcher = markDone(std::move(task), &done, &failed);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return !failed;
}
