#pragma once

#include <QCoro/QCoroTask>

class QCoreApplication;

// The process-wide application object of the benchmarks: the one that
// exists, else one created on first call and kept until exit (a widget
// application, so screens can be timed too). Every bench file that needs an
// event loop calls this instead of making its own.
QCoreApplication& ensureBenchApp();

// Drives the task through the event loop; false when it failed.
bool driveTask(QCoro::Task<> task);
