#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

class QCoreApplication;

// The process-wide application object of the benchmarks: the one that
// exists, else one created on first call and kept until exit. Every bench
// file that needs an event loop calls this instead of making its own.
QCoreApplication& ensureBenchApp();

// Runs the task on the event loop until it ends; throws when it fails or
// outlives the limit.
void runBenchTask(QCoro::Task<> task, std::chrono::milliseconds limit = std::chrono::seconds(120));
