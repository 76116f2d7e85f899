#include "termination_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// The handler may only touch these: a lock-free counter and a pipe to the
// event loop.
std::atomic<int> g_received{0};
int g_pipe[2] = {-1, -1};

void onTerminationSignal(int signal) {
    if (g_received.fetch_add(1) > 0) _exit(128 + signal);
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t wrote = write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals() {
    struct sigaction restore {};
    restore.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &restore, nullptr);
    sigaction(SIGINT, &restore, nullptr);
}

bool TerminationSignals::install() {
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onSignalled);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

void TerminationSignals::onSignalled() {
    char bytes[16];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    // Once is enough: a second signal does not wait for the event loop.
    m_notifier->setEnabled(false);
    emit terminationRequested();
}
