/*
 * Decides whether this start becomes the client or ends in favour of one that runs already, and
 * raises the window for the latter case. The hand-over socket is asked first, then the lock, and
 * the socket again for a while if the lock is held elsewhere. Only when all that fails does the
 * start report a refusal.
 */
#include "shell/second_start.h"

#include "core/app_log.h"
#include "core/app_translations.h"
#include "platform/window_controller.h"
#include "shell/deep_link_hand_over.h"
#include "shell/single_instance_lock.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

namespace {
// How long a holder of the lock that does not answer yet may take to listen.
constexpr int kListenGraceMs = 2000;
constexpr unsigned long kRetryPauseMs = 50;

bool retryHandOver(const QString& path, const std::optional<QString>& link) {
    // With a pause of 50 ms in 2000 ms this makes at most about 40 tries. It pauses before the
    // first one because the caller has just failed to hand over, and it blocks the thread
    // meanwhile.
    const QDeadlineTimer deadline(kListenGraceMs);
    while (!deadline.hasExpired()) {
        QThread::msleep(kRetryPauseMs);
        if (DeepLinkHandOver::handOver(path, link)) return true;
    }
    return false;
}

void showAlreadyRunning() {
    // Where nobody can see a dialog (offscreen, minimal), the console says it.
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen" || platform == u"minimal") return;
    QMessageBox box(QMessageBox::Warning, bootText(QStringLiteral("boot.alreadyRunning.title")),
                    bootText(QStringLiteral("boot.alreadyRunning.body")));
    box.addButton(bootText(QStringLiteral("common.ok")), QMessageBox::AcceptRole);
    box.exec();
}
}  // namespace

// The caller must keep `lock` alive as long as the client runs, since its destructor releases the
// lock. An empty answer does not prove that the lock is held: it is also given when the lock was
// unavailable.
std::optional<int> settleSecondStart(SingleInstanceLock& lock, const QString& handOverPath,
                                     const std::optional<QString>& link) {
    if (DeepLinkHandOver::handOver(handOverPath, link)) return 0;
    switch (lock.acquire()) {
        case SingleInstanceLock::Result::acquired:
            return std::nullopt;
        case SingleInstanceLock::Result::unavailable:
            AppLog::warn(QStringLiteral("client lock not taken: ") + lock.errorString() + QStringLiteral(" (") +
                         lock.path() + u')');
            return std::nullopt;
        case SingleInstanceLock::Result::heldByAnother:
            break;
    }
    if (retryHandOver(handOverPath, link)) return 0;
    // Read after the retries, which gives a holder that has only just taken the lock time to write
    // its process number.
    const std::optional<qint64> holder = lock.holder();
    const QString refusal =
        QStringLiteral("another client (") +
        (holder ? QStringLiteral("process ") + QString::number(*holder) : QStringLiteral("process unknown")) +
        QStringLiteral(") uses ") + QFileInfo(lock.path()).absolutePath() +
        QStringLiteral(" and does not answer; this start ends");
    // The answer to whoever started it, so it goes to the standard error
    // whatever the console log is set to; no log file is open this early.
    const QByteArray line = QStringLiteral("veskvpn: ").toLocal8Bit() + refusal.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    // Comes after the line on the standard error, because the dialog blocks until it is dismissed.
    showAlreadyRunning();
    return 1;
}

void bringWindowForward() {
    WindowController* window = WindowController::instance();
    if (!window) return;
    // Taken before the calls below change it, so that the log can tell both states.
    const bool wasVisible = window->isVisible();
    if (window->isMinimized()) window->restore();
    window->show();
    window->focus();
    AppLog::info(QStringLiteral("second start: window brought forward (") +
                 (wasVisible ? QStringLiteral("it was shown") : QStringLiteral("it was hidden")) +
                 (window->isVisible() ? QStringLiteral(", now shown)") : QStringLiteral(", still hidden)")));
}
