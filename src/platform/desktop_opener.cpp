#include "platform/desktop_opener.h"

#include "core/timer_service.h"

#include <QProcess>
#include <QStandardPaths>

#include <coroutine>
#include <memory>
#include <optional>

namespace {
// The first of the opener's exit, its failure to start and the end of the
// wait; it resumes the awaiting coroutine once.
struct Settlement {
    std::optional<FileOpenResult> result;
    std::coroutine_handle<> waiting;
    TimerService::Id timer = 0;

    void settle(FileOpenResult outcome) {
        if (result) return;
        result = std::move(outcome);
        TimerService::instance().cancel(timer);
        if (waiting) std::exchange(waiting, {}).resume();
    }
};

struct SettlementAwaiter {
    std::shared_ptr<Settlement> settlement;
    bool await_ready() const noexcept { return settlement->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { settlement->waiting = handle; }
    void await_resume() const noexcept {}
};

FileOpenResult exitResult(int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit) return {FileOpenResultType::error, QStringLiteral("the opener crashed")};
    switch (code) {
        case 0:
            return {};
        case 2:
            return {FileOpenResultType::fileNotFound, QStringLiteral("the opener found no such file")};
        case 3:
            return {FileOpenResultType::noAppToOpen, QStringLiteral("no method available for opening it")};
        default:
            return {FileOpenResultType::error, QStringLiteral("the opener failed with status ") + QString::number(code)};
    }
}
}  // namespace

namespace DesktopOpener {

bool isAvailable() {
    return !QStandardPaths::findExecutable(QString::fromLatin1(kProgram)).isEmpty();
}

QCoro::Task<FileOpenResult> open(QString target, std::chrono::milliseconds wait) {
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(kProgram));
    if (program.isEmpty())
        co_return FileOpenResult{FileOpenResultType::noAppToOpen, QStringLiteral("the desktop has no opener")};
    auto settlement = std::make_shared<Settlement>();
    // Owned by nobody: once the wait is over it may run on (the application
    // it started), and it must not end with the client.
    auto* process = new QProcess();
    process->setProgram(program);
    // One argument, never through a shell.
    process->setArguments({target});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, settlement](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        settlement->settle(exitResult(code, status));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, settlement](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        process->deleteLater();
        settlement->settle({FileOpenResultType::noAppToOpen, QStringLiteral("the opener did not start")});
    });
    settlement->timer = TimerService::instance().singleShot(wait, [settlement] {
        // Still running: the application it started runs in its place.
        settlement->settle({});
    });
    process->start();
    SettlementAwaiter awaiter{settlement};
    co_await awaiter;
    co_return *settlement->result;
}

}  // namespace DesktopOpener
