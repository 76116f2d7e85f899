#include "bench_app.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <memory>
#include <stdexcept>

namespace {

struct RunState {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
};

QCoro::Task<> watchRun(QCoro::Task<> task, std::shared_ptr<RunState> state) {
    try {
        co_await task;
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

}  // namespace

QCoreApplication& ensureBenchApp() {
    if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
    // QCoreApplication keeps references to argc and argv: both live as long as it.
    static int argc = 1;
    static char name[] = "vesk_bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

void runBenchTask(QCoro::Task<> task, std::chrono::milliseconds limit) {
    auto state = std::make_shared<RunState>();
    QCoro::Task<> watching = watchRun(std::move(task), state);
    if (!state->done) {
        QTimer::singleShot(limit, &state->loop, [&state] { state->loop.quit(); });
        state->loop.exec();
    }
    if (!state->done) throw std::runtime_error("the benchmark's run did not end in time");
    if (state->error) std::rethrow_exception(state->error);
}
