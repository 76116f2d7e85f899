#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

class QAbstractSocket;

// The step of a socket that a probe waits for.
enum class SocketStep {
    // The TCP connection is up (`connected`).
    connected,
    // A QSslSocket finished its handshake (`encrypted`).
    encrypted,
};

struct SocketStepResult {
    enum class Outcome { reached, failed, timedOut };
    Outcome outcome = Outcome::failed;
    // The socket's error text when it failed.
    QString error;

    bool reached() const { return outcome == Outcome::reached; }
};

// Runs `start` (connectToHost, startClientEncryption …) and resumes once:
// when the socket reaches the step, reports an error, or the limit passes on
// the timer service, whichever comes first. The caller owns the socket.
QCoro::Task<SocketStepResult> awaitSocketStep(QAbstractSocket* socket, SocketStep step, std::chrono::milliseconds limit,
                                              std::function<void()> start);
