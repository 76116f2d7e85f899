#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

// The state and operations behind the bootstrap failure screen: Retry runs
// the start again, Reset wipes the local data first. One operation at a
// time: while busy, both do nothing. A reset that could not be done (a
// read-only folder) is not retried and not reported as done; the screen
// shows it and its cause instead.
class BootstrapFailureController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool resetDone READ resetDone NOTIFY resetDoneChanged)
    Q_PROPERTY(bool resetFailed READ resetFailed NOTIFY resetFailedChanged)

public:
    using RetryAction = std::function<QCoro::Task<>()>;
    // Asks the user to confirm the reset: true, false, or none when dismissed.
    using ConfirmStep = std::function<QCoro::Task<std::optional<bool>>()>;

    BootstrapFailureController(std::exception_ptr error, RetryAction retryAction, QObject* parent = nullptr);

    // The stable type name of the error the start failed with.
    QString errorTypeName() const { return m_errorTypeName; }
    // The failure's cause in words from the built-in tables (a read-only or
    // full folder, a folder in a file's place); empty when it is no storage
    // trouble. After a failed reset, the reset's cause.
    QString causeText() const;
    bool busy() const { return m_busy; }
    bool resetDone() const { return m_resetDone; }
    bool resetFailed() const { return m_resetFailure != nullptr; }

    // Runs the retry action once; a failure makes the buttons usable again.
    // A success replaces the failure app, which may go away while this runs.
    QCoro::Task<> retry();
    // Asks, and on a yes wipes the local data, marks the marker as reset,
    // shows the reset-done text and retries.
    QCoro::Task<> confirmReset(ConfirmStep confirm);

signals:
    void busyChanged(bool busy);
    void resetDoneChanged(bool resetDone);
    void resetFailedChanged(bool resetFailed);

private:
    void setBusy(bool busy);
    void setResetDone(bool done);
    void setResetFailure(std::exception_ptr failure);

    std::exception_ptr m_error;
    std::exception_ptr m_resetFailure;
    QString m_errorTypeName;
    RetryAction m_retryAction;
    bool m_busy = false;
    bool m_resetDone = false;
};
